# Writes dslsynth.mjs and dslsynth.js into OUTPUT_DIR from the compiled module (CORE, which
# defines createDslCore), the Web Audio helper (AUDIO, web/package/audio.js) and web/api.js
# (API, which defines loadRenderer on top of them).
#   cmake -DCORE=... -DAUDIO=... -DAPI=... -DOUTPUT_DIR=... -P assemble_module.cmake
file(READ ${CORE} core)
file(READ ${AUDIO} audio)
file(READ ${API} api)
string(PREPEND api "${audio}\n")
file(WRITE ${OUTPUT_DIR}/dslsynth.mjs
  "${core}\n${api}\nexport { loadRenderer, randomSeed };\n")
# A classic script, for a page opened from disk (browsers load no ES module from file://):
# everything stays inside one function but globalThis.dslsynth.
file(WRITE ${OUTPUT_DIR}/dslsynth.js
  "(function () {\n${core}\n${api}\nglobalThis.dslsynth = { loadRenderer, randomSeed };\n})();\n")
