# Writes dslmatch.js (OUTPUT) from the compiled matcher module (CORE, which defines
# createDslMatch) and web/match_worker.js (WORKER): a classic script that defines
# dslMatchWorker, a function whose source the page starts as a Web Worker.
#   cmake -DCORE=... -DWORKER=... -DOUTPUT=... -P assemble_match_worker.cmake
file(READ ${CORE} core)
file(READ ${WORKER} worker)
file(WRITE ${OUTPUT} "globalThis.dslMatchWorker = function () {\n${core}\n${worker}\n};\n")
