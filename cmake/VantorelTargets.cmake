# Common settings for every target of the tree.
add_library(vantorel_options INTERFACE)
target_compile_options(vantorel_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# A library's calls to its own functions bind when it is linked, not through the dynamic
# linker's lookups at run time (which walk every loaded library).
# It exports only the game's own code (cmake/exports.map): the programs, the tests and the
# other libraries use that; the template code of the standard and JSON libraries it holds
# stays hidden inside it. (Static programs were the other way: the registrations in the
# libraries' static objects would then need every object linked whole into each of the
# many test, benchmark and fuzz programs.)
set(VANTOREL_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/exports.map)
target_link_options(vantorel_options INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:-Wl,-Bsymbolic-functions>
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:-Wl,--version-script=${VANTOREL_EXPORTS_MAP}>)
if(VANTOREL_SANITIZE)
  # Whole tree, so that every library and program agrees.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz harnesses (fuzz/, the "fuzz" preset): every library is instrumented for
# libFuzzer's coverage; only the harness programs link libFuzzer itself.
option(VANTOREL_FUZZ "Build the libFuzzer harnesses of fuzz/ (clang only)" OFF)
if(VANTOREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTOREL_FUZZ needs clang (libFuzzer): use the \"fuzz\" preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# Every test and benchmark program links this: it runs with a temporary data folder of its
# own ($VANTOREL_DATA_DIR), never the user's.
add_library(vantorel_private_data_dir OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/private_data_dir.cpp)
target_link_libraries(vantorel_private_data_dir PRIVATE vantorel_options)
# The same for the simulator and the fuzz harnesses, which keep a folder the caller names.
add_library(vantorel_private_data_dir_unless_given OBJECT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/private_data_dir.cpp)
target_link_libraries(vantorel_private_data_dir_unless_given PRIVATE vantorel_options)
target_compile_definitions(vantorel_private_data_dir_unless_given PRIVATE VANTOREL_GIVEN_DATA_DIR_WINS)

# vantorel_add_tests(NAME SOURCES... LIBS ...): one gtest program registered with ctest.
function(vantorel_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock vantorel_options
    vantorel_private_data_dir)
  target_compile_definitions(${name} PRIVATE VANTOREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VANTOREL_ASSETS=${VANTOREL_ASSETS_DIR};SDL_VIDEODRIVER=offscreen;ASAN_OPTIONS=detect_leaks=1")
endfunction()

# vantorel_add_subdirs(dir...): adds the listed subfolders that exist, so that folders
# being built beside each other never break the configure step of the others.
# VANTOREL_SKIP_DIRS (a list of folder names) leaves folders out, for a build of part of the tree.
set(VANTOREL_SKIP_DIRS "" CACHE STRING "Folder names to leave out of the build")
function(vantorel_add_subdirs)
  foreach(dir ${ARGN})
    if(dir IN_LIST VANTOREL_SKIP_DIRS)
      continue()
    endif()
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
