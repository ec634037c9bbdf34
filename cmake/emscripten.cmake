# WebAssembly (wasm32) with Debian's emscripten: its own CMake platform file,
# plus what the Debian package needs on this system.
#
# emcc runs JavaScript tools of its own under the Node on PATH, and those
# need modules (acorn) that Debian installs in /usr/share/nodejs, a folder
# Node does not search by itself: every compile and link here runs with
# NODE_PATH set, and so does the configure.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

set(FCDB_NODE_PATH /usr/share/nodejs CACHE PATH "Where Debian's emscripten finds the Node modules it needs")
set(ENV{NODE_PATH} ${FCDB_NODE_PATH})
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${FCDB_NODE_PATH})
  set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${FCDB_NODE_PATH})
endforeach()
