"""dslsynth.match_many: a whole folder of recordings matched on a Dask cluster (Dask's
`distributed`): a local cluster of this machine's cores by default, or a running one.

Each task carries a target's bytes to a worker and brings back the description's bytes
and figures, so workers need no shared file system; only this process writes files. An
output is written whole or not at all (a temporary file renamed over it), and the report,
OUTDIR/match-report.csv, is rewritten the same way after every target, so an interrupted
run loses at most the targets under way, and running it again does only what is left. A
task whose worker dies runs again on another: with `evaluations` its output is the same
bytes as `dsltool match` gives for that target with the same options."""

import csv
import io
import os
import sys
import tempfile
import time

from .matching import MatchError, match

REPORT_NAME = "match-report.csv"
REPORT_COLUMNS = ["target", "output", "distance", "renders", "seconds", "options", "warnings", "problem"]
# The endings of the sound files libsndfile reads; a folder's other files are not targets.
SOUND_ENDINGS = frozenset(
    ".wav .wave .bwf .rf64 .w64 .aif .aiff .aifc .au .snd .caf .flac .ogg .oga .opus .voc .paf .iff .svx "
    ".sf .ircam .mat .pvf .xi .htk .sds .avr .sd2 .nist .sph .mp1 .mp2 .mp3".split())


class Outcome:
    """One target's end: `output` (the path written, or None), `distance`, `renders`,
    `seconds`, `warnings` (text, or ""), `problem` (why it failed, or "") and `skipped`
    (True when an earlier run had matched it with the same options)."""

    __slots__ = ("target", "output", "distance", "renders", "seconds", "warnings", "problem", "skipped")

    def __init__(self, target, output=None, distance=None, renders=0, seconds=0.0, warnings="", problem="",
                 skipped=False):
        self.target = target
        self.output = output
        self.distance = distance
        self.renders = renders
        self.seconds = seconds
        self.warnings = warnings
        self.problem = problem
        self.skipped = skipped

    @property
    def ok(self):
        return not self.problem

    def __repr__(self):
        if self.problem:
            return "<dslsynth.Outcome %s: %s>" % (self.target, self.problem)
        return "<dslsynth.Outcome %s: %s, distance %.4f>" % (self.target, self.output, self.distance)


def sound_files(folder):
    """The targets of a folder: its files (not those in folders below) with a sound
    file's ending, by name."""
    names = sorted(name for name in os.listdir(folder)
                   if os.path.splitext(name)[1].lower() in SOUND_ENDINGS
                   and os.path.isfile(os.path.join(folder, name)))
    return [os.path.join(folder, name) for name in names]


def output_names(targets):
    """target path -> output file name: the target's name without its ending, and with it
    where two targets would share one (drum.wav and drum.ogg give drum.wav.dsl and
    drum.ogg.dsl)."""
    stems = {}
    for target in targets:
        stems.setdefault(os.path.splitext(os.path.basename(target))[0], []).append(target)
    names = {}
    for stem, sharing in stems.items():
        for target in sharing:
            names[target] = (stem if len(sharing) == 1 else os.path.basename(target)) + ".dsl"
    return names


def options_text(seconds, evaluations, seed):
    """The options that decide a result, as the report records them."""
    budget = "evaluations=%d" % evaluations if evaluations else "seconds=%g" % seconds
    return "%s seed=%d" % (budget, seed)


def match_bytes(name, data, seconds, evaluations, seed, threads):
    """A worker's task: matches a target given as its file's bytes (name: the file's name,
    whose ending tells libsndfile the format where its bytes do not). Returns a dict of
    the description's bytes and figures, or of the problem."""
    suffix = os.path.splitext(name)[1]
    with tempfile.NamedTemporaryFile(suffix=suffix) as file:
        file.write(data)
        file.flush()
        try:
            # One limit: evaluations when given, else seconds.
            found = match(file.name, seconds=None if evaluations is not None else seconds, evaluations=evaluations,
                          seed=seed, threads=threads)
        except MatchError as error:
            return {"problem": str(error)}
    figures = {"description": found.bytes, "distance": found.distance}
    for extra in ("renders", "seconds", "warnings"):
        value = getattr(found, extra, None)
        if value is not None:
            figures[extra] = "; ".join(value) if extra == "warnings" and not isinstance(value, str) else value
    return figures


def _write_whole(path, data):
    """Writes path as data or leaves it as it was: a temporary file beside it, renamed."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".%s." % os.path.basename(path), dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


class _Report:
    """The rows of OUTDIR/match-report.csv by target name; rewritten whole on every change."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        self.written = os.path.getmtime(path) if os.path.isfile(path) else 0.0
        if os.path.isfile(path):
            with open(path, newline="", encoding="utf-8") as file:
                for row in csv.DictReader(file):
                    if row.get("target"):
                        self.rows[row["target"]] = row

    def record(self, outcome, options):
        self.rows[os.path.basename(outcome.target)] = {
            "target": os.path.basename(outcome.target),
            "output": os.path.basename(outcome.output) if outcome.output else "",
            "distance": "" if outcome.distance is None else "%.4f" % outcome.distance,
            "renders": str(outcome.renders),
            "seconds": "%.1f" % outcome.seconds,
            "options": options,
            "warnings": outcome.warnings,
            "problem": outcome.problem,
        }
        text = io.StringIO()
        writer = csv.DictWriter(text, fieldnames=REPORT_COLUMNS, lineterminator="\n")
        writer.writeheader()
        for name in sorted(self.rows):
            writer.writerow(self.rows[name])
        _write_whole(self.path, text.getvalue().encode("utf-8"))

    def done(self, target, output, options):
        """Whether an earlier run ended target with these options: matched it into output,
        or found it no sound and it has not changed since."""
        row = self.rows.get(os.path.basename(target))
        if row is None or row.get("options") != options:
            return False
        if row.get("problem"):
            return os.path.getmtime(target) < self.written
        return row.get("output") == os.path.basename(output) and os.path.isfile(output)


class _ProgressLine:
    """done/total and the time left on standard error: tqdm's bar where it is installed,
    else a line redrawn on a terminal and printed at each target elsewhere."""

    def __init__(self, total, shown):
        self.total = total
        self.done = 0
        self.started = time.monotonic()
        self.bar = None
        self.shown = shown
        if shown:
            try:
                import tqdm
                self.bar = tqdm.tqdm(total=total, unit="target", file=sys.stderr)
            except ImportError:
                pass

    def step(self, outcome):
        self.done += 1
        if not self.shown:
            return
        if self.bar is not None:
            self.bar.update(1)
            return
        left = (time.monotonic() - self.started) / self.done * (self.total - self.done)
        text = "%d/%d targets, %.0f s left" % (self.done, self.total, left)
        sys.stderr.write("\r%s   " % text if sys.stderr.isatty() else text + "\n")
        sys.stderr.flush()

    def close(self):
        if self.bar is not None:
            self.bar.close()
        elif self.shown and sys.stderr.isatty():
            sys.stderr.write("\n")


def _cluster(scheduler, workers):
    """A client of the running cluster at scheduler, or of a local one of `workers`
    processes (0: one per core) with one thread each, and what to close after."""
    try:
        from distributed import Client, LocalCluster
    except ImportError as error:
        raise ImportError("dslsynth.match_many needs Dask's distributed (apt-get install python3-distributed, "
                          "or pip install distributed)", name="distributed") from error
    if scheduler:
        client = Client(scheduler)
        return client, [client]
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    client = Client(cluster)
    return client, [client, cluster]


def match_many(targets, output_folder, seconds=30.0, evaluations=None, seed=1, scheduler=None, workers=0,
               force=False, progress=False, threads=1):
    """Matches every target (paths of sound files, or one folder's path, whose sound files
    are the targets) into output_folder/NAME.dsl on a Dask cluster, and returns an Outcome
    for each, in the targets' order. The budget (`seconds`, or `evaluations`, which makes
    each output the bytes `dsltool match` writes for it) is per target; each match runs on
    `threads` threads of one worker. `scheduler` ("tcp://HOST:PORT") names a running
    cluster; without it a local cluster of `workers` processes (0: one per core) runs the
    matches. A target already matched into the folder with the same options is skipped
    unless `force`; one that fails is reported in its Outcome and the rest go on.
    `progress`: a bar on standard error."""
    if isinstance(targets, (str, bytes, os.PathLike)):
        targets = sound_files(os.fsdecode(targets))
    targets = [os.fsdecode(target) for target in targets]
    if evaluations is not None and (isinstance(evaluations, bool) or int(evaluations) != evaluations
                                    or evaluations < 1):
        raise ValueError("the evaluations '%s' are not a whole number from 1" % evaluations)
    if evaluations is None and not seconds > 0.0:
        raise ValueError("the seconds '%s' are not a positive number" % seconds)
    os.makedirs(output_folder, exist_ok=True)
    folder = os.path.realpath(output_folder)
    for target in targets:
        if os.path.dirname(os.path.realpath(target)) == folder:
            # dslrender would then write a rendering beside the recordings.
            raise ValueError("the output folder %s holds the target %s: give a folder of its own"
                             % (output_folder, target))
    options = options_text(seconds, evaluations, seed)
    report = _Report(os.path.join(output_folder, REPORT_NAME))
    names = output_names(targets)
    outcomes = {}
    pending = []
    for target in targets:
        output = os.path.join(output_folder, names[target])
        if not force and report.done(target, output, options):
            row = report.rows[os.path.basename(target)]
            if row["problem"]:
                outcomes[target] = Outcome(target, problem=row["problem"], skipped=True)
            else:
                outcomes[target] = Outcome(target, output, float(row["distance"]), int(row["renders"]),
                                           float(row["seconds"]), row["warnings"], skipped=True)
        else:
            pending.append(target)
    if pending:
        line = _ProgressLine(len(pending), progress)
        client, closing = _cluster(scheduler, workers)
        try:
            from distributed import as_completed
            # Targets are read as they are handed out, a few per worker thread ahead, so
            # that a large library is never all in memory at once.
            ahead = 2 * max(1, sum(client.nthreads().values()))
            waiting = iter(pending)
            futures = {}
            running = as_completed()

            def hand_out():
                for target in waiting:
                    try:
                        with open(target, "rb") as file:
                            data = file.read()
                    except OSError as error:
                        finish(target, {"problem": "it cannot be read (%s)" % error.strerror})
                        continue
                    # pure=False: a target's task runs again when asked, not served from a cache.
                    future = client.submit(match_bytes, os.path.basename(target), data, seconds, evaluations,
                                           seed, threads, pure=False)
                    futures[future] = target
                    running.add(future)
                    if running.count() >= ahead:
                        return

            def finish(target, figures):
                output = os.path.join(output_folder, names[target])
                if "problem" in figures:
                    outcome = Outcome(target, problem=figures["problem"])
                else:
                    _write_whole(output, figures["description"])
                    outcome = Outcome(target, output, figures["distance"], figures.get("renders", 0),
                                      figures.get("seconds", 0.0), figures.get("warnings", ""))
                outcomes[target] = outcome
                report.record(outcome, options)
                line.step(outcome)

            hand_out()
            for future in running:
                finish(futures.pop(future), future.result())
                hand_out()
        finally:
            line.close()
            for each in closing:
                each.close()
    return [outcomes[target] for target in targets]
