# cmake -DACTUAL=<command|...> -DFCDB=<fcdb> -DINPUTS=<file or folder|...>
#       -DWORK=<folder> -P CompareCsv.cmake
#
# Converts each input (a folder stands for the .FOL files in it) with the
# ACTUAL command and with `FCDB export -f csv --encoding raw`, and fails
# unless both write the same bytes and both succeed or both fail. Prints
# "SKIPPED:" when FCDB or every input is missing (the test is then reported
# as skipped).
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" actual "${ACTUAL}")
string(REPLACE "|" ";" inputs "${INPUTS}")
if(NOT EXISTS "${FCDB}")
  message("SKIPPED: no Linux fcdb to compare with at ${FCDB}")
  return()
endif()
set(reference "${FCDB};export;-f;csv;--encoding;raw")

set(files "")
foreach(in IN LISTS inputs)
  if(IS_DIRECTORY "${in}")
    file(GLOB found "${in}/*.FOL" "${in}/*.fol")
    list(APPEND files ${found})
  elseif(EXISTS "${in}")
    list(APPEND files "${in}")
  endif()
endforeach()
if(NOT files)
  message("SKIPPED: none of ${INPUTS} is there")
  return()
endif()

file(MAKE_DIRECTORY "${WORK}")
set(failures "")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  execute_process(COMMAND ${actual} "${f}" OUTPUT_FILE "${WORK}/${name}.actual.csv"
    ERROR_VARIABLE actualErr RESULT_VARIABLE actualRc)
  execute_process(COMMAND ${reference} "${f}" OUTPUT_FILE "${WORK}/${name}.reference.csv"
    ERROR_VARIABLE referenceErr RESULT_VARIABLE referenceRc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    "${WORK}/${name}.actual.csv" "${WORK}/${name}.reference.csv" RESULT_VARIABLE differ)
  set(actualOk FALSE)
  set(referenceOk FALSE)
  if(actualRc EQUAL 0)
    set(actualOk TRUE)
  endif()
  if(referenceRc EQUAL 0)
    set(referenceOk TRUE)
  endif()
  if(NOT differ EQUAL 0)
    string(APPEND failures "  ${name}: output differs: ${WORK}/${name}.actual.csv and .reference.csv\n")
  endif()
  if(NOT actualOk STREQUAL referenceOk)
    string(APPEND failures "  ${name}: status ${actualRc} (${actualErr}) against ${referenceRc} (${referenceErr})\n")
  endif()
  file(SIZE "${WORK}/${name}.actual.csv" size)
  message(STATUS "${name}: ${size} bytes, status ${actualRc}")
endforeach()
if(failures)
  message(FATAL_ERROR "${actual} against ${reference}:\n${failures}")
endif()
