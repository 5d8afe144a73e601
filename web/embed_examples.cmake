# Writes OUTPUT, an ES module whose default export is the name and text of each file in
# TEXTS (a list of examples/*.txt), in name order.
#   cmake -DOUTPUT=... "-DTEXTS=a.txt;b.txt" -P embed_examples.cmake
list(SORT TEXTS)
set(entries "")
foreach(text ${TEXTS})
  get_filename_component(name ${text} NAME_WE)
  file(READ ${text} contents)
  # A JavaScript string: backslashes, quotes and line ends escaped.
  string(REPLACE "\\" "\\\\" contents "${contents}")
  string(REPLACE "\"" "\\\"" contents "${contents}")
  string(REPLACE "\r" "" contents "${contents}")
  string(REPLACE "\n" "\\n" contents "${contents}")
  string(APPEND entries "  [\"${name}\", \"${contents}\"],\n")
endforeach()
file(WRITE ${OUTPUT} "// The bundled examples, name and text (built from examples/*.txt).\nexport default [\n${entries}];\n")
