// tavorn: the host's core library, as far as the filter uses it. Stand-in of our own.
#ifndef TAVORN_H
#define TAVORN_H
#include <stdint.h>

#if defined(_WIN32)
#  if defined(TAVORN_BUILDING)
#    define TAVORN_API __declspec(dllexport)
#  else
#    define TAVORN_API __declspec(dllimport)
#  endif
#else
#  define TAVORN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Asked by the filter when a stack-overrun check fails: non-zero means "raise
// the non-continuable exception 0xC0000409 for the host to catch", zero means
// "fail fast". 0 until a host sets it.
TAVORN_API int32_t Win32VGetUseNewSBOHandler(void);
TAVORN_API void Win32VSetUseNewSBOHandler(int32_t use);

#ifdef __cplusplus
}
#endif
#endif
