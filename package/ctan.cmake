# SPDX-License-Identifier: MIT
# CTAN's archive, quorva.zip in the build folder: the `ctan' target
# (./build.sh ctan) runs `l3build ctan' with tests/l3build/build.lua, which
# says what the archive holds. l3build first checks the style in the three
# engines (its regression tests), then sets the manual from its source, with
# the listings that the `manual' target has the filter write beside it, and
# packs quorva/. It works in the build folder's ctan/: in the build folder
# itself it would empty doc/, the manual's, to typeset in.
find_program(QUORVA_L3BUILD l3build)
if(NOT TARGET manual)
  message(STATUS "No manual target: no target for CTAN's archive (quorva.zip)")
elseif(NOT QUORVA_L3BUILD)
  message(STATUS "l3build not found: no target for CTAN's archive (quorva.zip; "
                 "Debian: texlive-latex-extra)")
else()
  set(ctan_work ${PROJECT_BINARY_DIR}/ctan)
  # No archive is left from an earlier run where this one fails.
  add_custom_target(ctan
    COMMAND ${CMAKE_COMMAND} -E rm -f ${PROJECT_BINARY_DIR}/quorva.zip
    COMMAND ${CMAKE_COMMAND} -E env QUORVA_STYLE=${QUORVA_STYLE}
            QUORVA_LISTINGS=${PROJECT_BINARY_DIR}/doc/manual QUORVA_L3BUILD=${ctan_work}
            ${QUORVA_L3BUILD} ctan
    COMMAND ${CMAKE_COMMAND} -E copy ${ctan_work}/distrib/ctan/quorva.zip
            ${PROJECT_BINARY_DIR}/quorva.zip
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/l3build
    COMMENT "CTAN's archive, quorva.zip (l3build ctan)"
    VERBATIM)
  add_dependencies(ctan manual)
endif()
