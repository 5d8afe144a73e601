# The browser editor in the normal build: when emscripten's emcmake is found, web/ is
# built as a project of its own into BUILD/web (the page and the WebAssembly module), and
# with the tests on, its Node.js tests (node), browser tests (Chromium driven by
# playwright-core from web/node_modules, `npm ci` in web/) and the checks of the page's
# sources (TypeScript's checker, ESLint) join the suite. What is missing is said at
# configure time, and its tests then report themselves skipped.
# DSL_REQUIRE_WEB turns a missing tool into an error, for CI.

# Off by default under add_subdirectory (DSL_TOP_LEVEL).
option(DSL_BUILD_WEB "Build the browser editor (web/) when emscripten is found" ${DSL_TOP_LEVEL})
option(DSL_REQUIRE_WEB "Fail instead of skipping when emscripten, Node.js or Chromium is missing" OFF)

# Instrumented builds have nothing to add to it.
if(NOT DSL_BUILD_WEB OR DSL_SANITIZE OR DSL_BUILD_FUZZER)
  return()
endif()

find_program(DSL_EMCMAKE emcmake)
find_program(DSL_NODE node)
find_program(DSL_CHROMIUM NAMES chromium chromium-browser)
set(DSL_WEB_DIR ${CMAKE_CURRENT_BINARY_DIR}/web)

set(DSL_WEB_MISSING)
if(NOT DSL_EMCMAKE)
  list(APPEND DSL_WEB_MISSING "emcmake (apt-get install emscripten)")
endif()
if(NOT DSL_NODE)
  list(APPEND DSL_WEB_MISSING "node (apt-get install nodejs)")
endif()
if(NOT DSL_CHROMIUM)
  list(APPEND DSL_WEB_MISSING "chromium (apt-get install chromium)")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/playwright-core/package.json)
  list(APPEND DSL_WEB_MISSING "playwright-core (cd web && npm ci)")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/fflate/package.json)
  list(APPEND DSL_WEB_MISSING "fflate, the page's zip library (cd web && npm ci)")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/.bin/esbuild)
  list(APPEND DSL_WEB_MISSING "esbuild, which bundles the page (cd web && npm ci)")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/typescript/package.json
    OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules/eslint/package.json)
  list(APPEND DSL_WEB_MISSING "typescript and eslint, which check the page (cd web && npm ci)")
endif()
if(DSL_WEB_MISSING)
  string(REPLACE ";" ", " missing "${DSL_WEB_MISSING}")
  if(DSL_REQUIRE_WEB)
    message(FATAL_ERROR "The web editor needs: ${missing}")
  endif()
  message(STATUS "Web editor: missing ${missing}; what needs it is skipped")
endif()

# A test that reports itself skipped, with the reason in its output.
function(dsl_skipped_web_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "web tests skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "web tests skipped: ")
endfunction()

# The page's checks that need Node.js and web/node_modules but no build: TypeScript's
# checker on the page's modules (web/tsconfig.json), ESLint on them and the tests
# (web/eslint.config.js), and the page's computations that need no browser.
if(DSL_BUILD_TESTS)
  set(DSL_WEB_MODULES ${CMAKE_CURRENT_SOURCE_DIR}/web/node_modules)
  if(DSL_NODE)
    add_test(NAME web.page COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/page.test.mjs)
  else()
    dsl_skipped_web_test(web.page "node not found (apt-get install nodejs)")
  endif()
  if(DSL_NODE AND EXISTS ${DSL_WEB_MODULES}/typescript/package.json)
    add_test(NAME web.types COMMAND ${DSL_NODE} ${DSL_WEB_MODULES}/typescript/bin/tsc -p ${CMAKE_CURRENT_SOURCE_DIR}/web/tsconfig.json)
  else()
    dsl_skipped_web_test(web.types "node or typescript not found (apt-get install nodejs; cd web && npm ci)")
  endif()
  if(DSL_NODE AND EXISTS ${DSL_WEB_MODULES}/eslint/package.json)
    add_test(NAME web.lint COMMAND ${DSL_NODE} ${DSL_WEB_MODULES}/eslint/bin/eslint.js --max-warnings 0 page tests eslint.config.js
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/web)
  else()
    dsl_skipped_web_test(web.lint "node or eslint not found (apt-get install nodejs; cd web && npm ci)")
  endif()
  # The bank's zip reader and name rules, which need Node.js and fflate only.
  if(DSL_NODE AND EXISTS ${DSL_WEB_MODULES}/fflate/package.json)
    add_test(NAME web.zipReader COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/zip_reader.test.mjs)
    set_tests_properties(web.zipReader PROPERTIES TIMEOUT 120)
  else()
    dsl_skipped_web_test(web.zipReader "node or fflate not found (apt-get install nodejs; cd web && npm ci)")
  endif()
endif()

if(NOT DSL_EMCMAKE)
  if(DSL_BUILD_TESTS)
    dsl_skipped_web_test(web.module "emcmake not found (apt-get install emscripten)")
    dsl_skipped_web_test(web.randomCalls "emcmake not found (apt-get install emscripten)")
    dsl_skipped_web_test(web.browser "emcmake not found (apt-get install emscripten)")
    dsl_skipped_web_test(web.bank "emcmake not found (apt-get install emscripten)")
    dsl_skipped_web_test(web.match "emcmake not found (apt-get install emscripten)")
    dsl_skipped_web_test(web.hostile "emcmake not found (apt-get install emscripten)")
  endif()
  return()
endif()

# Debian's emscripten runs its optimiser with the system's Node.js, which finds the
# modules it needs (acorn) only in /usr/share/nodejs.
set(DSL_WEB_NODE_PATH "$ENV{NODE_PATH}")
if(EXISTS /usr/share/nodejs)
  list(APPEND DSL_WEB_NODE_PATH /usr/share/nodejs)
endif()
string(REPLACE ";" ":" DSL_WEB_NODE_PATH "${DSL_WEB_NODE_PATH}")
cmake_host_system_information(RESULT DSL_WEB_CORES QUERY NUMBER_OF_LOGICAL_CORES)
set(DSL_WEB_JOBS ${DSL_WEB_CORES} CACHE STRING "Parallel jobs of the web editor's build (all cores by default)")

include(ExternalProject)
ExternalProject_Add(web_editor
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web
  BINARY_DIR ${DSL_WEB_DIR}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${DSL_WEB_NODE_PATH}
    ${DSL_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${DSL_WEB_NODE_PATH}
    ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${DSL_WEB_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

if(NOT DSL_BUILD_TESTS)
  return()
endif()

# The tests compare with the native programs of this build and the reference renderings
# under tests/ and beside the project (the same cases are taken once).
set(DSL_WEB_TEST_ENVIRONMENT
  DSL_WEB_DIR=${DSL_WEB_DIR}
  DSLRENDER=$<TARGET_FILE:dslrender>
  DSLTOOL=$<TARGET_FILE:dsltool>
  DSL_REFERENCE_DIRS=${PROJECT_SOURCE_DIR}/tests:${PROJECT_SOURCE_DIR}/../shared/acceptance/cases
  DSL_CHROMIUM=${DSL_CHROMIUM}
  DSL_REQUIRE_WEB=${DSL_REQUIRE_WEB})

if(DSL_NODE)
  add_test(NAME web.module COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/module.test.mjs)
  set_tests_properties(web.module PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300)
  add_test(NAME web.randomCalls COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/random.test.mjs)
  set_tests_properties(web.randomCalls PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300)
else()
  dsl_skipped_web_test(web.module "node not found (apt-get install nodejs)")
  dsl_skipped_web_test(web.randomCalls "node not found (apt-get install nodejs)")
endif()

if(DSL_NODE AND DSL_CHROMIUM)
  # The test itself reports a missing playwright-core as skipped, so that `npm ci` after
  # configuring is enough.
  add_test(NAME web.browser COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/browser.test.mjs)
  set_tests_properties(web.browser PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "web tests skipped: ")
  # The bank of sounds, its storage and its archives, apart so that ctest runs it beside the rest.
  add_test(NAME web.bank COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/bank.test.mjs)
  set_tests_properties(web.bank PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "web tests skipped: ")
  # The editor's Match: the matcher's module in a Web Worker against dsltool match.
  add_test(NAME web.match COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/match.test.mjs)
  set_tests_properties(web.match PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "web tests skipped: ")
  # The bank against forged archives, a storage that refuses some sounds, broken links and names.
  add_test(NAME web.hostile COMMAND ${DSL_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/tests/hostile.test.mjs)
  set_tests_properties(web.hostile PROPERTIES ENVIRONMENT "${DSL_WEB_TEST_ENVIRONMENT}" TIMEOUT 300
    SKIP_REGULAR_EXPRESSION "web tests skipped: ")
else()
  dsl_skipped_web_test(web.browser "node or chromium not found (apt-get install nodejs chromium)")
  dsl_skipped_web_test(web.bank "node or chromium not found (apt-get install nodejs chromium)")
  dsl_skipped_web_test(web.match "node or chromium not found (apt-get install nodejs chromium)")
  dsl_skipped_web_test(web.hostile "node or chromium not found (apt-get install nodejs chromium)")
endif()
