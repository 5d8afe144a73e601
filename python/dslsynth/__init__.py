"""dslsynth for Python: renders sound descriptions (the bytes of a *.dsl file) into the
exact samples and WAV file dslrender writes for them, through the C interface of
libdslsynth.so (ctypes: nothing to compile).

    import dslsynth
    result = dslsynth.render(open("zap.dsl", "rb").read())
    result.samples    # 44100 samples, a NumPy int16 array when NumPy is installed
    result.wav        # the 88244 bytes of zap.wav as dslrender writes it
    result.problems   # the text of each problem found in the description

    results = dslsynth.render_many(list_of_descriptions, threads=4)

    zap = dslsynth.Description.new("laser", seed=7)       # dsltool new laser --seed 7
    zap.mutate(seed=1, amount=0.2)                        # dsltool mutate --seed 1 --amount 0.2
    zap.set("generator.amplitude", 0, 200)                # a field by its name in the text form
    text = zap.to_text("zap.dsl")                         # dsltool dump
    same = dslsynth.Description.from_text(text)           # dsltool build
    open("zap.dsl", "wb").write(same.to_bytes())

    found = dslsynth.match("coin.ogg", seconds=10, seed=1, progress=True)   # dsltool match
    found.description, found.distance, found.renders    # a Description, 0..1, renders spent
    description_bytes, distance = found                 # it unpacks as it always has
    dslsynth.compare(found.description, "coin.ogg")     # dsltool compare: the same distance
    dslsynth.match_many("recordings", "matched", evaluations=20000)           # on a Dask cluster

The library is found beside the module (the build's package and a pip install of it) or
in the prefix `cmake --install` put the module in; DSLSYNTH_LIBRARY, when set, names it.
"""

from .description import NO_LINK, UNITS, Description, Field, Message, TextError, categories, fields, show
from .cluster_matching import Outcome, match_many
from .matching import Match, MatchArgumentError, MatchError, MatchInterrupted, Progress, compare, match
from .rendering import SAMPLE_RATE, WAV_SIZE, RenderError, Renderer, Rendering, render, render_many, version

__all__ = ["SAMPLE_RATE", "WAV_SIZE", "NO_LINK", "UNITS", "Description", "Field", "Match", "MatchArgumentError",
           "MatchError", "MatchInterrupted", "Message", "Outcome", "Progress", "RenderError", "Renderer", "Rendering",
           "TextError", "categories", "compare", "fields", "match", "match_many", "render", "render_many", "show",
           "version"]
__version__ = "1.0.0"
