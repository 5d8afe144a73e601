"""dslsynth for Python: renders sound descriptions (the bytes of a *.dsl file) into the
exact samples and WAV file dslrender writes for them, through the C interface of
libdslsynth.so (ctypes: nothing to compile).

    import dslsynth
    result = dslsynth.render(open("zap.dsl", "rb").read())
    result.samples    # 44100 samples, a NumPy int16 array when NumPy is installed
    result.wav        # the 88244 bytes of zap.wav as dslrender writes it
    result.problems   # the text of each problem found in the description

    results = dslsynth.render_many(list_of_descriptions, threads=4)

    description, distance = dslsynth.match("coin.ogg", seconds=10, seed=1)   # dsltool match

The library is found beside the module (the build's package and a pip install of it) or
in the prefix `cmake --install` put the module in; DSLSYNTH_LIBRARY, when set, names it.
"""

from .matching import Match, MatchError, match
from .rendering import SAMPLE_RATE, WAV_SIZE, RenderError, Renderer, Rendering, render, render_many, version

__all__ = ["SAMPLE_RATE", "WAV_SIZE", "Match", "MatchError", "RenderError", "Renderer", "Rendering", "match",
           "render", "render_many", "version"]
__version__ = "1.0.0"
