# The Python module (python/dslsynth). The build makes BUILD/python, the package with a
# copy of libdslsynth.so.1 (and of the matcher's libdslmatch.so.1) beside the module: the
# tests import it from there, and
# `python3 -m pip install --no-build-isolation --no-index BUILD/python` installs it.
# `cmake --install` puts the module in the prefix's lib/python3.X/site-packages, where
# that prefix's python3 finds it (~/.local's is the user's own site folder), with a note
# of where the prefix's library is, relative to the module.
if(NOT TARGET dslsynth_shared)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)

file(GLOB DSL_PYTHON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/dslsynth/*.py)
set(DSL_PYTHON_PACKAGE ${CMAKE_CURRENT_BINARY_DIR}/python)
set(DSL_PYTHON_STAMP ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/dslsynth_python.stamp)
add_custom_command(OUTPUT ${DSL_PYTHON_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DSL_PYTHON_PACKAGE}/dslsynth
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DSL_PYTHON_SOURCES} ${DSL_PYTHON_PACKAGE}/dslsynth
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/python/pyproject.toml
    ${DSL_PYTHON_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dslsynth_shared>
    ${DSL_PYTHON_PACKAGE}/dslsynth/$<TARGET_SONAME_FILE_NAME:dslsynth_shared>
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dslmatch_shared>
    ${DSL_PYTHON_PACKAGE}/dslsynth/$<TARGET_SONAME_FILE_NAME:dslmatch_shared>
  COMMAND ${CMAKE_COMMAND} -E touch ${DSL_PYTHON_STAMP}
  DEPENDS ${DSL_PYTHON_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/python/pyproject.toml dslsynth_shared dslmatch_shared
  COMMENT "Making the Python package in ${DSL_PYTHON_PACKAGE}"
  VERBATIM)
add_custom_target(dslsynth_python ALL DEPENDS ${DSL_PYTHON_STAMP})

if(Python3_FOUND)
  set(DSL_INSTALL_PYTHONDIR "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages"
    CACHE STRING "Where in the prefix the Python module is installed (relative to the prefix)")
  if(IS_ABSOLUTE "${DSL_INSTALL_PYTHONDIR}")
    message(FATAL_ERROR "DSL_INSTALL_PYTHONDIR is relative to the prefix: ${DSL_INSTALL_PYTHONDIR}")
  endif()
  file(RELATIVE_PATH DSL_PYTHON_TO_LIBRARY /${DSL_INSTALL_PYTHONDIR}/dslsynth
    /${CMAKE_INSTALL_LIBDIR}/libdslsynth.so.${PROJECT_VERSION_MAJOR})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/python-install/_installed.py
    "# Written by cmake --install: the prefix's library, relative to this folder.\n"
    "LIBRARY = \"${DSL_PYTHON_TO_LIBRARY}\"\n")
  install(FILES ${DSL_PYTHON_SOURCES} ${CMAKE_CURRENT_BINARY_DIR}/python-install/_installed.py
    DESTINATION ${DSL_INSTALL_PYTHONDIR}/dslsynth)
endif()
