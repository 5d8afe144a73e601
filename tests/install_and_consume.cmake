# Installs the built project into a scratch prefix, then configures, builds and runs the
# consumer project against that copy alone, and compares its output with the example
# built in the tree. Run with cmake -P and these variables:
#   BUILD_DIR, SOURCE_DIR  the project's build and source trees
#   WORK_DIR               scratch directory, emptied first
#   CONFIG                 the configuration to install and build
#   GENERATOR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS  as the project was configured, so
#                          that a sanitizer or coverage build links its consumer too
#   IN_TREE_EXAMPLE        the example program built in the tree
cmake_minimum_required(VERSION 3.16)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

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

# Only the scratch prefix may provide the package: no package registry, no system copy.
run_step("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer}
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${consumer}/CMakeCache.txt found REGEX "^dslsynth_DIR:")
string(REGEX REPLACE "^dslsynth_DIR:[A-Z]*=" "" found "${found}")
require_prefix("${found}" "the dslsynth package the consumer found")

run_step("building the consumer" ${CMAKE_COMMAND} --build ${consumer} --config ${CONFIG})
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
