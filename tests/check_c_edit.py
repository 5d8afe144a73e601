#!/usr/bin/env python3
"""Runs a build of tests/edit_description.c on a text description and checks that it wrote
the bytes dsltool builds from the same text with the same edits, and printed the text
dsltool dumps for them.

Usage: check_c_edit.py PROGRAM DSLTOOL TEXT
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip())
        return 2
    program, dsltool, source = sys.argv[1:]
    text = open(source).read()
    # The edits the program makes, written into the text.
    edited, count = re.subn(r"^(generator 0 .*?amplitude=)\d+", r"\g<1>200", text, flags=re.MULTILINE)
    assert count == 1, "the text has no generator 0"
    edited += "echo gain=100 delay=40\n"
    with tempfile.TemporaryDirectory(prefix="c-edit-") as work:
        made = os.path.join(work, "edited.dsl")
        run = subprocess.run([program, source, made], capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            print("FAIL exit status %d: %s" % (run.returncode, run.stderr.strip()))
            return 1
        wanted = os.path.join(work, "wanted.dsl")
        subprocess.run([dsltool, "build", "-", "-o", wanted], input=edited, text=True, check=True, capture_output=True)
        failures = []
        if open(made, "rb").read() != open(wanted, "rb").read():
            failures.append("the bytes differ from those dsltool builds for the edited text")
        dumped = subprocess.run([dsltool, "dump", made], capture_output=True, text=True, check=True).stdout
        if run.stdout != dumped:
            failures.append("the text differs from dsltool dump's:\n%s\n---\n%s" % (run.stdout, dumped))
        if "echo  gain=100 delay=40" not in run.stdout:
            failures.append("the echo is not in the text")
    for each in failures:
        print("FAIL " + each)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
