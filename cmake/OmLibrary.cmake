# om_library(<target> <folder> [RECURSE] [EXCLUDE files...] [DEPS targets...])
#
# Makes one static library of the .cpp files of <folder> (recursively with
# RECURSE; folders that hold a library of their own are never taken in). A
# folder without sources yet gives an INTERFACE target so that dependents link
# the same way either way. Headers are found from the repository root
# (#include "Base/Utils/RefCount.h") and from <folder>/include
# (#include "OM/GP/FileName.h").
set(OM_LIBRARY_FOLDERS gp uia omxml Base/Utils Base/Database Base/Database/Serialization
    Base/Database/AudioFileTags Base/Media Converter)

function(om_library target folder)
  cmake_parse_arguments(A "RECURSE" "" "EXCLUDE;DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${folder})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  foreach(other IN LISTS OM_LIBRARY_FOLDERS)
    if(NOT other STREQUAL folder AND other MATCHES "^${folder}/")
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${other}/")
    endif()
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${dir}/${ex})
  endforeach()
  if(srcs)
    if(OM_TEST_FILTER)
      add_library(${target} STATIC EXCLUDE_FROM_ALL ${srcs})
    else()
      add_library(${target} STATIC ${srcs})
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${dir}/include ${dir}/src)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
    set(kind PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${dir}/include ${dir}/src)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()

# om_filter_test_sources(<list variable>)
# Keeps the sources with a test whose name matches OM_TEST_FILTER and the
# helper sources that define no test; empties the list when no test is left.
function(om_filter_test_sources var)
  set(kept)
  set(any_test FALSE)
  foreach(src IN LISTS ${var})
    file(READ ${src} text)
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P|TYPED_TEST)\\([^)]*\\)" heads "${text}")
    if(NOT heads)
      list(APPEND kept ${src})
      continue()
    endif()
    foreach(head IN LISTS heads)
      # Suite and test name, as ctest shows them joined by '.'.
      if(head MATCHES "${OM_TEST_FILTER}")
        list(APPEND kept ${src})
        set(any_test TRUE)
        break()
      endif()
    endforeach()
  endforeach()
  if(NOT any_test)
    set(kept)
  endif()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# om_test(<name> <folder under tests/> [RECURSE] [ALONE <gtest filter>]
#         DEPS targets...)
# One GoogleTest executable of all tests/<folder>/*.cpp files (and those of
# its subfolders with RECURSE). The tests the ALONE filter names run with no
# other test of the tree alive (CTest starts them only when nothing else
# runs): those that hold something machine-wide that every other test
# touches.
function(om_test name folder)
  cmake_parse_arguments(A "RECURSE" "ALONE" "DEPS" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  if(OM_TEST_FILTER)
    om_filter_test_sources(srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock om_test_support)
  target_compile_definitions(${name} PRIVATE
    OM_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    OM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Test sources are mostly expanded assertion macros: optimising them or
  # giving them debug information costs most of a tree's compile time and
  # gains nothing, since the code under test lives in the libraries, which
  # keep the tree's own flags.
  if(OM_SANITIZE)
    target_compile_options(${name} PRIVATE -O0 -g0)
  else()
    target_compile_options(${name} PRIVATE -O1 -g0)
  endif()
  if(A_ALONE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${A_ALONE}"
                         PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${A_ALONE}"
                         TEST_LIST ${name}_ALONE_TESTS PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()
