# SPDX-License-Identifier: MIT
# Stages the style: cmake "-DFILES=A;B" "-DKEEP=C;D" -DTO=FOLDER -P stage.cmake
# copies FILES into FOLDER and removes every other file there but KEEP's (the
# files the build writes into it itself), so that a file gone from latex/ is
# gone from the style too.
cmake_minimum_required(VERSION 3.16)
file(MAKE_DIRECTORY ${TO})
set(wanted)
foreach(path IN LISTS FILES KEEP)
  get_filename_component(name ${path} NAME)
  list(APPEND wanted ${name})
endforeach()
file(GLOB present RELATIVE ${TO} ${TO}/*)
foreach(name IN LISTS present)
  if(NOT name IN_LIST wanted)
    file(REMOVE_RECURSE ${TO}/${name})
  endif()
endforeach()
file(COPY ${FILES} DESTINATION ${TO})
