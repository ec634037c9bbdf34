# What the tests take from the build machine, for a cross-build.
#
# GoogleTest: none is installed for the target, so it is built here from
# Debian's sources (package googletest), and find_package(GTest) then finds
# these targets (GTest::gtest, GTest::gtest_main, GTest::gmock,
# GTest::gmock_main) as it finds the installed ones natively.
#
# Header-only libraries (nlohmann/json.hpp): Debian's, through a prefix of
# the build tree that holds them alone (fcdb_use_header_only), its include
# folder seen by every test.
set(FCDB_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross-builds")
if(NOT EXISTS ${FCDB_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${FCDB_GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${FCDB_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Not our code: its warnings are not ours to fix.
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

set(_fcdb_cross_config ${PROJECT_BINARY_DIR}/cross-config)
file(WRITE ${_fcdb_cross_config}/GTest/GTestConfig.cmake
  "# Written by cmake/CrossTesting.cmake: GoogleTest is part of this build.\n"
  "if(NOT TARGET GTest::gtest)\n"
  "  set(GTest_FOUND FALSE)\n"
  "  set(GTest_NOT_FOUND_MESSAGE \"GoogleTest targets of this build are missing\")\n"
  "endif()\n")
set(GTest_DIR ${_fcdb_cross_config}/GTest CACHE PATH "GoogleTest of this cross-build" FORCE)

include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)
fcdb_use_header_only(nlohmann_json nlohmann)
include_directories(SYSTEM ${PROJECT_BINARY_DIR}/header-only/include)
