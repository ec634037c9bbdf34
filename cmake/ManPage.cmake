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
string(APPEND text "[EXAMPLES]\n.nf\n"
  "fcdb export -f table CUST.FOL                      # an aligned table; keys never cut\n"
  "cat CUST.FOL | fcdb export -f xlsx - > cust.xlsx   # standard input in, any format out\n"
  "fcdb export -d ';' --excel -o cust.csv CUST.FOL    # semicolon CSV for spreadsheets\n"
  "fcdb export -d tab --no-header CUST.FOL            # data lines only\n"
  "fcdb export -c Name,3 --skip 10 --limit 5 CUST.FOL # two columns, records 11 to 15\n"
  "fcdb export -f table --no-cut CUST.FOL             # every value whole\n"
  "fcdb export -f table --width 12 CUST.FOL           # columns 12 wide\n"
  "fcdb export -f sqlite --append -o shop.sqlite CUST.FOL          # add a table, in one transaction\n"
  "fcdb export -f sqlite --append --replace-table --table customers -o shop.sqlite CUST.FOL\n"
  "fcdb export -f sql CUST.FOL | sqlite3 shop.db      # SQL text\n"
  "fcdb export -q -o out/ data/*.FOL                  # a batch without its summary line\n"
  "source <(fcdb completion bash)                     # shell completion\n"
  ".fi\n")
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
