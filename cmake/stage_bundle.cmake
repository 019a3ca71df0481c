# Script mode: stages web/ plus the npm-provided files into KAVEL_STAGE_DIR and writes the
# GResource description of every staged file.
file(REMOVE_RECURSE ${KAVEL_STAGE_DIR})
file(MAKE_DIRECTORY ${KAVEL_STAGE_DIR})
file(COPY ${KAVEL_SOURCE_DIR}/web/ DESTINATION ${KAVEL_STAGE_DIR})

set(xlsx ${KAVEL_NODE_MODULES}/xlsx/dist/xlsx.full.min.js)
if(NOT EXISTS ${xlsx})
  message(FATAL_ERROR "Missing ${xlsx}: run scripts/deps (npm ci) first")
endif()
file(COPY ${xlsx} DESTINATION ${KAVEL_STAGE_DIR}/vendor)

# Further staging steps (flags, ...) live in cmake/bundle_*.cmake.
file(GLOB extra ${KAVEL_SOURCE_DIR}/cmake/bundle_*.cmake)
foreach(f ${extra})
  include(${f})
endforeach()

file(GLOB_RECURSE staged RELATIVE ${KAVEL_STAGE_DIR} ${KAVEL_STAGE_DIR}/*)
list(SORT staged)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/kavel/web\">\n")
foreach(f ${staged})
  string(REPLACE "&" "&amp;" esc "${f}")
  string(APPEND xml "    <file>${esc}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${KAVEL_BUNDLE_XML} "${xml}")
