# Compiles one line, #include "HEADER", with a library's own include path
# (INCLUDES, directories separated by '|') and the compiler's syntax check
# only. With EXPECT "found" the header must be found; with "not_found" the
# compiler must fail on that very header.
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only -x c++)
foreach(dir IN LISTS dirs)
  if(dir)
    list(APPEND flags -I${dir})
  endif()
endforeach()
file(WRITE ${WORK}/probe_${NAME}.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/probe_${NAME}.cpp
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "found")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be found on this include path:\n${err}")
  endif()
else()
  string(FIND "${err}" "${HEADER}: No such file" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${HEADER} should not be found on this include path:\n${err}")
  endif()
endif()
