"""dslsynth.match_many: a whole folder of recordings matched on a Dask cluster (Dask's
`distributed`): a local cluster of this machine's cores by default, or a running one.

Each task carries a target's bytes to a worker and brings back the description's bytes
and figures, so workers need no shared file system; only this process writes files. An
output is written whole or not at all (a temporary file renamed over it), and the report,
OUTDIR/match-report.csv, gets one row, in one write, as each target ends, so an interrupted
run loses at most the targets under way, and running it again does only what is left. The
rules (targets, names, the report, what is skipped) are those of `dsltool match DIR -o
OUTDIR`. A task whose worker dies runs again on another: with `evaluations` its output is
the same bytes as `dsltool match` gives for that target with the same options."""

import csv
import io
import os
import sys
import tempfile
import time

from .matching import MatchError, match

# The folder's report, and its columns: one set of rules with dsltool match DIR -o OUTDIR
# (docs/command-line.md), so that either can go on where the other stopped.
REPORT_NAME = "match-report.csv"
REPORT_COLUMNS = ["target", "output", "distance", "renders", "seconds", "ending", "options", "warnings", "problem"]
DONE_ENDINGS = ("renders spent", "time is up")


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
    """The targets of a folder, in byte order of their names: its regular files but hidden
    ones, descriptions (.dsl, .txt) and the report."""
    names = sorted((name for name in os.listdir(folder)
                    if not name.startswith(".") and name.lower()[-4:] not in (".dsl", ".txt") and name != REPORT_NAME
                    and os.path.isfile(os.path.join(folder, name))), key=os.fsencode)
    return [os.path.join(folder, name) for name in names]


def output_name(target):
    """NAME.dsl, NAME the target's name before its first dot: dslrender -C then renders it
    to NAME.wav beside it."""
    return os.path.basename(target).split(".")[0] + ".dsl"


def options_text(seconds, evaluations, seed, start=0.0):
    """The options that decide a result, as the report records them."""
    budget = "evaluations=%d" % evaluations if evaluations else "seconds=%g" % seconds
    return "%s seed=%d%s" % (budget, seed, " start=%g" % start if start else "")


def match_bytes(name, data, seconds, evaluations, seed, threads, start=0.0):
    """A worker's task: matches a target given as its file's bytes (name: the file's name,
    whose ending tells libsndfile the format where its bytes do not). Returns a dict of
    the description's bytes and figures, or of the problem."""
    suffix = os.path.splitext(name)[1]
    with tempfile.NamedTemporaryFile(suffix=suffix) as file:
        file.write(data)
        file.flush()
        try:
            # start is passed only when given, for a worker whose dslsynth predates it; one
            # limit, evaluations when given, else seconds.
            extra = {"start": start} if start else {}
            found = match(file.name, seconds=None if evaluations is not None else seconds, evaluations=evaluations,
                          seed=seed, threads=threads, **extra)
        except MatchError as error:
            return {"problem": str(error)}
    # found[0] is the description's bytes in every release's Match.
    figures = {"description": found[0], "distance": found.distance,
               "ending": "renders spent" if evaluations else "time is up"}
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


def _csv_row(values):
    text = io.StringIO()
    csv.writer(text, lineterminator="\n").writerow(values)
    return text.getvalue()


class _Report:
    """OUTDIR/match-report.csv: a row appended, with one write, as each target ends; the
    last row of a target is what counts."""

    def __init__(self, path):
        self.path = path
        self.rows = {}
        if os.path.isfile(path):
            with open(path, newline="", encoding="utf-8", errors="replace") as file:
                for row in csv.DictReader(file):
                    if row.get("target"):
                        self.rows[row["target"]] = row
        self.file = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND | getattr(os, "O_CLOEXEC", 0), 0o666)
        if os.fstat(self.file).st_size == 0:
            os.write(self.file, _csv_row(REPORT_COLUMNS).encode("utf-8"))

    def record(self, outcome, ending, options):
        row = {
            "target": os.path.basename(outcome.target),
            "output": os.path.basename(outcome.output) if outcome.output else "",
            "distance": "" if outcome.distance is None else "%.4f" % outcome.distance,
            "renders": str(outcome.renders) if outcome.ok else "",
            "seconds": "%.1f" % outcome.seconds if outcome.ok else "",
            "ending": ending,
            "options": options,
            "warnings": outcome.warnings,
            "problem": outcome.problem,
        }
        self.rows[row["target"]] = row
        os.write(self.file, _csv_row([row[column] for column in REPORT_COLUMNS]).encode("utf-8"))

    def done(self, target, output, options):
        """Whether an earlier run matched target into output with these options to the end."""
        row = self.rows.get(os.path.basename(target))
        return (row is not None and row.get("options") == options and row.get("ending") in DONE_ENDINGS
                and os.path.isfile(output))

    def close(self):
        os.close(self.file)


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


def match_many(targets, output_folder, seconds=30.0, evaluations=None, seed=1, start=0.0, scheduler=None,
               workers=0, force=False, progress=False, threads=1):
    """Matches every target (paths of sound files, or a folder's path: its files but hidden
    ones, descriptions and the report) into output_folder/NAME.dsl on a Dask cluster, by the
    rules of `dsltool match DIR -o OUTDIR`, and returns an Outcome for each, in the targets'
    order. The budget (`seconds`, or `evaluations`, which makes each output the bytes
    `dsltool match` writes for it) and `start` are per target; each match runs on
    `threads` threads of one worker. `scheduler` ("tcp://HOST:PORT") names a running
    cluster; without it a local cluster of `workers` processes (0: one per core) runs the
    matches. A target that output_folder's report says was matched to the end with the
    same options is skipped unless `force`; one that fails is reported in its Outcome and
    the rest go on. `progress`: a bar on standard error."""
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
    options = options_text(seconds, evaluations, seed, start)
    report = _Report(os.path.join(output_folder, REPORT_NAME))
    outcomes = {}
    pending = []
    taken = set()
    try:
        for target in targets:
            name = output_name(target)
            output = os.path.join(output_folder, name)
            if name in taken:
                outcomes[target] = Outcome(target, problem="its output %s is an earlier target's" % name)
                report.record(outcomes[target], "failed", options)
                continue
            taken.add(name)
            if not force and report.done(target, output, options):
                row = report.rows[os.path.basename(target)]
                outcomes[target] = Outcome(target, output, float(row["distance"]), int(row["renders"]),
                                           float(row["seconds"]), row["warnings"], skipped=True)
            else:
                pending.append(target)
        if pending:
            _run(pending, output_folder, (seconds, evaluations, seed, threads, start), options, report, outcomes,
                 scheduler, workers, progress)
    finally:
        report.close()
    return [outcomes[target] for target in targets]


def _run(pending, output_folder, settings, options, report, outcomes, scheduler, workers, progress):
    """Matches the pending targets on the cluster, recording each as it ends."""
    line = _ProgressLine(len(pending), progress)
    client, closing = _cluster(scheduler, workers)
    try:
        from distributed import as_completed
        # Targets are read as they are handed out, a few per worker thread ahead, so that a
        # large library is never all in memory at once.
        ahead = 2 * max(1, sum(client.nthreads().values()))
        waiting = iter(pending)
        futures = {}
        running = as_completed()

        def finish(target, figures):
            if "problem" in figures:
                outcome = Outcome(target, problem=figures["problem"])
            else:
                output = os.path.join(output_folder, output_name(target))
                _write_whole(output, figures["description"])
                outcome = Outcome(target, output, figures["distance"], figures.get("renders", 0),
                                  figures.get("seconds", 0.0), figures.get("warnings", ""))
            outcomes[target] = outcome
            report.record(outcome, figures.get("ending", "failed"), options)
            line.step(outcome)

        def hand_out():
            for target in waiting:
                try:
                    with open(target, "rb") as file:
                        data = file.read()
                except OSError as error:
                    finish(target, {"problem": "it cannot be read (%s)" % error.strerror})
                    continue
                # pure=False: a target's task runs again when asked, not served from a cache.
                future = client.submit(match_bytes, os.path.basename(target), data, *settings, pure=False)
                futures[future] = target
                running.add(future)
                if running.count() >= ahead:
                    return

        hand_out()
        for future in running:
            finish(futures.pop(future), future.result())
            hand_out()
    finally:
        line.close()
        for each in closing:
            each.close()
