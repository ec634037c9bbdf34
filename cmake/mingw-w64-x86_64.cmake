# Cross-build for 64-bit Windows with Debian's MinGW-w64 compilers.
#
# The -posix compilers are the ones with std::thread, std::mutex and
# std::condition_variable (GoogleTest needs them); the C and C++ runtimes and
# winpthread are linked statically, so every DLL and executable needs only
# system DLLs and the DLLs of this project beside it.
#
# Programs built here run on this machine under Wine, through wine-run.sh
# (CMAKE_CROSSCOMPILING_EMULATOR): tests, test discovery, and the tools.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FCDB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FCDB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FCDB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${FCDB_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${FCDB_MINGW_TRIPLET}-objdump)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FCDB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine with its own prefix inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix"
    CACHE STRING "Runs the Windows programs of this build under Wine")
