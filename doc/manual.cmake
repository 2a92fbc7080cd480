# SPDX-License-Identifier: MIT
# Builds the manual: cmake -DQUORVA=FILTER -DSOURCE=PROJECT -DWORK=FOLDER
#                          -DPDFLATEX=PDFLATEX -DSTYLE=FOLDER
#                          -P doc/manual.cmake
# The filter writes each example's listing (doc/examples/*.pr and
# examples/crossing.pr, `quorva -n') into WORK; pdflatex then sets
# doc/quorva-doc.tex there as quorva.pdf, with WORK, the examples and STYLE
# (the style as the build stages it, build/style) on TEXINPUTS, and runs again until no reference or label
# has changed (four runs at most). The log is WORK/quorva.log.
foreach(variable QUORVA SOURCE WORK PDFLATEX STYLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manual.cmake: -D${variable}=... is missing")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK})

file(GLOB examples ${SOURCE}/doc/examples/*.pr)
list(APPEND examples ${SOURCE}/examples/crossing.pr)
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME_WE)
  execute_process(COMMAND ${QUORVA} -n INPUT_FILE ${example} OUTPUT_FILE ${WORK}/${name}.tex
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "manual.cmake: quorva -n < ${example} failed (${status})")
  endif()
endforeach()

# The empty last entry stands for TeX's own folders.
set(ENV{TEXINPUTS} "${WORK}:${SOURCE}/doc//:${SOURCE}/examples:${STYLE}:")
set(ENV{max_print_line} 1000)
foreach(run RANGE 1 4)
  execute_process(COMMAND ${PDFLATEX} -interaction=nonstopmode -halt-on-error
                          -file-line-error -jobname=quorva ${SOURCE}/doc/quorva-doc.tex
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    file(STRINGS ${WORK}/quorva.log errors REGEX "^(! |.*:[0-9]+: )")
    list(JOIN errors "\n" errors)
    # A missing style file: where Debian has the manual's packages.
    if(errors MATCHES "File `[^']+' not found")
      string(APPEND errors "\n(on Debian, tcolorbox is in texlive-latex-extra; fancyvrb, "
             "microtype, booktabs and xcolor in texlive-latex-recommended; "
             "./build.sh manual installs them)")
    endif()
    message(FATAL_ERROR "manual.cmake: pdflatex failed on the manual (${WORK}/quorva.log):\n${errors}")
  endif()
  file(STRINGS ${WORK}/quorva.log again REGEX "Rerun to get|Label\\(s\\) may have changed")
  if(run GREATER 1 AND NOT again)
    break()
  endif()
endforeach()
