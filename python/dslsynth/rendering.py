"""Renderings: a description's bytes into the samples and the WAV file dslrender writes,
alone or many at once on several threads."""

import array
import ctypes
import itertools
import mmap
import os
import sys
import threading

from ._library import MESSAGE_FN, library

try:
    import numpy
except ImportError:  # the samples then come as an array.array of signed 16-bit
    numpy = None

SAMPLE_RATE = 44100  # samples in one rendering: one second of mono audio
WAV_SIZE = 88244     # bytes of the WAV file dslrender writes
_WAV_HEADER = WAV_SIZE - 2 * SAMPLE_RATE
_WAV_BUFFER = ctypes.c_char * WAV_SIZE


class RenderError(RuntimeError):
    """The library refused a rendering."""


class Rendering:
    """One rendering: samples (SAMPLE_RATE signed 16-bit values, a NumPy int16 array when
    NumPy is installed, else an array.array("h")), wav (the bytes of the WAV file) and
    problems (the text of each problem found in the description, as dslrender prints it
    after "Read it: ")."""

    __slots__ = ("problems", "_wav", "_written", "_samples")

    def __init__(self, wav, problems):
        # wav: bytes, or the bytearray the library wrote, turned into bytes when first asked.
        self._wav = wav if isinstance(wav, bytes) else None
        self._written = None if isinstance(wav, bytes) else wav
        self.problems = problems
        self._samples = None

    @property
    def wav(self):
        if self._wav is None:
            self._wav = bytes(self._written)
            self._written = None
        return self._wav

    @property
    def samples(self):
        if self._samples is None:
            self._samples = _samples_of(self._wav if self._wav is not None else self._written)
        return self._samples

    def __bytes__(self):
        return self.wav

    def __repr__(self):
        return "<dslsynth.Rendering: %d samples, %d problems>" % (SAMPLE_RATE, len(self.problems))


def _samples_of(wav):
    # The WAV file holds them little-endian after its header.
    if numpy is not None:
        return numpy.frombuffer(wav, dtype="<i2", offset=_WAV_HEADER).astype(numpy.int16)
    samples = array.array("h", bytes(wav[_WAV_HEADER:]))
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def _bytes_of(data):
    """The bytes of a description: any bytes-like object, or a value with a to_bytes().
    Refuses what is no description: a str (the text form, which Description.from_text
    reads), a number, None. Any bytes are one, as they are to dsltool render and dslrender
    (no bytes render as silence)."""
    if isinstance(data, str):
        raise TypeError("a description is bytes (the contents of a .dsl file), not str; "
                        "for the text form use dslsynth.Description.from_text")
    to_bytes = getattr(data, "to_bytes", None)
    if callable(to_bytes) and not isinstance(data, (int, bytes, bytearray)):
        data = bytes(to_bytes())
    elif isinstance(data, bytes):
        pass
    else:
        try:
            data = bytes(memoryview(data))
        except TypeError:
            raise TypeError("a description is bytes (the contents of a .dsl file) or a dslsynth.Description, "
                            "not %s" % type(data).__name__) from None
    return data


class Renderer:
    """One renderer: it keeps its buffers (about 3 MB) from one rendering to the next. Use
    it from one thread at a time; separate renderers may render on separate threads."""

    def __init__(self):
        self._handle = library.dsl_renderer_new()
        if not self._handle:
            raise MemoryError("dsl_renderer_new: out of memory")

    def render(self, data, messages=None):
        """The Rendering of a description's bytes, as dslrender renders a file of them.
        Each problem's text is also appended to messages when that is a list."""
        if not self._handle:
            raise ValueError("the renderer is closed")
        problems = []

        def hear(context, text):
            problems.append(text.decode("utf-8", "replace"))

        # Held in a local until the call returns, so that ctypes keeps the callback alive.
        rendering = self._render(_bytes_of(data), MESSAGE_FN(hear), None, problems)
        if isinstance(messages, list):
            messages.extend(problems)
        return rendering

    def _render(self, data, callback, context, problems):
        """The Rendering of bytes; the library's messages go to callback with context."""
        wav = bytearray(WAV_SIZE)
        if library.dsl_render_wav(self._handle, data, len(data), _WAV_BUFFER.from_buffer(wav), callback,
                                  context) != 0:
            raise RenderError("dsl_render_wav refused its arguments or failed")
        return Rendering(wav, problems)

    def close(self):
        """Frees the renderer's buffers now rather than when it is collected."""
        if getattr(self, "_handle", None):
            library.dsl_renderer_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


def render(data, messages=None):
    """The Rendering of a description's bytes, through a renderer made for this call."""
    with Renderer() as renderer:
        return renderer.render(data, messages)


def render_many(descriptions, threads=None):
    """The Renderings of many descriptions, in their order, rendered on `threads` threads
    (the processor count when None), each with a renderer of its own. The results are
    those of render, one by one; their WAV files share one block of memory until each
    one's wav is first asked for.

    Each thread takes the next description itself and holds the interpreter lock only to
    take it: the library renders without the lock, straight into the block, and reports a
    problem through a callback that is called only when there is one."""
    descriptions = [_bytes_of(each) for each in descriptions]
    if threads is None:
        threads = os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError("threads must be a whole number of at least 1, not %r" % (threads,))
    threads = min(threads, max(1, len(descriptions)))
    if not descriptions:
        return []
    # An anonymous mapping, not a bytearray: the system hands out its pages zeroed as they
    # are first written, by the rendering threads, where a bytearray would be zeroed whole
    # (176 MB for 2000 renderings) on this thread before any of them starts.
    block = mmap.mmap(-1, len(descriptions) * WAV_SIZE)
    start = ctypes.addressof((ctypes.c_char * len(block)).from_buffer(block))
    problems = [[] for _ in descriptions]
    # next() of one count is atomic under the interpreter lock: each index is taken once.
    indices = itertools.count()
    failures = []

    def hear(context, text):
        problems[context - 1].append(text.decode("utf-8", "replace"))

    callback = MESSAGE_FN(hear)

    def work():
        try:
            with Renderer() as renderer:
                for index in iter(indices.__next__, None):
                    if index >= len(descriptions) or failures:
                        return
                    data = descriptions[index]
                    # The context names the description (from 1: 0 would be NULL).
                    if library.dsl_render_wav(renderer._handle, data, len(data), start + index * WAV_SIZE, callback,
                                              index + 1) != 0:
                        raise RenderError("dsl_render_wav refused its arguments or failed")
        except BaseException as failure:
            failures.append(failure)

    if threads == 1:
        work()
    else:
        workers = [threading.Thread(target=work, name="dslsynth.render_many") for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
    if failures:
        raise failures[0]
    written = memoryview(block)
    return [Rendering(written[i * WAV_SIZE:(i + 1) * WAV_SIZE], problems[i]) for i in range(len(descriptions))]


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return library.dsl_version().decode("ascii")
