# quorvex_add_subdirectories(DIR [ORDER name...])
# Adds every immediate subfolder of DIR that has a CMakeLists.txt: the ones
# named in ORDER first, in that order (lower layers before the folders that
# use them, so that `if(TARGET ...)` sees what it depends on), then any other
# in alphabetical order, so that a new subsystem or stand-in only needs its
# own folder.
function(quorvex_add_subdirectories dir)
  cmake_parse_arguments(S "" "" "ORDER" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  set(ordered)
  foreach(name ${S_ORDER})
    list(APPEND ordered ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name})
  endforeach()
  foreach(child ${children})
    if(NOT child IN_LIST ordered)
      list(APPEND ordered ${child})
    endif()
  endforeach()
  foreach(child ${ordered})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quorvex_add_gtest(NAME [X11] SOURCES... LIBS ... [LABELS ...] [ENV ...] [LOCKS ...] [TIMEOUT s])
# A GoogleTest executable registered with CTest as one test per case. Every
# case runs in namespaces of its own (tests/support/with-private-namespaces):
# its own process list, network (loopback only) and /tmp, so that it neither
# sees nor disturbs other programs on the machine, nor they it. With X11 it
# also runs on a display of its own there (tests/support/with-display).
# The programs' main (tests/support/test_main.cpp) fails a case whose suite
# set-up failed and ends a run that passed nothing with the skip code 77.
function(quorvex_add_gtest name)
  cmake_parse_arguments(T "X11" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock quorvex_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    QUORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUORVEX_DIST_DIR="${QUORVEX_DIST_DIR}")
  set(emulator ${PROJECT_SOURCE_DIR}/tests/support/with-private-namespaces)
  if(T_X11)
    list(APPEND emulator ${PROJECT_SOURCE_DIR}/tests/support/with-display)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Set from a file of their own, read after the discovered tests: the skip
  # code of the tests' main, and the properties holding lists, as
  # gtest_discover_tests passes its PROPERTIES through several layers that
  # split every list (a second lock or environment entry would silently be
  # dropped).
  set(list_properties " SKIP_RETURN_CODE 77")
  foreach(property LABELS ENV LOCKS)
    if(T_${property})
      set(ctest_name ${property})
      if(property STREQUAL "ENV")
        set(ctest_name ENVIRONMENT)
      elseif(property STREQUAL "LOCKS")
        set(ctest_name RESOURCE_LOCK)
      endif()
      string(APPEND list_properties " ${ctest_name} [==[${T_${property}}]==]")
    endif()
  endforeach()
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
  file(WRITE "${properties_file}"
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${list_properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

# quorvex_add_benchmark(NAME SOURCES... LIBS ...): built, not run by CTest.
function(quorvex_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    QUORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY QUORVEX_BENCHMARKS ${name})
endfunction()

# quorvex_check_links(LIBRARY)
# Links every object of the static library LIBRARY, with what LIBRARY itself
# links and nothing else, into a throw-away shared object that may leave no
# symbol undefined. A call into a library LIBRARY does not link (the other
# process role, or a layer above) fails the build here. A library written
# against an interface that its user supplies names the real supplier in its
# property QUORVEX_LINK_CHECK_WITH; the check links that too.
function(quorvex_check_links library)
  if(TARGET ${library}_link_check)
    return()
  endif()
  get_target_property(supplier ${library} QUORVEX_LINK_CHECK_WITH)
  set(source ${CMAKE_BINARY_DIR}/link_check/${library}.c)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "/* Empty: the objects come from the library. */\n")
  endif()
  add_library(${library}_link_check MODULE ${source})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  if(supplier)
    target_link_libraries(${library}_link_check PRIVATE ${supplier})
  endif()
  target_link_options(${library}_link_check PRIVATE -Wl,--no-undefined)
  set_target_properties(${library}_link_check PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_check)
endfunction()

# quorvex_check_all_links()
# quorvex_check_links for every static library of the build, whichever
# folder adds it: called once, after every folder.
function(quorvex_check_all_links)
  quorvex_collect_targets(libraries STATIC_LIBRARY)
  foreach(library ${libraries})
    quorvex_check_links(${library})
  endforeach()
endfunction()

# quorvex_collect_targets(OUT TYPE...)
# The targets of the whole build whose type (TYPE property) is one of TYPE.
function(quorvex_collect_targets out)
  set(found)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type IN_LIST ARGN)
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# quorvex_collect_dist_targets(OUT)
# The executables and modules of the whole build whose output folder is the
# runnable folder (QUORVEX_DIST_DIR) or one below it.
function(quorvex_collect_dist_targets out)
  quorvex_collect_targets(targets EXECUTABLE MODULE_LIBRARY SHARED_LIBRARY)
  set(found)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(folder AND (folder STREQUAL QUORVEX_DIST_DIR OR folder MATCHES "^${QUORVEX_DIST_DIR}/"))
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
