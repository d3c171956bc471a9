# kvx_library(<name> DIR <folder> [SUBDIRS <sub>...] [DEPS <targets>...])
# One static library per folder. Sources are the .cpp files of the folder and
# of the listed sub-folders, so a new file needs no edit here.
function(kvx_library name)
  cmake_parse_arguments(A "" "" "SUBDIRS;DEPS" ${ARGN})
  set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(s IN LISTS A_SUBDIRS)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.cpp")
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    set(srcs "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  # A wrong include fails the build before the library compiles.
  add_dependencies(${name} kvx_layers)
endfunction()

# kvx_tests(<name> DEPS <targets>...)
# One test program per tests/ folder from all its .cpp files, each test
# registered with ctest.
function(kvx_tests name)
  if(NOT KVX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KVX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  kvx_long_tests_first()
endfunction()

# kvx_discover_qt_tests(<target>)
# Registers the tests of a Qt test program with ctest. The program runs on
# the offscreen platform when ctest lists its tests as well as when it runs
# them, so that plain ctest works without a display or QT_QPA_PLATFORM set.
function(kvx_discover_qt_tests target)
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST)
  kvx_long_tests_first()
endfunction()

# The long program tests (cmake/test_costs.cmake) start first; read after
# the folder's discovered tests, so call it after their registration.
function(kvx_long_tests_first)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${PROJECT_SOURCE_DIR}/cmake/test_costs.cmake")
endfunction()

option(KVX_FUZZ "Build the fuzz targets (clang's libFuzzer; see tools/fuzz.sh)" OFF)
if(KVX_FUZZ)
  # Every library is instrumented for coverage; the fuzz programs link the
  # fuzzer's main (kvx_fuzz_targets).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzz)
endif()

# kvx_fuzz_targets(DEPS <targets>...)
# With KVX_FUZZ, one libFuzzer program per fuzz/*.cpp file of the folder,
# fuzz_<file name>, built into <build>/fuzz by the target "fuzz". Its seed
# corpus is fuzz/corpus/<file name>/ (tools/fuzz.sh runs them).
function(kvx_fuzz_targets)
  if(NOT KVX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    add_executable(fuzz_${stem} "${src}")
    target_link_libraries(fuzz_${stem} PRIVATE ${A_DEPS})
    target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    add_dependencies(fuzz fuzz_${stem})
  endforeach()
endfunction()
