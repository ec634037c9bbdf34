# cmake -DWINDOWS=<command|...> -DSAMPLES=<folder> -DWORK=<folder> -P Wildcards.cmake
#
# fcdb.exe (the WINDOWS command, under Wine) expands * and ? in its file
# arguments, as Windows programs do, with names in several scripts: a batch
# of *.FOL, names picked by ?, a pattern in a folder whose name has a blank,
# and a pattern that matches nothing, which stays as typed and is refused as
# a missing file.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" windows "${WINDOWS}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/sub dir")
file(COPY_FILE "${SAMPLES}/contacts-v3.FOL" "${WORK}/Zoë.FOL")
file(COPY_FILE "${SAMPLES}/books-v3.FOL" "${WORK}/日本.FOL")
file(COPY_FILE "${SAMPLES}/contacts-v2.FOL" "${WORK}/plain.FOL")
file(COPY_FILE "${SAMPLES}/books-v3.FOL" "${WORK}/sub dir/Ærø.FOL")
file(WRITE "${WORK}/notes.txt" "not a database\n")

set(failures "")

# expand(FOLDER EXPECTED PATTERN...): export -o FOLDER\ PATTERN... succeeds
# and FOLDER then holds the EXPECTED outputs (a ;-list), nothing else.
function(expand folder expected)
  execute_process(COMMAND ${windows} export -o "${folder}\\" ${ARGN}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB made RELATIVE "${WORK}/${folder}" "${WORK}/${folder}/*")
  list(SORT made)
  list(SORT expected)
  if(NOT status EQUAL 0 OR NOT made STREQUAL expected)
    string(APPEND failures "  export -o ${folder}\\ ${ARGN}: status ${status}, wrote [${made}], "
      "expected [${expected}]: ${err}\n")
  endif()
  foreach(f IN LISTS made)
    file(SIZE "${WORK}/${folder}/${f}" size)
    if(size EQUAL 0)
      string(APPEND failures "  ${folder}/${f} is empty\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expand(all "Zoë.csv;日本.csv;plain.csv" *.FOL)
expand(picked "Zoë.csv;日本.csv" Zo?.FOL ??.FOL)
expand(folder "Ærø.csv" "sub dir\\*.fol")
expand(mixed "plain.csv;日本.csv" plain.FOL 日*)

# A pattern that names no file reaches fcdb as typed: a missing file. (To
# standard output: into a folder, the batch's first check of the folder
# would try to create "nothing*.csv", a name Windows refuses.)
execute_process(COMMAND ${windows} export nothing*.FOL
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^fcdb: nothing\\*\\.FOL: [^\n]+\n$" OR NOT out STREQUAL "")
  string(APPEND failures "  export nothing*.FOL: status ${status}, wanted 1 and a missing file: ${err}\n")
endif()

if(failures)
  message(FATAL_ERROR "fcdb.exe's wildcards:\n${failures}")
endif()
message(STATUS "fcdb.exe expanded * and ? in five runs")
