# velmora_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included from the repository root
# ("core/ini_file.h").
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # Every library of the program, for the layout test that checks what each
  # calls outside it (tests/layout/wait_gate_test.cpp): the platform layer's
  # apart, since only there may the program call what waits.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^platform")
    set_property(GLOBAL APPEND PROPERTY VELMORA_PLATFORM_LIBRARIES ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY VELMORA_LIBRARIES ${name})
  endif()
endfunction()

# Test code is compiled lighter than the program: -O1 and line tables only
# halve the compile time of a test file (stack traces keep their lines), and
# the tests are most of the build. Test programs are linked without debug
# information (symbols stay): each would otherwise carry a 150 MB copy of the
# product's, sixty times over. Sanitizer builds keep their own flags.
function(velmora_test_flags target)
  if(NOT VELMORA_SANITIZE AND NOT VELMORA_TSAN)
    target_compile_options(${target} PRIVATE -O1 -g1)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
  endif()
endfunction()

# velmora_test(<name> LABEL <folder> SOURCES ... LIBS ...)
# One GoogleTest executable per area. Each test case runs as its own ctest
# entry (a process of its own), labelled by the folder it tests.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${VELMORA_TIMEOUT_SCALE}")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_test_support ${ARG_LIBS} GTest::gtest)
  velmora_test_flags(${name})
  add_dependencies(${name} velmora_data)
  # Listing a sanitizer build's tests on a busy machine can take longer than
  # the default five seconds, which fails the whole run before a test starts.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${VELMORA_BIN_DIR}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# velmora_xvfb_tests(<target> LABELS ...)
# A GoogleTest program whose cases drive a whole program or window on an X
# display of their own (tests/ui/on_xvfb.sh starts one for each process). Each
# case is a ctest entry of its own, as with velmora_test, so that a case that
# skips itself counts as skipped and not as passed with the others.
# TIMEOUT: the seconds a case may take on a busy machine, before the build's
# scale (default 240).
function(velmora_xvfb_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  set(timeout ${VELMORA_XVFB_TIMEOUT})
  if(ARG_TIMEOUT)
    math(EXPR timeout "${ARG_TIMEOUT} * ${VELMORA_TIMEOUT_SCALE}")
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR sh ${PROJECT_SOURCE_DIR}/tests/ui/on_xvfb.sh)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${VELMORA_BIN_DIR}
    PROPERTIES TIMEOUT ${timeout})
  # gtest_discover_tests splits a list among its properties into words: the
  # labels are set on the discovered cases after their own file is read.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
