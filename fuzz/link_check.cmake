# Run with -P as the test <target>.LinksSimulatedMachine: a fuzz target must
# hold the simulated machine (its sim:: symbols) and not be linked with the
# seam's Linux side.
#   cmake -DPROGRAM=<file> -DNM=<nm> -DLINKED=<file of library names> -P link_check.cmake
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no fuzz target at '${PROGRAM}'")
endif()
execute_process(COMMAND "${NM}" -C "${PROGRAM}" RESULT_VARIABLE nm_result OUTPUT_VARIABLE symbols
                ERROR_VARIABLE nm_error)
if(NOT nm_result EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "cannot list the symbols of ${PROGRAM}: ${nm_error}")
endif()
set(failures "")
if(NOT symbols MATCHES "(^|[^A-Za-z0-9_])sim::")
  list(APPEND failures "holds no sim:: symbol")
endif()
file(STRINGS "${LINKED}" linked)
foreach(library IN LISTS linked)
  if(library MATCHES "machine_linux")
    list(APPEND failures "is linked with ${library}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "${PROGRAM} does not run on the simulated machine only:\n  ${report}")
endif()
message(STATUS "${PROGRAM}: holds the simulated machine, not linked with machine_linux")
