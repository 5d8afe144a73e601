#!/usr/bin/env python3
"""Runs the README's install lines and its "Running it" lines, as they stand in README.md,
in a fresh clone of the project, as a new user would after building: with HOME in a
scratch folder (so ~/.local is a new one) and a PATH of the system's folders alone, so that
the programs are found only where the install put them. The build is the suite's own,
which the clone sees as its `build` folder; the build line itself is the one the suite was
made with.

Usage: readme_test.py SOURCE_DIR BUILD_DIR SCRATCH_DIR TOOL_DIR...
(TOOL_DIRs: where cmake, git and python3 are, put on PATH before /usr/bin:/bin.)
Exits 77 (skipped) when SOURCE_DIR is no git checkout."""

import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77


def code_blocks(section):
    """The indented code blocks of a Markdown section, each as its lines."""
    blocks, current = [], []
    for line in section.splitlines():
        if line.startswith("    "):
            current.append(line[4:])
        elif line.strip() == "" and current:
            current.append("")
        else:
            if current:
                blocks.append([each for each in current if each.strip()])
            current = []
    if current:
        blocks.append([each for each in current if each.strip()])
    return blocks


def section(readme, title):
    match = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(title), readme, re.S | re.M)
    if not match:
        sys.exit("README.md has no section '## %s'" % title)
    return match.group(1)


def main():
    source, build, scratch = (os.path.abspath(each) for each in sys.argv[1:4])
    tool_dirs = sys.argv[4:]
    if subprocess.run(["git", "-C", source, "rev-parse", "--git-dir"], capture_output=True).returncode != 0:
        print("readme test skipped: %s is not a git checkout" % source)
        return SKIPPED
    with open(os.path.join(source, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    install = [block for block in code_blocks(section(readme, "Build and install"))
               if any("cmake --install" in line for line in block)]
    if len(install) != 1:
        sys.exit("README.md should have one block with the install line, not %d" % len(install))
    running = code_blocks(section(readme, "Running it"))
    if not running:
        sys.exit("README.md's 'Running it' has no commands")
    lines = install[0] + [line for block in running for line in block]

    shutil.rmtree(scratch, ignore_errors=True)
    home = os.path.join(scratch, "home")
    clone = os.path.join(scratch, "clone")
    os.makedirs(home)
    subprocess.run(["git", "clone", "--quiet", source, clone], check=True)
    os.symlink(build, os.path.join(clone, "build"))

    cloned = set(files_under(clone))
    path = os.pathsep.join(tool_dirs + ["/usr/bin", "/bin"])
    environment = {"HOME": home, "PATH": path, "LANG": "C.UTF-8"}
    if os.environ.get("DSL_README_PRELOAD"):  # a sanitizer build's runtime, for python3
        environment.update(LD_PRELOAD=os.environ["DSL_README_PRELOAD"], ASAN_OPTIONS="detect_leaks=0")
    script = "set -euo pipefail\n" + "".join("echo '+ '%s\n%s\n" % (quote(line), line) for line in lines)
    run = subprocess.run(["bash", "-c", script], cwd=clone, env=environment, capture_output=True, text=True,
                         timeout=120)
    print(run.stdout)
    print(run.stderr, file=sys.stderr)
    if run.returncode != 0:
        sys.exit("the README's lines failed (exit status %d)" % run.returncode)
    # What they should have made: WAV files of one second, the programs in ~/.local/bin.
    wavs = [each for each in files_under(clone) if each.endswith(".wav") and each not in cloned]
    if not wavs or any(os.path.getsize(wav) != 88244 for wav in wavs):
        sys.exit("the README's lines made no WAV file of 88244 bytes: %s" % wavs)
    for program in ("dslrender", "dsltool"):
        if not os.access(os.path.join(home, ".local", "bin", program), os.X_OK):
            sys.exit("~/.local/bin/%s was not installed" % program)
    print("the README's %d lines ran; they made %s" % (len(lines), ", ".join(sorted(os.path.relpath(w, clone)
                                                                                  for w in wavs))))
    return 0


def files_under(folder):
    """Every file under folder, but not in its build folder (the suite's, linked there)."""
    for root, folders, files in os.walk(folder):
        if root == folder and "build" in folders:
            folders.remove("build")
        for name in files:
            yield os.path.join(root, name)


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    sys.exit(main())
