# Writes the page's ES modules (MODULES, in order, each importing only from those before it
# or from fflate) as one classic script (OUTPUT), which a page opened from disk can load:
# their `import` lines go (one from fflate takes its names from fflate's global), the
# `export ` before a declaration goes, and they are wrapped:
#   GLOBAL set, WORKER unset: globalThis.GLOBAL = { every exported name } of the modules;
#   WORKER set: globalThis.WORKER = function () { PREFIX's text, then the modules }, a
#     function whose source the page starts as a Web Worker (PREFIX: fflate's UMD script).
# An import or export is on a line of its own, `export` only before `function`, `const`
# or `class`.
#   cmake -DMODULES=a.js;b.js -DOUTPUT=... (-DGLOBAL=name | -DWORKER=name -DPREFIX=...) -P module_as_script.cmake
set(body "")
set(names "")
foreach(module ${MODULES})
  file(READ ${module} text)
  set(text "\n${text}")
  string(REGEX MATCHALL "\nexport (async function|function|const|class) [A-Za-z0-9_]+" exported "${text}")
  foreach(declaration ${exported})
    string(REGEX REPLACE ".* " "" name "${declaration}")
    list(APPEND names ${name})
  endforeach()
  string(REGEX REPLACE "\nimport (\\{[^}\n]*\\}) from \"fflate\";" "\nconst \\1 = fflate;" text "${text}")
  string(REGEX REPLACE "\nimport [^\n]*" "\n" text "${text}")
  string(REPLACE "\nexport " "\n" text "${text}")
  string(APPEND body "${text}")
endforeach()
if(WORKER)
  file(READ ${PREFIX} prefix)
  file(WRITE ${OUTPUT} "globalThis.${WORKER} = function () {\n${prefix}\n${body}\n};\n")
else()
  string(REPLACE ";" ", " names "${names}")
  file(WRITE ${OUTPUT} "globalThis.${GLOBAL} = (() => {\n${body}\nreturn { ${names} };\n})();\n")
endif()
