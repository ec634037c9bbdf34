# The Windows install tree and its .zip (`cpack` in the build tree):
#
#   fcdb-<version>-win64/bin/fcdb.exe         the command line (installed by cli/)
#   fcdb-<version>-win64/bin/fcdbfilter.dll   the filter
#   fcdb-<version>-win64/bin/brevix.dll       the host libraries the filter and fcdb need
#   fcdb-<version>-win64/bin/tavorn.dll
#   fcdb-<version>-win64/README.md
#
# Windows finds a program's DLLs in the program's own folder, and fcdb looks
# for the filter there first, so the DLLs go beside fcdb.exe. The C and C++
# runtimes are linked in: nothing else is needed. The DLLs' import libraries
# are for building against the filter, not for running it: left out.
install(TARGETS fcdbfilter brevix tavorn
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_PACKAGE_NAME fcdb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME fcdb-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)   # the build's debug information stays in the build tree
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
