"""python3 -m dslsynth IN.dsl OUT.wav: renders one description file into the WAV file
dslrender writes for it, and prints each problem found in it on standard error.

python3 -m dslsynth match DIR -o OUTDIR [options]: matches every sound file in DIR into
OUTDIR/NAME.dsl on a Dask cluster (dslsynth.match_many)."""

import argparse
import sys

from .rendering import render

USAGE = "usage: python3 -m dslsynth IN.dsl OUT.wav\n       python3 -m dslsynth match DIR -o OUTDIR [options]"


def render_file(source, target):
    with open(source, "rb") as file:
        result = render(file.read())
    with open(target, "wb") as file:
        file.write(result.wav)
    for problem in result.problems:
        print("%s: Read it: %s" % (source, problem), file=sys.stderr)


def match_folder(arguments):
    parser = argparse.ArgumentParser(prog="python3 -m dslsynth match",
                                     description="Matches every sound file of a folder (or the files named) into "
                                                 "OUTDIR/NAME.dsl on a Dask cluster, with OUTDIR/match-report.csv "
                                                 "beside them; a second run does only what is left.")
    parser.add_argument("targets", nargs="+", metavar="DIR_OR_FILE")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    budget = parser.add_mutually_exclusive_group()
    budget.add_argument("--seconds", type=float, default=30.0, help="time for each target (default 30)")
    budget.add_argument("--evaluations", type=int, help="renders for each target: the bytes dsltool match gives")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--start", type=float, default=0.0, help="where each target's matched second begins (s)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="a running cluster (default: a local one)")
    parser.add_argument("--workers", type=int, default=0, help="local cluster's processes (default: one per core)")
    parser.add_argument("--force", action="store_true", help="match again what an earlier run matched")
    options = parser.parse_args(arguments)
    from .cluster_matching import match_many, sound_files
    import os
    targets = []
    for each in options.targets:
        targets.extend(sound_files(each) if os.path.isdir(each) else [each])
    try:
        outcomes = match_many(targets, options.output, seconds=options.seconds, evaluations=options.evaluations,
                              seed=options.seed, start=options.start, scheduler=options.scheduler, workers=options.workers,
                              force=options.force, progress=True)
    except ValueError as error:
        parser.error(str(error))
    except KeyboardInterrupt:
        print("stopped: what was finished is written, and a new run goes on from there", file=sys.stderr)
        return 130
    failed = [outcome for outcome in outcomes if not outcome.ok]
    skipped = sum(outcome.skipped for outcome in outcomes)
    for outcome in failed:
        print("%s: %s; nothing written" % (outcome.target, outcome.problem), file=sys.stderr)
    print("%d matched, %d skipped (done before; --force matches them again), %d failed of %d; report in %s" % (
        len(outcomes) - skipped - len(failed), skipped, len(failed), len(outcomes),
        os.path.join(options.output, "match-report.csv")))
    return 1 if failed else 0


def main(arguments):
    if arguments and arguments[0] == "match":
        return match_folder(arguments[1:])
    if arguments and arguments[0] in ("-h", "--help"):
        print(USAGE)
        return 0
    if len(arguments) != 2:
        sys.exit(USAGE)
    render_file(*arguments)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
