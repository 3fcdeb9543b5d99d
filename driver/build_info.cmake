# Writes the build's date and time (UTC, or SOURCE_DATE_EPOCH's when set)
# into the header the start-up prints them from.
#   cmake -DIN=build_info.h.in -DOUT=build_info.h -DVERSION=x.y.z -P build_info.cmake
string(TIMESTAMP ZDEMO_BUILD_DATE "%m/%d/%y" UTC)
string(TIMESTAMP ZDEMO_BUILD_TIME "%H:%M:%S" UTC)
set(PROJECT_VERSION ${VERSION})
configure_file(${IN} ${OUT} @ONLY)
file(TOUCH ${OUT})
