# The host core never prints: every word for a person goes out as an event.
# Fails when a source under host/ writes to the standard streams itself, or
# reads standard input.
file(GLOB_RECURSE sources "${HOST_DIR}/*.cpp" "${HOST_DIR}/*.h")
list(FILTER sources EXCLUDE REGEX "/codepages/make_tables\\.cpp$")   # a build tool, not the core
set(found "")
foreach(source IN LISTS sources)
  # stdin: the caller's standard input comes with the request (not <cstdint>).
  file(STRINGS "${source}" lines REGEX "fprintf|std::cerr|std::cout|stderr|stdout|stdin([^t]|$)|puts\\(")
  foreach(line IN LISTS lines)
    string(APPEND found "${source}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the host core prints:\n${found}")
endif()
