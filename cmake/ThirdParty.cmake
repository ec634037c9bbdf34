# Libraries that Debian builds only for Linux, built from their sources for
# the other targets (Windows, the browser). scripts/fetch-source.sh gets each
# source from Debian's source package, checked against cmake/third-party.txt.

# fcdb_fetch_source(NAME VAR): VAR is the unpacked source tree of NAME.
function(fcdb_fetch_source name var)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-source.sh ${name} ${PROJECT_BINARY_DIR}/third_party
    OUTPUT_VARIABLE dir RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot get the source of ${name} (scripts/fetch-source.sh ${name})")
  endif()
  set(${var} ${dir} PARENT_SCOPE)
endfunction()

# fcdb_add_sqlite(): the target SQLite::SQLite3, a static library of the
# SQLite amalgamation. The amalgamation is made from the source tree by its
# own build (configure, then `make sqlite3.c`, which needs tclsh) with the
# build machine's compiler, once per build tree.
function(fcdb_add_sqlite)
  if(TARGET SQLite::SQLite3)
    return()
  endif()
  fcdb_fetch_source(sqlite src)
  set(amalgamation ${PROJECT_BINARY_DIR}/third_party/sqlite-amalgamation)
  if(NOT EXISTS ${amalgamation}/sqlite3.c)
    file(MAKE_DIRECTORY ${amalgamation}/make)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CFLAGS --unset=LDFLAGS ${src}/configure
      WORKING_DIRECTORY ${amalgamation}/make OUTPUT_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      execute_process(COMMAND make sqlite3.c WORKING_DIRECTORY ${amalgamation}/make OUTPUT_QUIET RESULT_VARIABLE rc)
    endif()
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot make the SQLite amalgamation in ${amalgamation}/make (it needs tclsh)")
    endif()
    file(COPY ${amalgamation}/make/sqlite3.c ${amalgamation}/make/sqlite3.h DESTINATION ${amalgamation})
  endif()
  add_library(fcdb_sqlite3 STATIC ${amalgamation}/sqlite3.c)
  target_include_directories(fcdb_sqlite3 SYSTEM PUBLIC ${amalgamation})
  # The options of Debian's libsqlite3 (its `pragma compile_options`) that
  # decide the bytes of a file, so that a file written here is the one fcdb
  # on Linux writes: deleted and moved content overwritten with zeros (else
  # the free space of a page keeps old row text), the page size chosen the
  # same way (4096 bytes, or the file system's sector size up to 32768), and
  # as many parameters in a statement (the SQLite writer puts as many rows
  # in one INSERT as they allow).
  target_compile_definitions(fcdb_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
    SQLITE_SECURE_DELETE SQLITE_DEFAULT_PAGE_SIZE=4096 SQLITE_MAX_DEFAULT_PAGE_SIZE=32768
    SQLITE_MAX_VARIABLE_NUMBER=250000)
  target_compile_options(fcdb_sqlite3 PRIVATE -w)   # not our code
  set_target_properties(fcdb_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(SQLite::SQLite3 ALIAS fcdb_sqlite3)
endfunction()

# fcdb_add_xlsxwriter(): the target xlsxwriter::xlsxwriter, static libraries
# of libxlsxwriter and of the zlib it writes its ZIP container with, both
# from Debian's sources: libxlsxwriter with the minizip, tmpfileplus and MD5
# its source carries, without encryption.
function(fcdb_add_xlsxwriter)
  if(TARGET xlsxwriter::xlsxwriter)
    return()
  endif()
  fcdb_fetch_source(zlib zlib_src)
  set(zlib_files adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c inflate.c infback.c
      inftrees.c inffast.c trees.c uncompr.c zutil.c)
  list(TRANSFORM zlib_files PREPEND ${zlib_src}/)
  add_library(fcdb_zlib STATIC ${zlib_files})
  set_target_properties(fcdb_zlib PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(fcdb_zlib SYSTEM PUBLIC ${zlib_src})
  target_compile_options(fcdb_zlib PRIVATE -w)   # not our code

  fcdb_fetch_source(libxlsxwriter lxw_src)
  file(GLOB lxw_files ${lxw_src}/src/*.c)
  list(APPEND lxw_files ${lxw_src}/third_party/minizip/ioapi.c ${lxw_src}/third_party/minizip/zip.c
    ${lxw_src}/third_party/tmpfileplus/tmpfileplus.c ${lxw_src}/third_party/md5/md5.c)
  if(MINGW)
    # File names in any letters: the packager and the file opener as for
    # other Windows compilers (UTF-8 names opened through the UTF-16 calls).
    list(REMOVE_ITEM lxw_files ${lxw_src}/src/packager.c ${lxw_src}/src/utility.c)
    list(APPEND lxw_files ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/xlsxwriter-windows/packager_utf16.c
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/xlsxwriter-windows/utility_utf16.c ${lxw_src}/third_party/minizip/iowin32.c)
  endif()
  add_library(fcdb_xlsxwriter STATIC ${lxw_files})
  target_include_directories(fcdb_xlsxwriter SYSTEM PUBLIC ${lxw_src}/include)
  target_include_directories(fcdb_xlsxwriter PRIVATE ${lxw_src}/src ${lxw_src}/include/xlsxwriter/third_party)
  target_compile_definitions(fcdb_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT $<$<BOOL:${MINGW}>:USE_FILE32API>)
  target_compile_options(fcdb_xlsxwriter PRIVATE -w)
  target_link_libraries(fcdb_xlsxwriter PUBLIC fcdb_zlib)
  set_target_properties(fcdb_xlsxwriter PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(xlsxwriter::xlsxwriter ALIAS fcdb_xlsxwriter)
endfunction()

# fcdb_use_header_only(PACKAGE HEADERS...): Debian's header-only PACKAGE for a
# cross-build: its headers HEADERS (files or folders under /usr/include) and
# its CMake package (/usr/share/cmake/PACKAGE) are linked into a prefix of the
# build tree, and nothing else, so that the cross compiler never sees the
# rest of the build machine's /usr/include. find_package(PACKAGE) then reads
# the package's own files there (its version check, its imported target),
# which point the target at that prefix.
function(fcdb_use_header_only package)
  set(prefix ${PROJECT_BINARY_DIR}/header-only)
  if(NOT EXISTS /usr/share/cmake/${package})
    message(FATAL_ERROR "${package} not found in /usr/share/cmake (its Debian package is in scripts/packages.txt)")
  endif()
  file(MAKE_DIRECTORY ${prefix}/include ${prefix}/share/cmake)
  set(links /usr/share/cmake/${package} ${prefix}/share/cmake/${package})
  foreach(header IN LISTS ARGN)
    list(APPEND links /usr/include/${header} ${prefix}/include/${header})
  endforeach()
  while(links)
    list(POP_FRONT links from to)
    if(NOT EXISTS ${to})
      file(CREATE_LINK ${from} ${to} SYMBOLIC)
    endif()
  endwhile()
  set(${package}_DIR ${prefix}/share/cmake/${package} CACHE PATH "${package} of the build machine, headers only" FORCE)
endfunction()
