"""python3 -m dslsynth IN.dsl OUT.wav: renders one description file into the WAV file
dslrender writes for it, and prints each problem found in it on standard error."""

import sys

from .rendering import render


def main(arguments):
    if len(arguments) != 2:
        sys.exit("usage: python3 -m dslsynth IN.dsl OUT.wav")
    source, target = arguments
    with open(source, "rb") as file:
        result = render(file.read())
    with open(target, "wb") as file:
        file.write(result.wav)
    for problem in result.problems:
        print("%s: Read it: %s" % (source, problem), file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
