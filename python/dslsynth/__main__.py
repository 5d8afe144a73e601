"""python3 -m dslsynth IN.dsl OUT.wav: renders one description file into the WAV file
dslrender writes for it, and prints each problem found in it on standard error."""

import argparse
import sys

from .rendering import render


def main(arguments):
    parser = argparse.ArgumentParser(
        prog="python3 -m dslsynth",
        description="Renders one description file (the bytes of a .dsl file) into the WAV file dslrender "
                    "writes for it, and prints each problem found in it on standard error.")
    parser.add_argument("source", metavar="IN.dsl", help="the description file")
    parser.add_argument("target", metavar="OUT.wav", help="the WAV file to write")
    options = parser.parse_args(arguments)
    with open(options.source, "rb") as file:
        result = render(file.read())
    with open(options.target, "wb") as file:
        file.write(result.wav)
    for problem in result.problems:
        print("%s: Read it: %s" % (options.source, problem), file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
