"""dslsynth.match: the description whose rendering sounds nearest a recording, through
the C interface of libdslmatch.so (match/dslmatch.h), which renders through
libdslsynth.so. docs/matching.md describes the search and its distance."""

import collections
import ctypes
import os

from . import _library

MATCH_LIBRARY_NAME = "libdslmatch.so.1"
_DESCRIPTION_MAX = 122
_TEXT_MAX = 256

Match = collections.namedtuple("Match", ["description", "distance"])
Match.__doc__ = """What match found: the description's bytes (a *.dsl file's) and its distance
to the target, from 0 (the same) to 1 (nothing alike)."""


class MatchError(ValueError):
    """The target cannot be matched: not a sound, silent, unreadable, ..."""


class _Options(ctypes.Structure):
    _fields_ = [("seconds", ctypes.c_double), ("evaluations", ctypes.c_longlong), ("seed", ctypes.c_uint64),
                ("threads", ctypes.c_int)]


class _Result(ctypes.Structure):
    _fields_ = [("description", ctypes.c_ubyte * _DESCRIPTION_MAX), ("size", ctypes.c_size_t),
                ("distance", ctypes.c_double), ("renders", ctypes.c_longlong), ("seconds", ctypes.c_double),
                ("warning", ctypes.c_char * _TEXT_MAX), ("problem", ctypes.c_char * _TEXT_MAX)]


def _candidates():
    """DSLMATCH_LIBRARY, if set; beside the module; beside the libdslsynth.so it loaded."""
    named = os.environ.get("DSLMATCH_LIBRARY")
    if named:
        yield named
    yield os.path.join(_library.HERE, MATCH_LIBRARY_NAME)
    yield os.path.join(os.path.dirname(_library.library._name), MATCH_LIBRARY_NAME)


_match_library = None


def _load():
    global _match_library
    if _match_library is None:
        tried = []
        for path in _candidates():
            if os.path.isfile(path):
                # libdslsynth.so, which it needs, is loaded already: the loader takes that one.
                library = ctypes.CDLL(path)
                break
            tried.append(path)
        else:
            raise ImportError("dslsynth.match needs %s (looked for %s); set DSLMATCH_LIBRARY to its path"
                              % (MATCH_LIBRARY_NAME, ", ".join(tried)), name="dslsynth")
        library.dsl_match_file.restype = ctypes.c_int
        library.dsl_match_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Options), ctypes.POINTER(_Result)]
        library.dsl_match_samples.restype = ctypes.c_int
        library.dsl_match_samples.argtypes = [ctypes.POINTER(ctypes.c_float), ctypes.c_size_t, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(_Options), ctypes.POINTER(_Result)]
        _match_library = library
    return _match_library


def _interleaved(samples):
    """(float32 values, frames, channels) of samples: a sequence of numbers, or a NumPy
    array of frames or of frames x channels; integer samples are scaled from 16 bits."""
    try:
        import numpy
    except ImportError:
        numpy = None
    if numpy is not None and isinstance(samples, numpy.ndarray):
        array = samples
        if array.ndim not in (1, 2):
            raise ValueError("samples are frames, or frames x channels")
        if numpy.issubdtype(array.dtype, numpy.integer):
            array = array.astype(numpy.float64) / 32768.0
        array = numpy.ascontiguousarray(array, dtype=numpy.float32)
        channels = 1 if array.ndim == 1 else array.shape[1]
        frames = array.shape[0]
        values = array.reshape(-1)
        return values.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), frames, channels, values
    values = (ctypes.c_float * len(samples))(*[float(x) for x in samples])
    return values, len(samples), 1, values


def match(samples_or_path, seconds=30.0, seed=1, evaluations=None, threads=0, rate=44100):
    """Searches for the description that sounds nearest the target and returns a Match
    (description bytes, distance). The target is a sound file's path (anything libsndfile
    reads), or samples at `rate` Hz (full scale +-1, or 16-bit integers). The search runs
    for `seconds`, or for `evaluations` renders when given, which gives the same result on
    every run whatever `threads` is (0: every core). Raises MatchError for a target that
    is not a sound or is silent."""
    library = _load()
    options = _Options(seconds=0.0 if evaluations else float(seconds), evaluations=int(evaluations or 0),
                       seed=int(seed), threads=int(threads))
    result = _Result()
    if isinstance(samples_or_path, (str, bytes, os.PathLike)):
        status = library.dsl_match_file(os.fsencode(samples_or_path), ctypes.byref(options), ctypes.byref(result))
    else:
        pointer, frames, channels, keep = _interleaved(samples_or_path)
        status = library.dsl_match_samples(ctypes.cast(pointer, ctypes.POINTER(ctypes.c_float)), frames, channels,
                                           int(rate), ctypes.byref(options), ctypes.byref(result))
        del keep
    if status != 0:
        raise MatchError(result.problem.decode("utf-8", "replace") or "the target cannot be matched")
    return Match(bytes(result.description[:result.size]), result.distance)
