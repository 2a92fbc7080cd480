# SPDX-License-Identifier: MIT
# CTAN's archive, quorva.zip: quorva/ with the README, the licence, the
# style's files as the build stages them (BUILD/style), latexmk's rc file, the manual's source and the manual, and what the manual's
# source reads (its examples' sources and the listings the filter wrote for
# them), so that it compiles in that folder alone.
#   cmake -DSOURCE=PROJECT -DBUILD=BUILD_FOLDER -DOUT=FILE.zip -P package/ctan.cmake
# BUILD must hold the manual (its `manual' target built).
foreach(variable SOURCE BUILD OUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ctan.cmake: -D${variable}=... is missing")
  endif()
endforeach()
set(manual_work ${BUILD}/doc/manual)
if(NOT EXISTS ${BUILD}/doc/quorva.pdf)
  message(FATAL_ERROR "ctan.cmake: ${BUILD}/doc/quorva.pdf is missing: build the manual first")
endif()
string(RANDOM LENGTH 8 tag)
set(stage ${BUILD}/ctan-${tag})
file(MAKE_DIRECTORY ${stage}/quorva)
file(GLOB style ${BUILD}/style/*)
list(APPEND style ${SOURCE}/latex/latexmk/latexmkrc)
file(GLOB examples ${SOURCE}/doc/examples/*.pr)
list(APPEND examples ${SOURCE}/examples/crossing.pr)
set(listings)
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME_WE)
  list(APPEND listings ${manual_work}/${name}.tex)
endforeach()
file(COPY ${SOURCE}/README.md ${SOURCE}/LICENSE ${style} ${SOURCE}/doc/quorva-doc.tex
          ${BUILD}/doc/quorva.pdf ${examples} ${listings}
     DESTINATION ${stage}/quorva
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip quorva
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
file(REMOVE_RECURSE ${stage})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctan.cmake: could not write ${OUT}")
endif()
