# What `cmake --install` puts where, and the Debian package CPack makes of it:
#   bin/fcdb                       the command line (RUNPATH $ORIGIN/../lib/fcdb)
#   lib/fcdb/libfcdbfilter.so      the filter, and beside it the libraries it
#   lib/fcdb/lib{brevix,tavorn,winheap}.so  needs (found through its RUNPATH $ORIGIN):
#                                  private libraries, without a SONAME, out of
#                                  the dynamic linker's own search path
#   include/fcdbfilter.h           the public C header
#   lib/cmake/fcdbfilter/          find_package(fcdbfilter): fcdbfilter::fcdbfilter
#   lib/pkgconfig/fcdbfilter.pc    pkg-config fcdbfilter
#   share/man/man1/fcdb.1.gz       the manual page, made from fcdb's own help
#   share/doc/fcdb/copyright       the licences (machine-readable), and the
#   share/doc/fcdb/changelog.Debian.gz  package's changelog
# fcdb looks for the filter beside itself, in ../lib/fcdb and in ../lib, so
# the tree works wherever it is installed or unpacked.
include(CMakePackageConfigHelpers)

set(FCDB_INSTALL_LIBDIR lib)
set(FCDB_INSTALL_FILTERDIR ${FCDB_INSTALL_LIBDIR}/fcdb)   # the private libraries
set(FCDB_INSTALL_INCLUDEDIR include)
set(FCDB_INSTALL_CMAKEDIR ${FCDB_INSTALL_LIBDIR}/cmake/fcdbfilter)
set(FCDB_INSTALL_DOCDIR share/doc/fcdb)

install(TARGETS fcdbfilter brevix tavorn winheap EXPORT fcdbfilterTargets
  LIBRARY DESTINATION ${FCDB_INSTALL_FILTERDIR}
  INCLUDES DESTINATION ${FCDB_INSTALL_INCLUDEDIR})
if(TARGET fcdb)
  # Installed, the libraries are in lib/fcdb; in the build tree (which has
  # the installed RUNPATH from the start), beside fcdb.
  set_target_properties(fcdb PROPERTIES INSTALL_RPATH "$ORIGIN/../${FCDB_INSTALL_FILTERDIR};$ORIGIN")
endif()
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
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/fcdb.1 ${PROJECT_BINARY_DIR}/fcdb.1.gz
    COMMAND ${CMAKE_COMMAND} -DFCDB=$<TARGET_FILE:fcdb> -DHELP2MAN=${HELP2MAN}
      -DINCLUDE=${PROJECT_BINARY_DIR}/fcdb.h2m -DEXAMPLES=${PROJECT_SOURCE_DIR}/packaging/man/examples.h2m
      -DOUT=${PROJECT_BINARY_DIR}/fcdb.1 -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
    COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/fcdb.1
    DEPENDS fcdb fcdbfilter ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake ${PROJECT_SOURCE_DIR}/packaging/man/examples.h2m
    COMMENT "Writing the manual page fcdb.1")
  add_custom_target(manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/fcdb.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/fcdb.1.gz DESTINATION share/man/man1)
endif()

# The bash completion, from fcdb's own options (fcdb completion bash), where
# bash-completion looks for it.
if(TARGET fcdb AND NOT CMAKE_CROSSCOMPILING)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/fcdb.bash-completion
    COMMAND fcdb completion bash > ${PROJECT_BINARY_DIR}/fcdb.bash-completion
    DEPENDS fcdb fcdbfilter
    COMMENT "Writing the bash completion of fcdb")
  add_custom_target(bash-completion ALL DEPENDS ${PROJECT_BINARY_DIR}/fcdb.bash-completion)
  install(FILES ${PROJECT_BINARY_DIR}/fcdb.bash-completion DESTINATION share/bash-completion/completions
          RENAME fcdb)
endif()

# The package's copyright (DEP-5, with the MIT text of LICENSE) and its
# changelog, both for /usr/share/doc/fcdb: for the tree with fcdb (not in
# a build of the Python package, whose source archive holds neither).
set(FCDB_MAINTAINER "fcdb developers <fcdb@users.noreply.github.com>")
set(FCDB_DEB_RELEASE 1)
if(TARGET fcdb)
  set(FCDB_DEB_VERSION ${PROJECT_VERSION}-${FCDB_DEB_RELEASE})
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence "${licence}")   # the text after the copyright line
  string(STRIP "${licence}" licence)
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " FCDB_EXPAT_TEXT " ${licence}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/copyright.in ${PROJECT_BINARY_DIR}/deb/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
    COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/deb/changelog.Debian
    DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian
    COMMENT "Compressing the package's changelog")
  add_custom_target(deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)
  install(FILES ${PROJECT_BINARY_DIR}/deb/copyright ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
    DESTINATION ${FCDB_INSTALL_DOCDIR})
endif()

# cpack -G DEB: fcdb on PATH, everything under /usr.
set(CPACK_PACKAGE_NAME fcdb)
set(CPACK_PACKAGE_VENDOR "fcdb")
set(CPACK_PACKAGE_CONTACT "${FCDB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FCDB_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Converts First Choice database files (.FOL, of a DOS database program
of the 1990s) to CSV, TSV, JSON Lines, SQLite, XLSX or an aligned text
table. It holds the import filter that fcdb loads, libfcdbfilter.so
(private, in /usr/lib/fcdb), with its C header, CMake package and
pkg-config file, for document engines that load the filter too.")
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebPostBuild.cmake)   # no ldconfig scripts
include(CPack)
