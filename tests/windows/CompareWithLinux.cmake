# cmake -DWINDOWS=<command|...> -DFCDB=<fcdb> -DSQLITE3=<sqlite3> -DREAD_XLSX=<command|...>
#       -DINPUTS=<file or folder|...> -DWORK=<folder> -P CompareWithLinux.cmake
#
# Runs fcdb.exe (the WINDOWS command, under Wine) and the Linux fcdb with the
# same arguments, each in a folder of its own (WORK/windows, WORK/linux), and
# fails unless both write the same standard output, the same standard error,
# the same files (SQLite files compared by `sqlite3 .dump`, XLSX files by
# what READ_XLSX reads in them: a workbook holds the time it was made) and end with the
# same exit status. The inputs (a folder stands for the .FOL files in it)
# are named by the same relative paths on both sides, so that even messages
# naming a file must be the same. Prints "SKIPPED:" when there is no Linux
# fcdb to compare with (the test is then reported as skipped).
#
# Then fcdb.exe alone is given Windows paths (a drive letter, backslashes)
# and its output is compared with what both wrote from relative paths.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" windows "${WINDOWS}")
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPLACE "|" ";" read_xlsx "${READ_XLSX}")
if(NOT EXISTS "${FCDB}")
  message("SKIPPED: no Linux fcdb to compare with at ${FCDB}")
  return()
endif()
if(NOT EXISTS "${SQLITE3}")
  message(FATAL_ERROR "sqlite3 not found (Debian package sqlite3), to compare the SQLite files")
endif()

file(REMOVE_RECURSE "${WORK}")
set(sides windows linux)
set(command_windows ${windows})
set(command_linux "${FCDB}")
foreach(side IN LISTS sides)
  file(MAKE_DIRECTORY "${WORK}/${side}")
  file(WRITE "${WORK}/${side}/not-a-database.FOL" "This is a letter, not a database.\n")
endforeach()

# The databases, by their paths relative to either side's folder (the same
# for both: the two folders are side by side), and one under a name that is
# not ASCII.
set(files "")
foreach(in IN LISTS inputs)
  if(IS_DIRECTORY "${in}")
    file(GLOB found "${in}/*.FOL" "${in}/*.fol")
  elseif(EXISTS "${in}")
    set(found "${in}")
  else()
    continue()
  endif()
  foreach(f IN LISTS found)
    file(RELATIVE_PATH rel "${WORK}/linux" "${f}")
    list(APPEND files "${rel}")
  endforeach()
endforeach()
list(GET files 0 first)
foreach(side IN LISTS sides)
  file(COPY_FILE "${WORK}/${side}/${first}" "${WORK}/${side}/Kündenliste-Ærø.FOL")
endforeach()
list(APPEND files "Kündenliste-Ærø.FOL")
list(LENGTH files count)
message(STATUS "${count} databases: ${files}")

set(failures "")
set(runs 0)

# compare(LABEL ARGS...): one run on each side, compared.
function(compare label)
  foreach(side IN LISTS sides)
    execute_process(COMMAND ${command_${side}} ${ARGN}
      WORKING_DIRECTORY "${WORK}/${side}"
      OUTPUT_FILE "${WORK}/${label}.${side}.out" ERROR_FILE "${WORK}/${label}.${side}.err"
      RESULT_VARIABLE status_${side})
  endforeach()
  math(EXPR n "${runs} + 1")
  set(runs ${n} PARENT_SCOPE)
  set(problems "")
  if(NOT status_windows STREQUAL status_linux)
    string(APPEND problems " exit status ${status_windows} against ${status_linux};")
  endif()
  # A batch's summary line tells its time, which is the run's own.
  foreach(side windows linux)
    file(READ "${WORK}/${label}.${side}.err" said)
    string(REGEX REPLACE ", in [0-9.]+ s\n" ", in (the time) s\n" said "${said}")
    file(WRITE "${WORK}/${label}.${side}.err" "${said}")
  endforeach()
  foreach(stream out err)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
      "${WORK}/${label}.windows.${stream}" "${WORK}/${label}.linux.${stream}" RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      string(APPEND problems " std${stream} differs (${WORK}/${label}.windows.${stream} and .linux.${stream});")
    endif()
  endforeach()
  if(problems)
    set(failures "${failures}  ${label} (${ARGN}):${problems}\n" PARENT_SCOPE)
  endif()
endfunction()

# What a file says: its bytes, for SQLite its dump, for XLSX its cells.
function(content file var)
  if(file MATCHES "\\.sqlite$")
    execute_process(COMMAND "${SQLITE3}" "${file}" .dump OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(text "sqlite3 cannot read ${file}")
    endif()
  elseif(file MATCHES "\\.xlsx$")
    execute_process(COMMAND ${read_xlsx} "${file}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      set(text "the workbook ${file} cannot be read")
    endif()
  else()
    file(READ "${file}" text HEX)
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# compare_files(WINDOWS_FOLDER LINUX_FOLDER): the same files with the same content.
function(compare_files windows_folder linux_folder)
  file(GLOB_RECURSE on_windows RELATIVE "${windows_folder}" "${windows_folder}/*")
  file(GLOB_RECURSE on_linux RELATIVE "${linux_folder}" "${linux_folder}/*")
  if(NOT on_windows STREQUAL on_linux)
    set(failures "${failures}  ${windows_folder} holds ${on_windows}, ${linux_folder} holds ${on_linux}\n" PARENT_SCOPE)
    return()
  endif()
  foreach(f IN LISTS on_linux)
    content("${windows_folder}/${f}" a)
    content("${linux_folder}/${f}" b)
    if(NOT a STREQUAL b)
      string(APPEND failures "  ${f}: differs in ${windows_folder} and ${linux_folder}\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
  list(LENGTH on_linux n)
  message(STATUS "${n} files the same in ${windows_folder} and ${linux_folder}")
endfunction()

# Every text format on standard output, and the bytes as they are.
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)   # each one's own
  foreach(format csv tsv jsonl table)
    compare(${format}-${name} export -f ${format} "${f}")
  endforeach()
  compare(raw-${name} export -f csv --encoding raw "${f}")
endforeach()

# Every format as a batch into a folder whose name is not ASCII.
set(out "Ausgabe-Zürich-日本")
foreach(format csv tsv jsonl table sqlite xlsx)
  compare(batch-${format} export -f ${format} -o "${out}/${format}/" ${files})
endforeach()
compare(one-sqlite export -f sqlite -o "${out}/one.sqlite" ${files})
compare(one-xlsx export -f xlsx -o "${out}/one.xlsx" ${files})
compare_files("${WORK}/windows/${out}" "${WORK}/linux/${out}")

compare(info info ${files})
compare(info-json info --json ${files})

# Files that cannot be converted, alone and in a batch; bad usage.
compare(refused export not-a-database.FOL)
compare(missing export no-such-file.FOL)
compare(info-errors info --json not-a-database.FOL no-such-file.FOL "${first}")
compare(batch-errors export -f csv -o mixed/ not-a-database.FOL "${first}" no-such-file.FOL)
compare_files("${WORK}/windows/mixed" "${WORK}/linux/mixed")
compare(usage-nothing)
compare(usage-format export -f xml "${first}")
compare(usage-no-file export -f csv)
compare(usage-sqlite export -f sqlite "${first}")
compare(usage-raw-json info --json --encoding raw "${first}")

# Windows paths: a drive letter (Wine's Z: is the root) and backslashes.
string(REPLACE "/" "\\" drive "Z:${WORK}/windows/drive/")
get_filename_component(absolute "${WORK}/linux/${first}" ABSOLUTE)
string(REPLACE "/" "\\" input "Z:${absolute}")
execute_process(COMMAND ${windows} export -f csv -o "${drive}" "${input}"
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status ERROR_VARIABLE err)
math(EXPR runs "${runs} + 1")
get_filename_component(stem "${first}" NAME_WE)
if(NOT status EQUAL 0)
  string(APPEND failures "  ${input} into ${drive}: status ${status}: ${err}\n")
else()
  content("${WORK}/windows/drive/${stem}.csv" a)
  content("${WORK}/linux/${out}/csv/${stem}.csv" b)
  if(NOT a STREQUAL b)
    string(APPEND failures "  ${input} into ${drive}: differs from ${WORK}/linux/${out}/csv/${stem}.csv\n")
  endif()
endif()

message(STATUS "${runs} runs of fcdb.exe")
if(failures)
  message(FATAL_ERROR "fcdb.exe against the Linux fcdb:\n${failures}")
endif()
