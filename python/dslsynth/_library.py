"""Finds and loads libdslsynth.so and declares the C functions of dslsynth.h that the
module calls. ctypes lets go of the interpreter lock during each call."""

import ctypes
import os

LIBRARY_NAME = "libdslsynth.so.1"
HERE = os.path.dirname(os.path.abspath(__file__))

# Receives each problem found in a description (dsl_message_fn).
MESSAGE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


def _candidates():
    """Where the library may be, first found first: the path in DSLSYNTH_LIBRARY, if set;
    a copy beside the module (the build tree's package and a pip install of it); the
    lib directory of the prefix `cmake --install` put the module in. After these, the
    system's loader is asked (a library installed in /usr/local/lib, say)."""
    named = os.environ.get("DSLSYNTH_LIBRARY")
    if named:
        yield named
    yield os.path.join(HERE, LIBRARY_NAME)
    try:
        from . import _installed
    except ImportError:
        return
    yield os.path.normpath(os.path.join(HERE, _installed.LIBRARY))


def _load():
    tried = []
    for path in _candidates():
        if not os.path.isfile(path):
            tried.append(path)
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            raise ImportError("dslsynth: %s could not be loaded: %s" % (path, error)) from error
    try:
        return ctypes.CDLL(LIBRARY_NAME)
    except OSError:
        pass
    raise ImportError(
        "dslsynth: the library %s is not beside the module nor in an installed prefix (looked for %s). "
        "Build the project and install it (cmake --build build && cmake --install build --prefix ~/.local), "
        "or pip install the package the build makes (python3 -m pip install --no-build-isolation --no-index "
        "build/python), or set DSLSYNTH_LIBRARY to the path of libdslsynth.so."
        % (LIBRARY_NAME, ", ".join(tried)), name="dslsynth")


library = _load()


def declare(name, restype, *argtypes):
    """Gives the library's function name its C types; the other modules declare theirs."""
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = list(argtypes)


declare("dsl_renderer_new", ctypes.c_void_p)
declare("dsl_renderer_free", None, ctypes.c_void_p)
for _name in ("dsl_render", "dsl_render_wav"):
    declare(_name, ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, MESSAGE_FN,
            ctypes.c_void_p)
declare("dsl_version", ctypes.c_char_p)
