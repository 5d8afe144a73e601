# Installs the built project into a scratch prefix, then configures, builds and runs the
# consumer project against that copy alone, and compares its output with the example
# built in the tree. Run with cmake -P and these variables:
#   BUILD_DIR, SOURCE_DIR  the project's build and source trees
#   WORK_DIR               scratch directory, emptied first
#   CONFIG                 the configuration to install and build
#   GENERATOR, C_COMPILER, CXX_COMPILER, C_FLAGS, CXX_FLAGS, LINKER_FLAGS  as the project
#                          was configured, so that a sanitizer or coverage build links its
#                          consumer too
#   IN_TREE_EXAMPLE        the example program built in the tree
#   LIBDIR                 the libraries' folder in the prefix (lib, say)
#   PKG_CONFIG, PYTHON     the programs
#   REFERENCE_CASES        the reference cases, which the C example must render
#   PYTHON_PRELOAD         a sanitizer runtime the interpreter must load first, or empty
#   PYTHON_CAN_LOAD_LIBRARY  false where no interpreter can load this build's library
#                          (ThreadSanitizer)
cmake_minimum_required(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# Runs a program with its standard output in a file.
function(run_into what file)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE ${file} ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${errors}")
  endif()
endfunction()

function(require_prefix path what)
  string(FIND "${path}" "${prefix}/" position)
  if(NOT position EQUAL 0)
    message(FATAL_ERROR "${what} is not in the scratch prefix: ${path}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})
# Both programs, and the installed dsltool runs from the prefix on its own.
foreach(program dslrender dsltool)
  if(NOT EXISTS ${prefix}/bin/${program})
    message(FATAL_ERROR "the install has no bin/${program}")
  endif()
endforeach()
run_into("running the installed dsltool" ${WORK_DIR}/dsltool-help.txt ${prefix}/bin/dsltool --help)
run_step("rendering with the installed dsltool" ${prefix}/bin/dsltool render ${REFERENCE_CASES}/kick.dsl -o ${WORK_DIR}/kick.wav)
run_step("comparing its rendering" ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/kick.wav ${REFERENCE_CASES}/kick.wav)
# The installed Python module, found by python3 in the prefix's site folder (the user's
# own one when the prefix is ~/.local, as PYTHONUSERBASE makes it here), finds the
# prefix's library by itself.
file(WRITE ${WORK_DIR}/render.py [[
import sys
import dslsynth
source, target, prefix = sys.argv[1:]
assert dslsynth._library.library._name.startswith(prefix), dslsynth._library.library._name
with open(source, "rb") as description, open(target, "wb") as wav:
    wav.write(dslsynth.render(description.read()).wav)
]])
if(PYTHON_CAN_LOAD_LIBRARY)
  set(preload)
  if(PYTHON_PRELOAD)
    set(preload LD_PRELOAD=${PYTHON_PRELOAD} ASAN_OPTIONS=detect_leaks=0)
  endif()
  run_step("rendering with the installed Python module" ${CMAKE_COMMAND} -E env --unset=PYTHONPATH
    --unset=DSLSYNTH_LIBRARY PYTHONUSERBASE=${prefix} ${preload} ${PYTHON} ${WORK_DIR}/render.py
    ${REFERENCE_CASES}/kick.dsl ${WORK_DIR}/kick-python.wav ${prefix}/)
  run_step("comparing its rendering" ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/kick-python.wav
    ${REFERENCE_CASES}/kick.wav)
endif()
file(GLOB_RECURSE targets_file ${prefix}/*/dslsynthTargets.cmake)
if(NOT targets_file)
  message(FATAL_ERROR "the install has no dslsynthTargets.cmake")
endif()
# An exported path into the build or source tree would let the consumer build here and
# fail anywhere else.
file(READ ${targets_file} exported)
foreach(tree ${SOURCE_DIR} ${BUILD_DIR})
  string(FIND "${exported}" "${tree}" position)
  if(NOT position EQUAL -1)
    message(FATAL_ERROR "the exported target refers to ${tree}")
  endif()
endforeach()

# The public headers alone, all under include/dslsynth, each of which compiles on its own
# against the prefix: no batch driver, vector loops or kernels, and none that includes a
# header left out.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
if(NOT "dslsynth/sample/sample.h" IN_LIST installed_headers OR NOT "dslsynth/dslsynth.h" IN_LIST installed_headers)
  message(FATAL_ERROR "the install lacks the public headers: ${installed_headers}")
endif()
foreach(header ${installed_headers})
  if(NOT header MATCHES "^dslsynth/" OR header MATCHES "^dslsynth/app/|vector_|_kernel[.]h$")
    message(FATAL_ERROR "the install has a header that is not public: include/${header}")
  endif()
  run_step("compiling include/${header} on its own" ${CXX_COMPILER} -std=c++17 -fsyntax-only -x c++
    -I${prefix}/include/dslsynth ${prefix}/include/${header})
endforeach()

# Only the scratch prefix may provide the package: no package registry, no system copy.
# The consumer enables C and C++; the C consumer enables only C.
foreach(project consumer consumer_c)
  run_step("configuring ${project}" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/${project} -B ${WORK_DIR}/${project}
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  file(STRINGS ${WORK_DIR}/${project}/CMakeCache.txt found REGEX "^dslsynth_DIR:")
  string(REGEX REPLACE "^dslsynth_DIR:[A-Z]*=" "" found "${found}")
  require_prefix("${found}" "the dslsynth package ${project} found")
  run_step("building ${project}" ${CMAKE_COMMAND} --build ${WORK_DIR}/${project} --config ${CONFIG})
endforeach()
find_program(consumer_example embed_example PATHS ${consumer} ${consumer}/${CONFIG} NO_DEFAULT_PATH)
if(NOT consumer_example)
  message(FATAL_ERROR "the consumer's embed_example was not built")
endif()

run_into("running the consumer" ${WORK_DIR}/installed.pcm ${consumer_example})
run_into("running the in-tree example" ${WORK_DIR}/in-tree.pcm ${IN_TREE_EXAMPLE})
file(SIZE ${WORK_DIR}/installed.pcm size)
if(NOT size EQUAL 88200)
  message(FATAL_ERROR "the consumer wrote ${size} bytes, not one second of 16-bit samples")
endif()
run_step("comparing the outputs" ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/installed.pcm ${WORK_DIR}/in-tree.pcm)

# The C example as a C program's own build makes it with pkg-config, the command line
# docs/embedding.md gives; the sanitizer flags, if any, come after.
set(pkg_config_example ${WORK_DIR}/embed_example_c_pkg_config)
run_step("building the C example with pkg-config" ${CMAKE_COMMAND} -E env
  "PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig" "PKG_CONFIG=${PKG_CONFIG}" "CC=${C_COMPILER}"
  "SOURCE=${SOURCE_DIR}/tests/embed_example.c" "PROGRAM=${pkg_config_example}" "EXTRA=${C_FLAGS} ${LINKER_FLAGS}"
  sh -c [["$CC" -std=c99 -Wall -Wextra -Werror "$SOURCE" $("$PKG_CONFIG" --cflags --libs dslsynth) $EXTRA -o "$PROGRAM"]])

# Each build of the C example renders every reference case to its WAV file and hears its
# messages with its own context.
foreach(program ${consumer}/embed_example_c_shared ${consumer}/embed_example_c_static
    ${WORK_DIR}/consumer_c/embed_example_c_static ${pkg_config_example})
  get_filename_component(name ${program} NAME)
  run_step("the reference cases through ${name}" ${PYTHON} ${SOURCE_DIR}/tests/check_c_example.py ${program}
    ${REFERENCE_CASES})
endforeach()

# An installed program that links libdslsynth.so finds it relative to itself.
file(GLOB installed_programs ${prefix}/bin/*)
foreach(program ${installed_programs})
  execute_process(COMMAND readelf -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(result EQUAL 0 AND dynamic MATCHES "libdslsynth[.]so" AND NOT dynamic MATCHES "[$]ORIGIN/[.][.]/lib")
    message(FATAL_ERROR "${program} links libdslsynth.so without a RUNPATH of $ORIGIN/../lib")
  endif()
endforeach()
