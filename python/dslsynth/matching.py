"""dslsynth.match: the description whose rendering sounds nearest a recording, and
dslsynth.compare: the distance between two sounds, through the C interface of
libdslmatch.so (match/dslmatch.h), which renders through libdslsynth.so.
docs/matching.md describes the search and its distance."""

import collections
import ctypes
import numbers
import os
import signal
import sys
import threading
import warnings

from . import _library

MATCH_LIBRARY_NAME = "libdslmatch.so.1"
_DESCRIPTION_MAX = 122
_TEXT_MAX = 256
_OK, _STOPPED, _NO_TARGET, _BAD_ARGUMENT = 0, 1, -1, -2
_LONG_LONG = (-(1 << 63), (1 << 63) - 1)
_INT = (-(1 << 31), (1 << 31) - 1)
_UINT64 = (0, (1 << 64) - 1)
_DEFAULT_SECONDS = 30.0
# Channels a sound may have; an array with more along its second axis is read as
# channels-first only when its first axis is no longer than this.
_MOST_CHANNELS = 64
_REDRAWN_EVERY = 0.2  # seconds between redraws of the plain progress line, as dsltool's


class MatchError(ValueError):
    """The target cannot be matched: not a sound, silent, unreadable, ..."""


class MatchArgumentError(ValueError):
    """An argument of match is one dsltool match refuses too, with the same words."""


class MatchInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a match; .result is the Match of the best description so far."""

    def __init__(self, result):
        super().__init__("the match was interrupted at distance %.4f after %d renders"
                         % (result.distance, result.renders))
        self.result = result


class Match(tuple):
    """What match found. It unpacks and compares as (description bytes, distance), as
    match has always returned; besides: description (a dslsynth.Description), bytes (those
    of a *.dsl file), distance (0: the same, 1: nothing alike; docs/matching.md says what
    lies between), renders, seconds, warnings (what the user should hear of, as dsltool
    prints them) and stopped (ended early by the progress callable)."""

    def __new__(cls, data, distance, renders=0, seconds=0.0, warnings=(), stopped=False):
        match = super().__new__(cls, (data, distance))
        match.bytes = data
        match.distance = distance
        match.renders = renders
        match.seconds = seconds
        match.warnings = list(warnings)
        match.stopped = stopped
        return match

    @property
    def description(self):
        from .description import Description
        return Description.from_bytes(self.bytes)

    def __repr__(self):
        return "<dslsynth.Match: distance %.4f after %d renders in %.1f s>" % (self.distance, self.renders,
                                                                             self.seconds)


Progress = collections.namedtuple("Progress", ["renders", "distance", "seconds", "description"])
Progress.__doc__ = """How far a match has come after a generation: renders spent, the best
distance, seconds since it began, and the best description's bytes."""


class _Options(ctypes.Structure):
    _fields_ = [("seconds", ctypes.c_double), ("evaluations", ctypes.c_longlong), ("seed", ctypes.c_uint64),
                ("threads", ctypes.c_int)]


class _Progress(ctypes.Structure):
    _fields_ = [("renders", ctypes.c_longlong), ("distance", ctypes.c_double), ("seconds", ctypes.c_double),
                ("description", ctypes.POINTER(ctypes.c_ubyte)), ("size", ctypes.c_size_t)]


_PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_Progress))


class _Settings(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("seconds", ctypes.c_double), ("evaluations", ctypes.c_longlong),
                ("seed", ctypes.c_uint64), ("threads", ctypes.c_int), ("start", ctypes.c_double),
                ("progress", _PROGRESS_FN), ("context", ctypes.c_void_p), ("stop", ctypes.c_void_p)]


class _Result(ctypes.Structure):
    _fields_ = [("description", ctypes.c_ubyte * _DESCRIPTION_MAX), ("size", ctypes.c_size_t),
                ("distance", ctypes.c_double), ("renders", ctypes.c_longlong), ("seconds", ctypes.c_double),
                ("warning", ctypes.c_char * _TEXT_MAX), ("problem", ctypes.c_char * _TEXT_MAX)]


class _Sound(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char_p), ("description", ctypes.c_char_p), ("size", ctypes.c_size_t),
                ("samples", ctypes.POINTER(ctypes.c_float)), ("frames", ctypes.c_size_t),
                ("channels", ctypes.c_int), ("rate", ctypes.c_int)]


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
        declarations = {
            "dsl_match_settings_init": (None, [ctypes.POINTER(_Settings)]),
            "dsl_match_file_with": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(_Settings),
                                                   ctypes.POINTER(_Result)]),
            "dsl_match_samples_with": (ctypes.c_int, [ctypes.POINTER(ctypes.c_float), ctypes.c_size_t, ctypes.c_int,
                                                      ctypes.c_int, ctypes.POINTER(_Settings),
                                                      ctypes.POINTER(_Result)]),
            "dsl_match_compare": (ctypes.c_int, [ctypes.POINTER(_Sound), ctypes.POINTER(_Sound),
                                                 ctypes.POINTER(ctypes.c_double), ctypes.c_char_p]),
            "dsl_match_check_argument": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]),
        }
        for name, (restype, argtypes) in declarations.items():
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
        _match_library = library
    return _match_library


def _refuse_text(name, text):
    """Raises MatchArgumentError with dsltool's sentence for an argument written as text."""
    problem = ctypes.create_string_buffer(_TEXT_MAX)
    if _load().dsl_match_check_argument(name.encode(), str(text).encode("utf-8", "replace"), problem) != _OK:
        raise MatchArgumentError(problem.value.decode("utf-8", "replace"))
    raise MatchArgumentError("the %s '%s' cannot be given here" % (name, text))


def _whole(name, value, limits):
    """value as an int the C type holds; what it cannot hold is refused in dsltool's words,
    never wrapped."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("the %s must be a number, not %s" % (name, type(value).__name__))
    if not isinstance(value, numbers.Integral) or not limits[0] <= value <= limits[1]:
        _refuse_text(name, value)
    return int(value)


def _number(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError("the %s must be a number, not %s" % (name, type(value).__name__))
    return float(value)


def _shape(array):
    """(frames, channels) of a NumPy array of samples, and whether it is channels-first."""
    if array.ndim == 1:
        return array.shape[0], 1, False
    if array.ndim != 2:
        raise ValueError("samples are frames, (frames, channels) or (channels, frames), not %d axes" % array.ndim)
    rows, columns = array.shape
    if columns <= _MOST_CHANNELS and (columns <= rows or rows > _MOST_CHANNELS):
        return rows, columns, False
    if rows <= _MOST_CHANNELS:
        return columns, rows, True
    raise ValueError("samples of shape %s hold more than %d channels either way: give (frames, channels) or "
                     "(channels, frames)" % (array.shape, _MOST_CHANNELS))


def _interleaved(samples):
    """(pointer to float32 values, frames, channels, what keeps the values alive) of
    samples: a sequence of numbers, or a NumPy array of frames, (frames, channels) or
    (channels, frames) (as librosa and soundfile give them); integer samples are scaled
    from 16 bits. Warns of values beyond full scale."""
    try:
        import numpy
    except ImportError:
        numpy = None
    if numpy is None:
        values = (ctypes.c_float * len(samples))(*[float(x) for x in samples])
        loudest = max((abs(x) for x in values), default=0.0)
        pointer, frames, channels = ctypes.cast(values, ctypes.POINTER(ctypes.c_float)), len(samples), 1
    else:
        array = numpy.asarray(samples)
        if not (numpy.issubdtype(array.dtype, numpy.number) or array.dtype == bool):
            raise TypeError("samples are numbers, not %s" % array.dtype)
        frames, channels, channels_first = _shape(array)
        if numpy.issubdtype(array.dtype, numpy.integer):
            array = array.astype(numpy.float64) / 32768.0
        if channels_first:
            array = array.T
        values = numpy.ascontiguousarray(array, dtype=numpy.float32).reshape(-1)
        loudest = float(numpy.max(numpy.abs(values))) if values.size else 0.0
        pointer = values.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    if loudest > 1.0:
        warnings.warn("the samples reach %.3g, beyond full scale (+-1, or +-32768 for integers); they are "
                      "matched as they are" % loudest, stacklevel=3)
    return pointer, frames, channels, values


def _rate(rate):
    if isinstance(rate, bool) or not isinstance(rate, numbers.Integral) or not 1 <= rate <= _INT[1]:
        raise MatchArgumentError("the rate %r is not a whole number of Hz from 1" % (rate,))
    return int(rate)


class _Watch:
    """The progress callable, the bar and Ctrl-C, seen after every generation."""

    def __init__(self, progress, evaluations, seconds):
        self.user = progress if callable(progress) else None
        self.bar = _Bar(evaluations, seconds) if progress is True else None
        self.interrupted = False
        self.failure = None
        self.best = None
        self.callback = _PROGRESS_FN(self._generation_done)

    def interrupt(self, number=None, frame=None):
        """Python's SIGINT handler during a search: it runs when the search hands back a
        generation, which then stops it."""
        self.interrupted = True

    def _generation_done(self, context, progress):
        if self.interrupted:
            return 1
        try:
            shown = progress.contents
            self.best = Progress(shown.renders, shown.distance, shown.seconds,
                                 ctypes.string_at(shown.description, shown.size))
            if self.bar is not None:
                self.bar.show(self.best)
            if self.user is not None and self.user(self.best):
                return 1
            return 1 if self.interrupted else 0
        except KeyboardInterrupt:
            self.interrupted = True
        except BaseException as failure:  # handed to the caller once the search is stopped
            self.failure = failure
        return 1

    def close(self):
        if self.bar is not None:
            self.bar.close()


class _Bar:
    """A progress bar: tqdm's where it is installed, else one line redrawn on stderr."""

    def __init__(self, evaluations, seconds):
        self.by_renders = evaluations is not None
        total = evaluations if self.by_renders else seconds
        try:
            from tqdm import tqdm
        except ImportError:
            tqdm = None
        self.total = total
        self.bar = tqdm(total=total, unit=" renders" if self.by_renders else " s",
                        bar_format=None if self.by_renders else "{l_bar}{bar}| {n:.0f}/{total:.0f} s{postfix}") \
            if tqdm is not None else None
        self.drawn = False
        self.shown_at = 0.0

    def show(self, progress):
        done = progress.renders if self.by_renders else min(progress.seconds, self.total)
        if self.bar is not None:
            self.bar.set_postfix_str("best distance %.4f" % progress.distance, refresh=False)
            self.bar.update(done - self.bar.n)
            return
        if self.drawn and progress.seconds < self.shown_at + _REDRAWN_EVERY:
            return
        self.shown_at = progress.seconds
        sys.stderr.write("\r%d renders, best distance %.4f, %.0f s   " % (progress.renders, progress.distance,
                                                                       progress.seconds))
        sys.stderr.flush()
        self.drawn = True

    def close(self):
        if self.bar is not None:
            self.bar.close()
        elif self.drawn:
            sys.stderr.write("\n")


def match(samples_or_path, seconds=None, seed=1, evaluations=None, threads=0, rate=44100, start=0.0,
          progress=None):
    """Searches for the description that sounds nearest the target and returns a Match.

    The target is a sound file's path (anything libsndfile reads), or samples at `rate`
    Hz: a sequence of numbers or a NumPy array of frames, (frames, channels) or (channels,
    frames), full scale +-1 (16 bits for integers). The matched second begins `start`
    seconds in. The search runs for `seconds` (30 when neither limit is given), or for
    `evaluations` renders, which gives the same result on every run whatever `threads` is
    (1 to 1024; 0: every core). Give one limit or none: there is no unlimited search.

    progress: a callable, given a Progress after every generation (returning True stops the
    search, which returns the best so far with stopped set), or True for a progress bar.
    Ctrl-C stops the search within a generation and raises MatchInterrupted (a
    KeyboardInterrupt) whose .result is the best so far.

    Raises MatchArgumentError for what dsltool match refuses too, with its words, and
    MatchError for a target that is not a sound or is silent."""
    library = _load()
    if seconds is not None and evaluations is not None:
        raise MatchArgumentError(_both_limits())
    settings = _Settings()
    library.dsl_match_settings_init(ctypes.byref(settings))
    if evaluations is not None:
        settings.evaluations = _whole("evaluations", evaluations, _LONG_LONG)
        if settings.evaluations == 0:
            _refuse_text("evaluations", 0)
        settings.seconds = 0.0
    else:
        settings.seconds = _number("seconds", _DEFAULT_SECONDS if seconds is None else seconds)
    settings.seed = _whole("seed", seed, _UINT64)
    settings.threads = _whole("threads", threads, _INT)
    settings.start = _number("start", start)
    if not (progress is None or isinstance(progress, bool) or callable(progress)):
        raise TypeError("progress is a callable, True (a bar) or None, not %s" % type(progress).__name__)
    watch = _Watch(progress, evaluations, settings.seconds)
    settings.progress = watch.callback
    result = _Result()
    # Ctrl-C would otherwise raise inside the C library's callback, where it is lost.
    catch_interrupt = threading.current_thread() is threading.main_thread() \
        and signal.getsignal(signal.SIGINT) is signal.default_int_handler
    if catch_interrupt:
        signal.signal(signal.SIGINT, watch.interrupt)
    try:
        if isinstance(samples_or_path, (str, bytes, os.PathLike)):
            status = library.dsl_match_file_with(os.fsencode(samples_or_path), ctypes.byref(settings),
                                                 ctypes.byref(result))
        else:
            pointer, frames, channels, keep = _interleaved(samples_or_path)
            status = library.dsl_match_samples_with(pointer, frames, channels, _rate(rate),
                                                    ctypes.byref(settings), ctypes.byref(result))
            del keep
    finally:
        if catch_interrupt:
            signal.signal(signal.SIGINT, signal.default_int_handler)
        watch.close()
    problem = result.problem.decode("utf-8", "replace")
    if status == _BAD_ARGUMENT:
        raise MatchArgumentError(problem)
    if status not in (_OK, _STOPPED):
        raise (MatchError if status == _NO_TARGET else RuntimeError)(problem or "the target cannot be matched")
    warning = result.warning.decode("utf-8", "replace")
    found = Match(bytes(result.description[:result.size]), result.distance, result.renders, result.seconds,
                  warning.split("\n") if warning else [], status == _STOPPED)
    if watch.failure is not None:
        raise watch.failure
    if watch.interrupted:
        raise MatchInterrupted(found)
    return found


def _both_limits():
    # dsltool's sentence (match_arguments.h) without the dashes of its options.
    return "seconds and evaluations are two ways to end the search: give one"


def _sound(value, rate, keep):
    """A _Sound of a description (bytes-like, or anything with to_bytes), a sound file's
    path, or samples."""
    sound = _Sound()
    if isinstance(value, (str, os.PathLike)):
        ending = os.path.splitext(os.fsdecode(value))[1].lower()
        if ending not in (".dsl", ".txt"):
            sound.path = os.fsencode(value)
            return sound
        # A description by its name, as dsltool compare reads one: .dsl bytes, .txt text.
        from .description import Description
        with open(value, "rb") as file:
            data = file.read()
        value = data if ending == ".dsl" else Description.from_text(data.decode("utf-8"), os.fsdecode(value))
    if isinstance(value, (bytes, bytearray, memoryview)) or callable(getattr(value, "to_bytes", None)):
        from .rendering import _bytes_of
        data = _bytes_of(value)
        keep.append(data)
        sound.description = data
        sound.size = len(data)
        return sound
    pointer, frames, channels, values = _interleaved(value)
    keep.append(values)
    sound.samples, sound.frames, sound.channels, sound.rate = pointer, frames, channels, _rate(rate)
    return sound


def compare(a, b, rate=44100):
    """The distance the search minimises between two sounds, from 0 (the same) to 1
    (nothing alike), as dsltool compare prints it. Each is a description (its bytes, or a
    Description), rendered; a sound file's path; or samples at `rate` Hz, as match takes
    them (their first second). A path ending in .dsl or .txt is a description file, read as
    dsltool reads one (bytes, or the text form)."""
    library = _load()
    keep = []
    first, second = _sound(a, rate, keep), _sound(b, rate, keep)
    distance = ctypes.c_double()
    problem = ctypes.create_string_buffer(_TEXT_MAX)
    status = library.dsl_match_compare(ctypes.byref(first), ctypes.byref(second), ctypes.byref(distance), problem)
    del keep
    if status != _OK:
        raise MatchError(problem.value.decode("utf-8", "replace"))
    return distance.value
