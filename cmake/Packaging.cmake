# What `cmake --install` puts where, and the Debian package CPack makes of it:
#   bin/fcdb                       the command line
#   lib/libfcdbfilter.so           the filter, and beside it the libraries it
#   lib/lib{brevix,tavorn,winheap}.so  needs (found through its RUNPATH $ORIGIN)
#   include/fcdbfilter.h           the public C header
#   lib/cmake/fcdbfilter/          find_package(fcdbfilter): fcdbfilter::fcdbfilter
#   lib/pkgconfig/fcdbfilter.pc    pkg-config fcdbfilter
#   share/man/man1/fcdb.1          the manual page, made from fcdb's own help
# fcdb looks for the filter beside itself and in ../lib, so the tree works
# wherever it is installed or unpacked.
include(CMakePackageConfigHelpers)

set(FCDB_INSTALL_LIBDIR lib)
set(FCDB_INSTALL_INCLUDEDIR include)
set(FCDB_INSTALL_CMAKEDIR ${FCDB_INSTALL_LIBDIR}/cmake/fcdbfilter)

install(TARGETS fcdbfilter brevix tavorn winheap EXPORT fcdbfilterTargets
  LIBRARY DESTINATION ${FCDB_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${FCDB_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/fcdbfilter.h DESTINATION ${FCDB_INSTALL_INCLUDEDIR})

install(EXPORT fcdbfilterTargets NAMESPACE fcdbfilter:: DESTINATION ${FCDB_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/fcdbfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fcdbfilterConfig.cmake INSTALL_DESTINATION ${FCDB_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fcdbfilterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fcdbfilterConfig.cmake ${PROJECT_BINARY_DIR}/fcdbfilterConfigVersion.cmake
  DESTINATION ${FCDB_INSTALL_CMAKEDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/fcdbfilter.pc.in ${PROJECT_BINARY_DIR}/fcdbfilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fcdbfilter.pc DESTINATION ${FCDB_INSTALL_LIBDIR}/pkgconfig)

# The manual page, from `fcdb --help` and the help of each command.
find_program(HELP2MAN help2man)
if(TARGET fcdb AND HELP2MAN)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/fcdb.1
    COMMAND ${CMAKE_COMMAND} -DFCDB=$<TARGET_FILE:fcdb> -DHELP2MAN=${HELP2MAN}
      -DINCLUDE=${PROJECT_BINARY_DIR}/fcdb.h2m -DOUT=${PROJECT_BINARY_DIR}/fcdb.1
      -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
    DEPENDS fcdb fcdbfilter ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
    COMMENT "Writing the manual page fcdb.1")
  add_custom_target(manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/fcdb.1)
  install(FILES ${PROJECT_BINARY_DIR}/fcdb.1 DESTINATION share/man/man1)
endif()

# cpack -G DEB: fcdb on PATH, everything under /usr.
set(CPACK_PACKAGE_NAME fcdb)
set(CPACK_PACKAGE_VENDOR "fcdb")
set(CPACK_PACKAGE_CONTACT "fcdb developers <fcdb@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Converts First Choice database files (.FOL) to CSV, TSV, JSON Lines,
SQLite or a table, through an import filter that document engines can
load too (libfcdbfilter.so, its C header, CMake package and pkg-config file).")
set(CPACK_STRIP_FILES ON)
include(CPack)
