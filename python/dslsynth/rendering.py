"""Renderings: a description's bytes into the samples and the WAV file dslrender writes,
alone or many at once on several threads."""

import array
import concurrent.futures
import ctypes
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


class RenderError(RuntimeError):
    """The library refused a rendering."""


class Rendering:
    """One rendering: samples (SAMPLE_RATE signed 16-bit values, a NumPy int16 array when
    NumPy is installed, else an array.array("h")), wav (the bytes of the WAV file) and
    problems (the text of each problem found in the description, as dslrender prints it
    after "Read it: ")."""

    __slots__ = ("wav", "problems", "_samples")

    def __init__(self, wav, problems):
        self.wav = wav
        self.problems = problems
        self._samples = None

    @property
    def samples(self):
        if self._samples is None:
            self._samples = _samples_of(self.wav)
        return self._samples

    def __bytes__(self):
        return self.wav

    def __repr__(self):
        return "<dslsynth.Rendering: %d samples, %d problems>" % (SAMPLE_RATE, len(self.problems))


def _samples_of(wav):
    # The WAV file holds them little-endian after its header.
    if numpy is not None:
        return numpy.frombuffer(wav, dtype="<i2", offset=_WAV_HEADER).astype(numpy.int16)
    samples = array.array("h", wav[_WAV_HEADER:])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def _bytes_of(data):
    """The bytes of a description: any bytes-like object, or a value with a to_bytes()."""
    if isinstance(data, str):
        raise TypeError("a description is bytes (the contents of a .dsl file), not str; "
                        "for the text form use dslsynth.Description.from_text")
    to_bytes = getattr(data, "to_bytes", None)
    if callable(to_bytes) and not isinstance(data, int):
        return bytes(to_bytes())
    return bytes(memoryview(data))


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
        data = _bytes_of(data)
        problems = []

        def hear(context, text):
            problems.append(text.decode("utf-8", "replace"))

        wav = ctypes.create_string_buffer(WAV_SIZE)
        # Held in a local until the call returns, so that ctypes keeps the callback alive.
        callback = MESSAGE_FN(hear)
        if library.dsl_render_wav(self._handle, data, len(data), ctypes.cast(wav, ctypes.c_void_p), callback,
                                  None) != 0:
            raise RenderError("dsl_render_wav refused its arguments")
        if isinstance(messages, list):
            messages.extend(problems)
        return Rendering(wav.raw, problems)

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
    (the processor count when None), each with a renderer of its own; the interpreter lock
    is let go while the library renders. The results are those of render, one by one."""
    descriptions = [_bytes_of(each) for each in descriptions]
    if threads is None:
        threads = os.cpu_count() or 1
    if not isinstance(threads, int) or threads < 1:
        raise ValueError("threads must be a whole number of at least 1, not %r" % (threads,))
    threads = min(threads, max(1, len(descriptions)))
    if threads == 1:
        with Renderer() as renderer:
            return [renderer.render(each) for each in descriptions]
    local = threading.local()
    renderers = []
    guard = threading.Lock()

    def render_one(data):
        renderer = getattr(local, "renderer", None)
        if renderer is None:
            renderer = local.renderer = Renderer()
            with guard:
                renderers.append(renderer)
        return renderer.render(data)

    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            return list(pool.map(render_one, descriptions))
    finally:
        for renderer in renderers:
            renderer.close()


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return library.dsl_version().decode("ascii")
