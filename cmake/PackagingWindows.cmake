# The Windows install tree and its .zip (`cpack` in the build tree):
#
#   fcdb-<version>-win64/bin/fcdb.exe             the command line (installed by cli/)
#   fcdb-<version>-win64/bin/fcdbfilter.dll       the filter
#   fcdb-<version>-win64/bin/brevix.dll           the host libraries the filter and fcdb need
#   fcdb-<version>-win64/bin/tavorn.dll
#   fcdb-<version>-win64/README.txt               what it is, examples, where the rest is
#   fcdb-<version>-win64/LICENSE.txt              fcdb's licence
#   fcdb-<version>-win64/THIRD-PARTY-NOTICES.txt  the licences of what the build links in
#
# Windows finds a program's DLLs in the program's own folder, and fcdb looks
# for the filter there first, so the DLLs go beside fcdb.exe. The C and C++
# runtimes are linked in: nothing else is needed. The DLLs' import libraries
# are for building against the filter, not for running it: left out.
install(TARGETS fcdbfilter brevix tavorn
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)

# Text for people on Windows: named .txt, with CRLF line ends, written from
# the repository's files when the build is configured.
function(fcdb_install_windows_text source name)
  configure_file(${source} ${PROJECT_BINARY_DIR}/windows-text/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/windows-text/${name} DESTINATION .)
endfunction()
fcdb_install_windows_text(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt README.txt)
fcdb_install_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
fcdb_install_windows_text(${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES THIRD-PARTY-NOTICES.txt)

set(CPACK_PACKAGE_NAME fcdb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME fcdb-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)   # the build's debug information stays in the build tree
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
