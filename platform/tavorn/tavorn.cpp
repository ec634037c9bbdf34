#include "tavorn.h"

#include <atomic>

namespace {
std::atomic<int32_t> useNewSboHandler{0};
}

extern "C" int32_t Win32VGetUseNewSBOHandler(void) { return useNewSboHandler.load(); }
extern "C" void Win32VSetUseNewSBOHandler(int32_t use) { useNewSboHandler.store(use); }
