# Runs the built sample game twice on fresh data: the first run installs the script pack and boots
# from it, the second finds the installed pack. Each run must quit by itself (exit 0) and log the
# pack being read, the main module served by the script loader and the sample's own lines.
#   cmake -DVESPERIN=... -DGAME=... -DWORK=... -P run_sample.cmake
foreach(v VESPERIN GAME WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "run_sample.cmake needs -D${v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/cache)

function(run_sample label)
  execute_process(
    COMMAND ${VESPERIN} run ${GAME} --data-dir ${WORK}/data --cache-dir ${WORK}/cache --seconds 20 --require-quit
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(log "${out}${err}")
  file(WRITE ${WORK}/${label}.log "${log}")
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${label}: vesperin exited with ${rc}; log in ${WORK}/${label}.log")
  endif()
  foreach(line IN LISTS ARGN)
    string(FIND "${log}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${label}: the log lacks \"${line}\"; log in ${WORK}/${label}.log")
    endif()
  endforeach()
endfunction()

set(sample_lines
  "[MobileLoader] loadFile filepath: ${WORK}/data/s.paks"
  "[framework] ready"
  "[sample] main module loaded (chunk main)"
  "[sample] sprite coin 16x16"
  "[sample] text welcome: Welcome to the sample slot"
  "[sample] all done after")
run_sample(first ${sample_lines} "copy r pak")
run_sample(second ${sample_lines} "s pack exist.")
