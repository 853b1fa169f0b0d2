# Each folder under tools/, tests/ and bench/ that has a CMakeLists.txt is its own unit,
# so that areas add their programs without touching this file.
function(engine_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      # Build trees go under build/_<parent>/ so that programs can take build/tools/<name>.
      get_filename_component(name ${child} NAME)
      add_subdirectory(${child} ${PROJECT_BINARY_DIR}/_${parent}/${name})
    endif()
  endforeach()
endfunction()

include(GoogleTest)

# engine_add_test(NAME src...) builds one GoogleTest executable and registers its cases with CTest.
# Tests run from the build directory; ENGINE_SOURCE_DIR and ENGINE_BINARY_DIR name the trees.
# PROPERTIES are added to every case (a RESOURCE_LOCK for cases that share a file, say).
function(engine_add_test name)
  cmake_parse_arguments(T "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE engine ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers: #include "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ENGINE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ENGINE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES TIMEOUT 600 ${T_PROPERTIES})
endfunction()

# engine_add_bench(NAME src...) builds one Google Benchmark program (run by bench.sh, never by tests).
function(engine_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE engine ${B_LIBS} benchmark::benchmark)
  # Shared benchmark helpers: #include "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# engine_add_tool(NAME src...) builds a program into build/tools/.
function(engine_add_tool name)
  cmake_parse_arguments(X "" "" "LIBS" ${ARGN})
  add_executable(${name} ${X_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${X_LIBS} engine)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
endfunction()
