# cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DWINDOWS=<command|...>
#       -DFILES=<path in the zip|...> -DSAMPLE=<database> -DFCDB=<fcdb> -DWORK=<folder>
#       -P UnpackedZip.cmake
#
# Makes the .zip, unpacks it into an empty folder and fails unless it holds
# exactly FILES (below its top folder) and its fcdb.exe, run from there with
# nothing of the build beside it, converts SAMPLE to the CSV that the Linux
# fcdb writes (when there is no Linux fcdb: converts it at all). Beside the
# programs FILES names the .zip holds the text for people on Windows, each
# with CRLF line ends: README.txt (in place of the repository's README.md),
# LICENSE.txt and THIRD-PARTY-NOTICES.txt.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" windows "${WINDOWS}")
string(REPLACE "|" ";" expected "${FILES}")
set(texts README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")

execute_process(COMMAND "${CPACK}" -G ZIP --config "${CONFIG}" -B "${WORK}/package"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
file(WRITE "${WORK}/cpack.log" "${out}")
file(GLOB zip "${WORK}/package/*.zip")
list(LENGTH zip zips)
if(NOT rc EQUAL 0 OR NOT zips EQUAL 1)
  message(FATAL_ERROR "cpack made no .zip (status ${rc}):\n${out}")
endif()
file(SIZE "${zip}" size)
message(STATUS "${zip}: ${size} bytes")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}" WORKING_DIRECTORY "${WORK}/unpacked" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()

get_filename_component(top "${zip}" NAME_WLE)
set(top "${WORK}/unpacked/${top}")
file(GLOB_RECURSE held RELATIVE "${top}" "${WORK}/unpacked/*")
list(SORT held)
list(SORT expected)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "${zip} holds\n  ${held}\nnot\n  ${expected}")
endif()

foreach(text IN LISTS texts)
  file(READ "${top}/${text}" content HEX)   # its bytes as "61 0d 0a ": every match below is a whole byte
  string(REGEX REPLACE "(..)" "\\1 " content "${content}")
  string(REPLACE "0d 0a " "" bare "${content}")
  string(FIND "${bare}" "0a " lone_lf)
  if(bare STREQUAL content OR NOT lone_lf EQUAL -1)
    message(FATAL_ERROR "${text} of the zip is empty or has a line end that is not CRLF")
  endif()
endforeach()

# SAMPLE is a path from the root of the drive (Wine's Z: is /).
execute_process(COMMAND ${windows} "${top}/bin/fcdb.exe" export -f csv "${SAMPLE}"
  OUTPUT_VARIABLE csv ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR csv STREQUAL "")
  message(FATAL_ERROR "fcdb.exe of the zip: status ${rc}: ${err}")
endif()
if(EXISTS "${FCDB}")
  execute_process(COMMAND "${FCDB}" export -f csv "${SAMPLE}" OUTPUT_VARIABLE reference)
  if(NOT csv STREQUAL reference)
    message(FATAL_ERROR "fcdb.exe of the zip wrote\n${csv}\nthe Linux fcdb\n${reference}")
  endif()
endif()
string(REGEX MATCH "^[^\r\n]*" header "${csv}")
message(STATUS "fcdb.exe of the zip: ${header}")
