# Configures tests/superproject, a C-only project that takes the project in with
# add_subdirectory, and checks that its build holds neither the suite nor the web editor,
# then builds its C program against the static library and renders the reference cases
# with it. Run with cmake -P and these variables:
#   SOURCE_DIR, WORK_DIR   the project's source tree; a scratch directory, emptied first
#   GENERATOR, C_COMPILER, CXX_COMPILER, C_FLAGS, CXX_FLAGS, LINKER_FLAGS  as the project
#                          was configured
#   PYTHON, REFERENCE_CASES  for tests/check_c_example.py
cmake_minimum_required(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run_step("configuring the superproject" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/superproject -B ${WORK_DIR}
  -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DDSLRENDER_SOURCE_DIR=${SOURCE_DIR})

# Neither the suite's programs and tests nor the editor's build are there.
run_step("listing the superproject's targets" ${CMAKE_COMMAND} --build ${WORK_DIR} --target help)
foreach(target dsl_tests dsltool_tests embed_example web_editor)
  if(step_output MATCHES "(^|[ \n.])${target}([ \n:]|$)")
    message(FATAL_ERROR "add_subdirectory made the target ${target}:\n${step_output}")
  endif()
endforeach()
if(NOT step_output MATCHES "(^|[ \n.])dslsynth([ \n:]|$)")
  message(FATAL_ERROR "the target list has no dslsynth, so the check above proves nothing:\n${step_output}")
endif()
file(GLOB_RECURSE test_files ${WORK_DIR}/CTestTestfile.cmake)
if(test_files)
  message(FATAL_ERROR "add_subdirectory added tests: ${test_files}")
endif()

run_step("building the C program" ${CMAKE_COMMAND} --build ${WORK_DIR} --parallel 4 --target embed_example_c_static)
run_step("the reference cases through the C program" ${PYTHON} ${SOURCE_DIR}/tests/check_c_example.py
  ${WORK_DIR}/embed_example_c_static ${REFERENCE_CASES})
