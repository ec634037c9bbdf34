# Writes the manual page of fcdb with help2man: the top-level help, then a
# section with the help of each command, the exit statuses and the examples
# of EXAMPLES (an include file of help2man's). The version line is fcdb's
# own alone: the rest of `fcdb --version` names the build machine's filter.
#   cmake -DFCDB=... -DHELP2MAN=... -DINCLUDE=fcdb.h2m -DEXAMPLES=examples.h2m -DOUT=fcdb.1 -P ManPage.cmake
set(text "[COMMANDS]\n")
foreach(command export info completion)
  execute_process(COMMAND ${FCDB} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fcdb ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" help "${help}")
  string(APPEND text ".SS \"fcdb ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[EXIT STATUS]\n0 when every file was converted (warnings may have been printed); 1 when at least one file could not be converted, or the filter could not be loaded; 2 for bad usage.\n")
file(WRITE ${INCLUDE} "${text}")
execute_process(COMMAND ${FCDB} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
string(REGEX MATCH "^[^\n]*" version "${version}")   # "fcdb 0.1.0"
if(NOT rc EQUAL 0 OR NOT version MATCHES "^fcdb [0-9]")
  message(FATAL_ERROR "fcdb --version failed")
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string "${version}"
    --include ${INCLUDE} --include ${EXAMPLES}
    --name "convert First Choice database files" --output ${OUT} ${FCDB}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
