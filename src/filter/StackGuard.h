// The stack-overrun check. The compiler's stack protector guards the
// functions that keep buffers on the stack (VwLocalUp, VwStreamSection); when
// a guard is found damaged, the host's core library decides what happens:
// raise the non-continuable exception 0xC0000409 for the host to catch, or
// fail fast.
#ifndef FCDB_FILTER_STACKGUARD_H
#define FCDB_FILTER_STACKGUARD_H

namespace fcdb {

// Called when a stack guard is found damaged. Never returns.
[[noreturn]] void stackOverrunDetected();

// A stack buffer of its own, so that the compiler's strong stack protector
// guards every function that declares one, whatever else it holds.
struct StackGuard {
    volatile char canaryRoom[8] = {};
};

} // namespace fcdb

#endif
