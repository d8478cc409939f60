# How the project's libraries, programs and tests are declared, so that one
# build tree can hold a sanitized copy of each beside it.
#
# With ZELM_SANITIZED_COPIES on, every library and program declared here also
# exists as <name>_san, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and every test is linked twice from the same objects: <test> against the
# libraries as built for use, <test>_san against their sanitized copies. The
# sanitizers watch the code under test, which is in the libraries; the tests'
# own objects are the same in both, so they are compiled once.

# Light optimisation, or the simulated machine under test runs many times
# slower; line tables for the reports; assertions kept. The maybe-uninitialized
# warnings are left out: the instrumentation makes the compiler report them
# falsely inside the standard library.
set(ZELM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(ZELM_SANITIZED_COPY_OPTIONS ${ZELM_SANITIZER_FLAGS} -O1 -g1 -UNDEBUG -Wno-maybe-uninitialized)
# Short allocation stacks: the simulated machine allocates at every access, and full stacks make the run many
# times slower.
set(ZELM_SANITIZED_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=8"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# The project's libraries and programs that have a sanitized copy; a name in
# a link list that is one of them links its copy from a sanitized target.
set(ZELM_COPIED_TARGETS machine_linux machine_sim zelm_common rendlet_core tovi tovi_test_module tovi_module0_test_support
    tovi_module3_test_support telvis_core rendlet rendlet-sim rendlet-make-image telvis telvis-sim)

# <out>: the names of ARGN with each copied target replaced by its copy.
function(zelm_sanitized_names out)
  set(names "")
  foreach(item IN LISTS ARGN)
    if(item IN_LIST ZELM_COPIED_TARGETS)
      list(APPEND names ${item}_san)
    else()
      list(APPEND names ${item})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_zelm_check_copied name)
  if(ZELM_SANITIZED_COPIES AND NOT name IN_LIST ZELM_COPIED_TARGETS)
    message(FATAL_ERROR "${name} is not in ZELM_COPIED_TARGETS (cmake/targets.cmake)")
  endif()
endfunction()

# zelm_add_library(<name> STATIC|OBJECT <sources>...)
function(zelm_add_library name kind)
  _zelm_check_copied(${name})
  add_library(${name} ${kind} ${ARGN})
  if(ZELM_SANITIZED_COPIES)
    add_library(${name}_san ${kind} ${ARGN})
    target_compile_options(${name}_san PRIVATE ${ZELM_SANITIZED_COPY_OPTIONS})
  endif()
endfunction()

# zelm_add_program(<name> <sources>...)
function(zelm_add_program name)
  _zelm_check_copied(${name})
  add_executable(${name} ${ARGN})
  if(ZELM_SANITIZED_COPIES)
    add_executable(${name}_san ${ARGN})
    target_compile_options(${name}_san PRIVATE ${ZELM_SANITIZED_COPY_OPTIONS})
    target_link_options(${name}_san PRIVATE ${ZELM_SANITIZER_FLAGS})
  endif()
endfunction()

# zelm_link_libraries(<name> PUBLIC|PRIVATE <libraries>... [PUBLIC|PRIVATE ...])
# target_link_libraries for a declared library or program and its copy.
function(zelm_link_libraries name)
  target_link_libraries(${name} ${ARGN})
  if(ZELM_SANITIZED_COPIES)
    zelm_sanitized_names(libraries ${ARGN})
    target_link_libraries(${name}_san ${libraries})
  endif()
endfunction()

# zelm_add_test(<name> SOURCES <files> LIBS <libraries> [DEFINITIONS <name=value>...]
#               [PROGRAMS <MACRO=program>...] [OWN_SANITIZED_OBJECTS] [TIMEOUT <s>] [SANITIZED_SHARDS <n>])
#
# A test binary beside the code it tests. Each case runs as its own ctest
# entry, so process-global state starts fresh per case; and every case runs in
# one process (<name>.whole), so no case may lean on starting in a fresh one.
# Without ZELM_TEST_CASES_APART only the whole binary runs.
#
# PROGRAMS: each MACRO is defined to the path of its program, built first; the
# sanitized test runs the sanitized program. Such a test, and one that asks
# ZELM_SANITIZED (OWN_SANITIZED_OBJECTS), compiles its sources for each copy.
# The sanitized test runs its cases in SANITIZED_SHARDS processes (default 1,
# <name>_san.whole), side by side.
function(zelm_add_test name)
  cmake_parse_arguments(T "OWN_SANITIZED_OBJECTS" "TIMEOUT;SANITIZED_SHARDS"
                        "SOURCES;LIBS;DEFINITIONS;PROGRAMS" ${ARGN})
  if(NOT ZELM_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT T_SANITIZED_SHARDS)
    set(T_SANITIZED_SHARDS 1)
  endif()
  set(programs "")
  set(program_definitions "")
  set(sanitized_program_definitions "")
  foreach(pair IN LISTS T_PROGRAMS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 macro)
    list(GET pair 1 program)
    list(APPEND programs ${program})
    list(APPEND program_definitions "${macro}=\"$<TARGET_FILE:${program}>\"")
    list(APPEND sanitized_program_definitions "${macro}=\"$<TARGET_FILE:${program}_san>\"")
  endforeach()
  if(T_PROGRAMS)
    set(T_OWN_SANITIZED_OBJECTS ON)
  endif()

  # The objects: the executable's own sources, or an object library both copies link.
  set(shared_objects OFF)
  if(ZELM_SANITIZED_COPIES AND NOT T_OWN_SANITIZED_OBJECTS)
    set(shared_objects ON)
    add_library(${name}_objects OBJECT ${T_SOURCES})
    _zelm_test_compile_settings(${name}_objects "${T_LIBS}" "${T_DEFINITIONS};${program_definitions}")
    add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
  else()
    add_executable(${name} ${T_SOURCES})
    _zelm_test_compile_settings(${name} "${T_LIBS}" "${T_DEFINITIONS};${program_definitions}")
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(programs)
    add_dependencies(${name} ${programs})
  endif()
  if(ZELM_TEST_CASES_APART)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 30)
  endif()
  add_test(NAME ${name}.whole COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name}.whole PROPERTIES TIMEOUT 300 COST 100)

  if(NOT ZELM_SANITIZED_COPIES)
    return()
  endif()
  zelm_sanitized_names(sanitized_libs ${T_LIBS})
  if(shared_objects)
    add_executable(${name}_san $<TARGET_OBJECTS:${name}_objects>)
  else()
    add_executable(${name}_san ${T_SOURCES})
    _zelm_test_compile_settings(${name}_san "${sanitized_libs}"
                                "${T_DEFINITIONS};${sanitized_program_definitions};ZELM_SANITIZED")
  endif()
  target_link_libraries(${name}_san PRIVATE ${sanitized_libs} GTest::gtest_main GTest::gmock)
  target_link_options(${name}_san PRIVATE ${ZELM_SANITIZER_FLAGS})
  if(programs)
    zelm_sanitized_names(sanitized_programs ${programs})
    add_dependencies(${name}_san ${sanitized_programs})
  endif()
  # Sanitized runs are the longest: started first, the short ones fill the cores around them.
  if(T_SANITIZED_SHARDS EQUAL 1)
    add_test(NAME ${name}_san.whole COMMAND ${name}_san WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_san.whole PROPERTIES TIMEOUT 300 COST 1000 LABELS sanitized
                         ENVIRONMENT "${ZELM_SANITIZED_TEST_ENVIRONMENT}")
  else()
    math(EXPR last "${T_SANITIZED_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_san.shard${shard} COMMAND ${name}_san WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}_san.shard${shard} PROPERTIES TIMEOUT 300 COST 1000 LABELS sanitized
                           ENVIRONMENT "${ZELM_SANITIZED_TEST_ENVIRONMENT};GTEST_TOTAL_SHARDS=${T_SANITIZED_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()

# What compiling a test's sources takes: the libraries' usage requirements,
# the test options and the shared precompiled header.
function(_zelm_test_compile_settings target libs definitions)
  # An object library takes the libraries' usage requirements only; the executables link them.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gmock)
  endif()
  target_compile_options(${target} PRIVATE ${ZELM_TEST_COMPILE_OPTIONS})
  list(FILTER definitions EXCLUDE REGEX "^$")
  if(definitions)
    target_compile_definitions(${target} PRIVATE ${definitions})
  endif()
  target_precompile_headers(${target} REUSE_FROM zelm_test_pch)
endfunction()
