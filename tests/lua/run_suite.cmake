# Runs one script-level suite (see CMakeLists.txt): cmake -DVESPERIN=... -DSUITE=... -DWORK=...
# -DCOMMON=... -DSECONDS=... -P run_suite.cmake
foreach(v VESPERIN SUITE WORK COMMON SECONDS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_suite.cmake needs -D${v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/cache)
file(GLOB helpers ${COMMON}/*.lua)
# Into scripts/ (the loose-file lookup of the phone's script loader) and the data directory
# itself (its package.path entry).
if(helpers)
  file(COPY ${helpers} DESTINATION ${WORK}/data/scripts)
  file(COPY ${helpers} DESTINATION ${WORK}/data)
endif()

execute_process(
  COMMAND ${VESPERIN} run ${SUITE} --data-dir ${WORK}/data --cache-dir ${WORK}/cache --seconds ${SECONDS} --require-quit
  RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "suite ${SUITE} failed: vesperin exited with ${rc}")
endif()
