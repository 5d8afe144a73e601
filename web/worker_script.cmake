# Writes OUTPUT, a classic script that defines globalThis.NAME as a function holding
# SCRIPT (a bundled worker), whose source the page starts as a Web Worker from a Blob (a
# page opened from disk may start no worker from a file).
#   cmake -DSCRIPT=... -DNAME=... -DOUTPUT=... -P worker_script.cmake
file(READ ${SCRIPT} script)
file(WRITE ${OUTPUT} "globalThis.${NAME} = function () {\n${script}\n};\n")
