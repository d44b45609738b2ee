# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the probes of PROBES (a ;-list) in BUILD_DIR in one go and fails
# unless every one of them stops at its widget header for want of it.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PROBES} -- -k 0
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
foreach(probe IN LISTS PROBES)
  string(FIND "${out}" "FAILED: tests/layering/CMakeFiles/${probe}.dir/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${probe} compiled: a model library's include path reaches the widgets\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "FAILED: " failed "${out}")
string(REGEX MATCHALL "fatal error: QWidget: No such file or directory" missing "${out}")
list(LENGTH PROBES probes)
list(LENGTH failed failures)
list(LENGTH missing stops)
if(NOT failures EQUAL probes OR NOT stops EQUAL probes)
  message(FATAL_ERROR "${probes} probes, ${failures} failed, ${stops} at the widget header:\n${out}")
endif()
