"""dslsynth for Python: renders sound descriptions (the bytes of a *.dsl file) into the
exact WAV file dslrender writes for them, through the C interface of libdslsynth.so
(ctypes: nothing to compile).

    import dslsynth
    messages = []
    wav = dslsynth.render(open("zap.dsl", "rb").read(), messages)
    open("zap.wav", "wb").write(wav)   # 88244 bytes; messages lists the problems found

The library is the file named by the environment variable DSLSYNTH_LIBRARY, or else
libdslsynth.so as the system's loader finds it (an installed prefix's lib directory on
LD_LIBRARY_PATH, say). A Renderer keeps its buffers (about 3 MB) from one rendering to the
next; separate renderers may render on separate threads at once (ctypes lets go of the
interpreter lock while the library renders).
"""

import array
import ctypes
import ctypes.util
import os
import sys

__all__ = ["SAMPLE_RATE", "WAV_SIZE", "Renderer", "render", "version"]

SAMPLE_RATE = 44100  # samples in one rendering: one second of mono audio
WAV_SIZE = 88244     # bytes of the WAV file dslrender writes

_MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


def _load_library():
    path = os.environ.get("DSLSYNTH_LIBRARY") or ctypes.util.find_library("dslsynth") or "libdslsynth.so"
    library = ctypes.CDLL(path)
    library.dsl_renderer_new.restype = ctypes.c_void_p
    library.dsl_renderer_new.argtypes = []
    library.dsl_renderer_free.restype = None
    library.dsl_renderer_free.argtypes = [ctypes.c_void_p]
    for name in ("dsl_render", "dsl_render_wav"):
        function = getattr(library, name)
        function.restype = ctypes.c_int
        function.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, _MESSAGE_FN,
                             ctypes.c_void_p]
    library.dsl_version.restype = ctypes.c_char_p
    library.dsl_version.argtypes = []
    return library


_library = _load_library()


class Renderer:
    """One renderer of descriptions; use it from one thread at a time."""

    def __init__(self):
        self._handle = _library.dsl_renderer_new()
        if not self._handle:
            raise MemoryError("dsl_renderer_new: out of memory")

    def render(self, data, messages=None):
        """The WAV file (bytes) dslrender writes for a file of these bytes; each problem's
        text is appended to messages when it is a list."""
        wav = ctypes.create_string_buffer(WAV_SIZE)
        self._call(_library.dsl_render_wav, data, wav, messages)
        return wav.raw

    def render_samples(self, data, messages=None):
        """The SAMPLE_RATE samples (array of signed 16-bit) of the same rendering."""
        samples = (ctypes.c_int16 * SAMPLE_RATE)()
        self._call(_library.dsl_render, data, samples, messages)
        return array.array("h", samples)

    def close(self):
        """Frees the renderer's buffers now rather than when it is collected."""
        if getattr(self, "_handle", None):
            _library.dsl_renderer_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def _call(self, function, data, output, messages):
        if not self._handle:
            raise ValueError("the renderer is closed")
        data = bytes(memoryview(data))  # any bytes-like object; a str is refused

        def hear(context, text):
            messages.append(text.decode("utf-8", "replace"))

        # Held in a local until the call returns, so that ctypes keeps the callback alive.
        callback = _MESSAGE_FN(hear) if isinstance(messages, list) else _MESSAGE_FN()
        if function(self._handle, data, len(data), ctypes.cast(output, ctypes.c_void_p), callback, None) != 0:
            raise RuntimeError("%s refused its arguments" % function.__name__)


def render(data, messages=None):
    """The WAV file (bytes) dslrender writes for a file of these bytes, through a renderer
    made for this call; each problem's text is appended to messages when it is a list."""
    with Renderer() as renderer:
        return renderer.render(data, messages)


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _library.dsl_version().decode("ascii")


if __name__ == "__main__":
    # python3 dslsynth.py IN.dsl OUT.wav: renders one file and prints its problems.
    if len(sys.argv) != 3:
        sys.exit("usage: dslsynth.py IN.dsl OUT.wav")
    found = []
    with open(sys.argv[1], "rb") as source:
        rendered = render(source.read(), found)
    with open(sys.argv[2], "wb") as target:
        target.write(rendered)
    for each in found:
        print("Read it: " + each, file=sys.stderr)
