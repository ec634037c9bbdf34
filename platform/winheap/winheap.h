// The few Windows system calls the filter makes, for Linux: the process heap
// and RaiseException. A thin layer over the C heap, with two controls for
// tests: count the allocations, and make the n-th one fail.
// On Windows the filter uses the real functions from kernel32 instead.
#ifndef WINHEAP_H
#define WINHEAP_H
#include <stddef.h>
#include <stdint.h>

#define WINHEAP_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HANDLE;
typedef uint32_t DWORD;
typedef size_t SIZE_T;
typedef int BOOL;

#define HEAP_ZERO_MEMORY 0x00000008u
#define EXCEPTION_NONCONTINUABLE 0x1u
#define STATUS_STACK_BUFFER_OVERRUN 0xC0000409u

WINHEAP_API HANDLE GetProcessHeap(void);
// Like the Windows heap: a request of 0 bytes gives a valid, distinct block.
WINHEAP_API void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
WINHEAP_API BOOL HeapFree(HANDLE heap, DWORD flags, void *block);
// Linux has no structured exceptions: the process ends with SIGABRT, the
// signal that stands for "exception raised" on this platform. Never returns.
WINHEAP_API void RaiseException(DWORD code, DWORD flags, DWORD argc, const uintptr_t *argv);

// Test controls. Counters are process-wide and thread-safe.
// Number of successful HeapAlloc calls since the process started.
WINHEAP_API uint64_t WinHeapAllocCount(void);
// Number of HeapFree calls with a block (not null) since the process started.
WINHEAP_API uint64_t WinHeapFreeCount(void);
// From now on, the n-th HeapAlloc call fails (returns null); 0 turns it off.
WINHEAP_API void WinHeapFailNth(uint64_t n);

#ifdef __cplusplus
}
#endif
#endif
