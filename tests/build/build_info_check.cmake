# Runs driver/build_info.cmake at fixed SOURCE_DATE_EPOCH values and checks
# the date and time it writes: MM/DD/YY and HH:MM:SS in UTC.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -P build_info_check.cmake
set(cases
  "1700000000|11/14/23|22:13:20"
  "946684799|12/31/99|23:59:59"
  "0|01/01/70|00:00:00")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 epoch)
  list(GET parts 1 date)
  list(GET parts 2 time)
  set(out ${WORK}/build_info_${epoch}.h)
  file(REMOVE ${out})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            ${CMAKE_COMMAND} -DIN=${SOURCE}/driver/build_info.h.in -DOUT=${out} -DVERSION=9.8.7
            -P ${SOURCE}/driver/build_info.cmake
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "build_info.cmake failed (${rc}) at SOURCE_DATE_EPOCH=${epoch}")
  endif()
  file(READ ${out} text)
  foreach(line "#define ZDEMO_BUILD_DATE \"${date}\"" "#define ZDEMO_BUILD_TIME \"${time}\"" "#define ZDEMO_VERSION \"9.8.7\"")
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "SOURCE_DATE_EPOCH=${epoch}: no line '${line}' in\n${text}")
    endif()
  endforeach()
endforeach()
message(STATUS "the build's date and time follow SOURCE_DATE_EPOCH")
