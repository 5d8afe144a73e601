#!/usr/bin/env python3
"""Runs a build of tests/embed_example.c on every reference case and compares its WAV
file with the reference rendering and the problems it prints with the manifest's.

Usage: check_c_example.py PROGRAM CASES_DIRECTORY

Each case is rendered from a copy of its description and, to show that bytes past the
layout are ignored however many there are, from the description followed by 5120 more
bytes. Prints a line for each mismatch and exits 0 only when there is none.
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip())
        return 2
    program, cases = sys.argv[1], sys.argv[2]
    manifest = json.load(open(os.path.join(cases, "manifest.json")))
    failures = []
    with tempfile.TemporaryDirectory(prefix="c-example-") as work:
        for name in sorted(manifest):
            description = open(os.path.join(cases, name + ".dsl"), "rb").read()
            expected = open(os.path.join(cases, name + ".wav"), "rb").read()
            tail = bytes(range(256)) * 20
            for label, data in ((name, description), ("%s+%d" % (name, len(tail)), description + tail)):
                source = os.path.join(work, label + ".dsl")
                target = os.path.join(work, label + ".wav")
                with open(source, "wb") as out:
                    out.write(data)
                run = subprocess.run([program, source, target], capture_output=True, text=True, timeout=60)
                if run.returncode != 0:
                    failures.append("%s: exit status %d: %s" % (label, run.returncode, run.stderr.strip()))
                    continue
                if open(target, "rb").read() != expected:
                    failures.append("%s: the WAV file differs from %s.wav" % (label, name))
                # Each line carries the name the program put in its context for this file.
                heard = run.stdout.splitlines()
                wanted = ["%s: %s" % (source, text) for text in manifest[name]["messages"]]
                if heard != wanted:
                    failures.append("%s: messages %r, expected %r" % (label, heard, wanted))
    for each in failures:
        print("FAIL " + each)
    print("%d cases, %d failures" % (len(manifest), len(failures)))
    return 0 if not failures and manifest else 1


if __name__ == "__main__":
    sys.exit(main())
