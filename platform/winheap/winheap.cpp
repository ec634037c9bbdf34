#include "winheap.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<uint64_t> allocCount{0};
std::atomic<uint64_t> freeCount{0};
std::atomic<uint64_t> failCountdown{0};   // 0 = no fault armed
int processHeap;                           // its address is the heap handle
} // namespace

extern "C" HANDLE GetProcessHeap(void) { return &processHeap; }

extern "C" void *HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap == nullptr) return nullptr;
    uint64_t armed = failCountdown.load();
    while (armed != 0) {
        if (failCountdown.compare_exchange_weak(armed, armed - 1)) {
            if (armed == 1) return nullptr;
            break;
        }
    }
    void *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) return nullptr;
    if (flags & HEAP_ZERO_MEMORY) std::memset(block, 0, bytes);
    allocCount.fetch_add(1);
    return block;
}

extern "C" BOOL HeapFree(HANDLE, DWORD, void *block) {
    if (block != nullptr) freeCount.fetch_add(1);
    std::free(block);
    return 1;
}

extern "C" void RaiseException(DWORD, DWORD, DWORD, const uintptr_t *) {
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
    std::_Exit(134);
}

extern "C" uint64_t WinHeapAllocCount(void) { return allocCount.load(); }
extern "C" uint64_t WinHeapFreeCount(void) { return freeCount.load(); }
extern "C" void WinHeapFailNth(uint64_t n) { failCountdown.store(n); }
