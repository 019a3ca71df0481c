# Stages the country flags of the page bundle: one PNG per country catalogue code,
# drawn from the SVG flags of the npm package flag-icons, as
# ${KAVEL_STAGE_DIR}/banderas/<code>.png.
#
# Script mode, included by the bundle staging with:
#   KAVEL_NODE_MODULES  path of node_modules
#   KAVEL_STAGE_DIR     the staged web root
# Optional:
#   KAVEL_RSVG_CONVERT  rsvg-convert to use (default: found on PATH)
#   KAVEL_FLAG_WIDTH / KAVEL_FLAG_HEIGHT  size of the pictures (default 320 x 240, the flags' 4:3)
#   KAVEL_FLAG_CACHE_DIR  where drawn pictures are kept between stagings (default: beside the stage)
#
# The staging empties the stage each time, so the pictures are drawn into a cache beside it
# (a picture newer than its SVG is left alone) and copied from there.

foreach(_kavel_var KAVEL_NODE_MODULES KAVEL_STAGE_DIR)
  if(NOT DEFINED ${_kavel_var} OR "${${_kavel_var}}" STREQUAL "")
    message(FATAL_ERROR "bundle_flags: ${_kavel_var} is not set")
  endif()
endforeach()

if(NOT DEFINED KAVEL_FLAG_WIDTH)
  set(KAVEL_FLAG_WIDTH 320)
endif()
if(NOT DEFINED KAVEL_FLAG_HEIGHT)
  set(KAVEL_FLAG_HEIGHT 240)
endif()

set(_kavel_flag_src "${KAVEL_NODE_MODULES}/flag-icons/flags/4x3")
if(NOT IS_DIRECTORY "${_kavel_flag_src}")
  message(FATAL_ERROR "bundle_flags: ${_kavel_flag_src} not found; install the npm packages first (scripts/deps)")
endif()

if(NOT KAVEL_RSVG_CONVERT)
  find_program(KAVEL_RSVG_CONVERT rsvg-convert)
endif()
if(NOT KAVEL_RSVG_CONVERT)
  message(FATAL_ERROR "bundle_flags: rsvg-convert not found (Debian package librsvg2-bin)")
endif()

# The codes come from the catalogue itself: rows of the form ["ar", "Argentina", "ARG"].
set(_kavel_catalog "${CMAKE_CURRENT_LIST_DIR}/../web/js/core/kavel_country_catalog.js")
# CMake lists treat "[" as grouping, so the brackets go before matching.
file(READ "${_kavel_catalog}" _kavel_text)
string(REPLACE "[" "<" _kavel_text "${_kavel_text}")
string(REGEX MATCHALL "\n *<\"[a-z][a-z0-9-]*\", \"" _kavel_rows "${_kavel_text}")
set(_kavel_codes "")
foreach(_kavel_row IN LISTS _kavel_rows)
  string(REGEX REPLACE "^\n *<\"([a-z][a-z0-9-]*)\".*$" "\\1" _kavel_code "${_kavel_row}")
  list(APPEND _kavel_codes "${_kavel_code}")
endforeach()
list(LENGTH _kavel_codes _kavel_count)
if(_kavel_count EQUAL 0)
  message(FATAL_ERROR "bundle_flags: no country codes read from ${_kavel_catalog}")
endif()

if(NOT KAVEL_FLAG_CACHE_DIR)
  set(KAVEL_FLAG_CACHE_DIR "${KAVEL_STAGE_DIR}-flags-${KAVEL_FLAG_WIDTH}x${KAVEL_FLAG_HEIGHT}")
endif()
set(_kavel_flag_dst "${KAVEL_FLAG_CACHE_DIR}")
file(MAKE_DIRECTORY "${_kavel_flag_dst}")

# Up-to-date pictures are skipped; the rest are drawn a few at a time.
set(_kavel_pending "")
foreach(_kavel_code IN LISTS _kavel_codes)
  set(_kavel_svg "${_kavel_flag_src}/${_kavel_code}.svg")
  set(_kavel_png "${_kavel_flag_dst}/${_kavel_code}.png")
  if(NOT EXISTS "${_kavel_svg}")
    message(FATAL_ERROR "bundle_flags: flag-icons has no flag for \"${_kavel_code}\" (${_kavel_svg})")
  endif()
  if(NOT EXISTS "${_kavel_png}" OR "${_kavel_svg}" IS_NEWER_THAN "${_kavel_png}")
    list(APPEND _kavel_pending "${_kavel_code}")
  endif()
endforeach()

set(_kavel_batch_size 6)
list(LENGTH _kavel_pending _kavel_left)
while(_kavel_left GREATER 0)
  set(_kavel_cmds "")
  set(_kavel_batch "")
  set(_kavel_i 0)
  while(_kavel_i LESS _kavel_batch_size AND _kavel_left GREATER 0)
    list(POP_FRONT _kavel_pending _kavel_code)
    list(APPEND _kavel_batch "${_kavel_code}")
    # Each command of one execute_process call runs at the same time as the others.
    list(APPEND _kavel_cmds COMMAND "${KAVEL_RSVG_CONVERT}" -w ${KAVEL_FLAG_WIDTH} -h ${KAVEL_FLAG_HEIGHT} -f png
      -o "${_kavel_flag_dst}/${_kavel_code}.png.tmp" "${_kavel_flag_src}/${_kavel_code}.svg")
    math(EXPR _kavel_i "${_kavel_i} + 1")
    math(EXPR _kavel_left "${_kavel_left} - 1")
  endwhile()
  execute_process(${_kavel_cmds} RESULTS_VARIABLE _kavel_results ERROR_VARIABLE _kavel_err)
  set(_kavel_j 0)
  foreach(_kavel_code IN LISTS _kavel_batch)
    list(GET _kavel_results ${_kavel_j} _kavel_rc)
    if(NOT _kavel_rc EQUAL 0 OR NOT EXISTS "${_kavel_flag_dst}/${_kavel_code}.png.tmp")
      file(REMOVE "${_kavel_flag_dst}/${_kavel_code}.png.tmp")
      message(FATAL_ERROR "bundle_flags: rsvg-convert failed for \"${_kavel_code}\": ${_kavel_rc} ${_kavel_err}")
    endif()
    file(RENAME "${_kavel_flag_dst}/${_kavel_code}.png.tmp" "${_kavel_flag_dst}/${_kavel_code}.png")
    math(EXPR _kavel_j "${_kavel_j} + 1")
  endforeach()
endwhile()

set(_kavel_stage_flags "${KAVEL_STAGE_DIR}/banderas")
file(MAKE_DIRECTORY "${_kavel_stage_flags}")
foreach(_kavel_code IN LISTS _kavel_codes)
  file(COPY "${_kavel_flag_dst}/${_kavel_code}.png" DESTINATION "${_kavel_stage_flags}")
endforeach()
message(STATUS "bundle_flags: ${_kavel_count} flags in ${_kavel_stage_flags}")
