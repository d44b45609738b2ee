# SPDX-License-Identifier: GPL-3.0-or-later
# The ideograph each CJK radical looks like, from the Unicode data that
# Debian's unicode-data package installs, written as a C++ table of
# `{first, last, ideograph},` ranges for the PDF text layer: fonts often map
# a glyph they share between a radical and its ideograph back to the radical.
set(BRINDLEX_EQUIVALENT_IDEOGRAPHS /usr/share/unicode/EquivalentUnifiedIdeograph.txt
  CACHE FILEPATH "Unicode's EquivalentUnifiedIdeograph.txt")

function(brindlex_radical_table out)
  if(NOT EXISTS ${BRINDLEX_EQUIVALENT_IDEOGRAPHS})
    message(FATAL_ERROR "${BRINDLEX_EQUIVALENT_IDEOGRAPHS} missing: run scripts/install-deps.sh")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRINDLEX_EQUIVALENT_IDEOGRAPHS})
  # Read whole: the data's own ";" would split a CMake list and its "[2]"
  # would hold list items together, so they are replaced before the lines
  # become the list.
  file(READ ${BRINDLEX_EQUIVALENT_IDEOGRAPHS} text)
  string(REPLACE ";" "=" text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(body "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9A-F][0-9A-F][0-9A-F][0-9A-F])(\\.\\.([0-9A-F][0-9A-F][0-9A-F][0-9A-F]))? *= *([0-9A-F]+)")
      continue()
    endif()
    set(first "${CMAKE_MATCH_1}")
    set(last "${CMAKE_MATCH_3}")
    set(target "${CMAKE_MATCH_4}")
    if("${last}" STREQUAL "")
      set(last "${first}")
    endif()
    # The two radical blocks only (U+2E80..U+2FDF), not the strokes; four
    # upper-case hex digits compare as text.
    if(first STRLESS "2E80" OR last STRGREATER "2FDF")
      continue()
    endif()
    string(APPEND body "{0x${first}, 0x${last}, 0x${target}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from ${BRINDLEX_EQUIVALENT_IDEOGRAPHS}.\n${body}")
endfunction()
