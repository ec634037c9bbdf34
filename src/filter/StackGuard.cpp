#include "filter/StackGuard.h"
#include "filter/Platform.h"

namespace fcdb {

[[noreturn]] void stackOverrunDetected() {
    if (Win32VGetUseNewSBOHandler() != 0) {
        RaiseException(STATUS_STACK_BUFFER_OVERRUN, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    // The standard fail-fast report: end the process at once.
    __builtin_trap();
}

} // namespace fcdb

#if !defined(_WIN32)
// The compiler's stack protector calls this when a guard is damaged. Defined
// in the filter (and kept local to it by the export list), so that the
// failure goes through the host's question above instead of the C library's.
extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void __stack_chk_fail(void) {
    fcdb::stackOverrunDetected();
}
#endif
