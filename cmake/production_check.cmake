# The production programs run on real machines and must carry nothing of the
# simulated one: no simulator symbol, no JSON library, and none of the
# environment variable names through which the simulator is driven.
#
# Included from the top-level CMakeLists.txt, this file defines
#   zelm_production_check(<target>)
# which adds the test <target>.ProductionBuild.IsPure. Run with -P, it is that
# test's script:
#   cmake -DPROGRAM=<file> -DNM=<nm> -DOBJDUMP=<objdump> -DLINKED=<file of library names>
#         -DENV_NAMES=<names, comma-separated> -P production_check.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  set(failures "")
  string(REPLACE "," ";" ENV_NAMES "${ENV_NAMES}")

  if(NOT EXISTS "${PROGRAM}")
    message(FATAL_ERROR "no program to check at '${PROGRAM}'")
  endif()

  # Symbols: a program without any cannot be shown to be free of the simulator.
  execute_process(COMMAND "${NM}" -C "${PROGRAM}" RESULT_VARIABLE nm_result OUTPUT_VARIABLE symbols
                  ERROR_VARIABLE nm_error)
  if(NOT nm_result EQUAL 0 OR symbols STREQUAL "")
    message(FATAL_ERROR "cannot list the symbols of ${PROGRAM}: ${nm_error}")
  endif()
  string(REGEX MATCHALL "[^\n]*(^|[^A-Za-z0-9_])(sim::|nlohmann::)[^\n]*" impure "${symbols}")
  list(LENGTH impure impure_count)
  if(impure_count GREATER 0)
    list(GET impure 0 example)
    string(STRIP "${example}" example)
    list(APPEND failures "${impure_count} simulator or JSON symbols, such as: ${example}")
  endif()

  # Shared libraries it loads.
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" RESULT_VARIABLE objdump_result OUTPUT_VARIABLE headers
                  ERROR_VARIABLE objdump_error)
  if(NOT objdump_result EQUAL 0)
    message(FATAL_ERROR "cannot read the headers of ${PROGRAM}: ${objdump_error}")
  endif()
  string(REGEX MATCHALL "NEEDED +[^\n]*" needed "${headers}")
  foreach(library IN LISTS needed)
    if(library MATCHES "json")
      list(APPEND failures "loads ${library}")
    endif()
  endforeach()

  # Libraries it was linked with, as the build described them.
  file(STRINGS "${LINKED}" linked)
  foreach(library IN LISTS linked)
    if(library MATCHES "machine_sim|json")
      list(APPEND failures "is linked with ${library}")
    endif()
  endforeach()

  # Texts: the names of the simulator's environment variables.
  foreach(name IN LISTS ENV_NAMES)
    file(STRINGS "${PROGRAM}" found REGEX "${name}" LIMIT_COUNT 1)
    if(found)
      list(GET found 0 example)
      list(APPEND failures "holds the text '${name}' (in \"${example}\")")
    endif()
  endforeach()

  if(failures)
    list(JOIN failures "\n  " report)
    message(FATAL_ERROR "${PROGRAM} is not a pure production program:\n  ${report}")
  endif()
  message(STATUS "${PROGRAM}: no simulator symbol, JSON library or simulator variable name")
  return()
endif()

set(ZELM_PRODUCTION_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# Every library in the link closure of `target`, by name, into `out`.
function(_zelm_link_closure target out)
  set(seen "")
  set(pending "${target}")
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(TARGET "${item}")
      get_target_property(aliased "${item}" ALIASED_TARGET)
      if(aliased)
        list(APPEND pending "${aliased}")
        continue()
      endif()
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries "${item}" ${property})
        if(libraries)
          foreach(library IN LISTS libraries)
            # $<LINK_ONLY:x> and other wrappers name x inside.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" library "${library}")
            list(APPEND pending "${library}")
          endforeach()
        endif()
      endforeach()
    endif()
  endwhile()
  list(REMOVE_ITEM seen "${target}")
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_zelm_write_link_closure target file)
  _zelm_link_closure(${target} closure)
  list(JOIN closure "\n" text)
  file(GENERATE OUTPUT "${file}" CONTENT "${text}\n")
endfunction()

# The names the simulator reads from the environment: its ZELM_SIM_ prefix,
# and every getenv() literal in its sources.
function(_zelm_simulator_env_names out)
  set(names "ZELM_SIM_")
  file(GLOB_RECURSE sources "${PROJECT_SOURCE_DIR}/simulator/*.cpp" "${PROJECT_SOURCE_DIR}/simulator/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" calls REGEX "getenv\\(\"[A-Za-z0-9_]+\"\\)")
    foreach(call IN LISTS calls)
      string(REGEX MATCHALL "getenv\\(\"[A-Za-z0-9_]+\"\\)" literals "${call}")
      foreach(literal IN LISTS literals)
        string(REGEX REPLACE "getenv\\(\"([A-Za-z0-9_]+)\"\\)" "\\1" name "${literal}")
        list(APPEND names "${name}")
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(zelm_production_check target)
  if(NOT ZELM_TESTS)
    return()
  endif()
  if(NOT CMAKE_NM OR NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "zelm_production_check needs nm and objdump")
  endif()
  set(linked "${CMAKE_CURRENT_BINARY_DIR}/${target}.linked.txt")
  # Libraries may still be added to the target after this call: the closure
  # is taken once the whole project is read.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                   CALL _zelm_write_link_closure [[${target}]] [[${linked}]])")
  _zelm_simulator_env_names(names)
  # A list would be split into separate arguments on the test's command line.
  list(JOIN names "," names)
  add_test(NAME ${target}.ProductionBuild.IsPure
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP}
                   -DLINKED=${linked} -DENV_NAMES=${names} -P ${ZELM_PRODUCTION_CHECK_SCRIPT})
endfunction()
