# Writes the manual page of fcdb with help2man: the top-level help, then a
# section with the help of each command.
#   cmake -DFCDB=... -DHELP2MAN=... -DINCLUDE=fcdb.h2m -DOUT=fcdb.1 -P ManPage.cmake
set(text "[COMMANDS]\n")
foreach(command export info)
  execute_process(COMMAND ${FCDB} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fcdb ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" help "${help}")
  string(APPEND text ".SS \"fcdb ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[EXIT STATUS]\n0 when every file was converted (warnings may have been printed); 1 when at least one file could not be converted, or the filter could not be loaded; 2 for bad usage.\n")
file(WRITE ${INCLUDE} "${text}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --include ${INCLUDE}
    --name "convert First Choice database files" --output ${OUT} ${FCDB}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
