#include "filter/StackGuard.h"
#include "filter/Platform.h"

#include <cstdint>

namespace fcdb {

[[noreturn]] void stackOverrunDetected() {
    if (Win32VGetUseNewSBOHandler() != 0) {
        RaiseException(STATUS_STACK_BUFFER_OVERRUN, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    // The standard fail-fast report: end the process at once.
#if defined(_WIN32)
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): the system ends the
    // process with 0xC0000409 and no handler of the host gets to run.
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    __builtin_unreachable();
#else
    __builtin_trap();
#endif
}

} // namespace fcdb

#if defined(__wasm__)
#  include <unistd.h>
// WebAssembly (the browser build) keeps the guard value in the global
// __stack_chk_guard too, which its C library does not define: ours, seeded
// before any guarded function runs from the system's random source (in a
// browser, its cryptographic one).
extern "C" {
uintptr_t __stack_chk_guard = 0x2b992ddfu;
}

namespace {
__attribute__((constructor, no_stack_protector)) void seedStackGuard() {
    uintptr_t seed = 0;
    if (getentropy(&seed, sizeof seed) == 0 && seed != 0) __stack_chk_guard = seed;
}
} // namespace
#endif

#if !defined(_WIN32)
// The compiler's stack protector calls this when a guard is damaged. Defined
// in the filter (and kept local to it by the export list), so that the
// failure goes through the host's question above instead of the C library's.
extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void __stack_chk_fail(void) {
    fcdb::stackOverrunDetected();
}
#else
// The same on Windows, where the guard value is ours too: MinGW keeps it in
// the global __stack_chk_guard, and libssp has both in one piece. It is
// seeded when the DLL loads, before any guarded function runs, from values
// that differ from process to process and from run to run.
extern "C" {
uintptr_t __stack_chk_guard = 0x2b992ddfa232u;
[[noreturn]] void __stack_chk_fail(void) { fcdb::stackOverrunDetected(); }
}

namespace {
__attribute__((constructor, no_stack_protector)) void seedStackGuard() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t seed = static_cast<uint64_t>(counter.QuadPart);
    seed ^= (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    seed ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32;
    seed ^= GetCurrentThreadId();
    seed ^= reinterpret_cast<uintptr_t>(&counter);
    seed *= 0x9e3779b97f4a7c15u;   // spread every input bit over the word
    seed &= 0x0000ffffffffffffu;   // a zero top, as the system's own guards have
    if (seed != 0) __stack_chk_guard = seed;
}
} // namespace
#endif
