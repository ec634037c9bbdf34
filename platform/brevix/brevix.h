// brevix: the host's utility library, as far as the filter and our hosts use it.
// Stand-in of our own: a process-wide table of global options.
#ifndef BREVIX_H
#define BREVIX_H
#include <stdint.h>

#if defined(_WIN32)
#  if defined(BREVIX_BUILDING)
#    define BREVIX_API __declspec(dllexport)
#  else
#    define BREVIX_API __declspec(dllimport)
#  endif
#else
#  define BREVIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Asks for a global option. An option never set answers non-zero and writes
// nothing. A set option copies min(stored size, *answerSize) bytes to `answer`,
// stores that count in *answerSize and answers 0. `context` is not looked at.
BREVIX_API int32_t UTGetGlobalOption(int32_t option, void *answer, uint32_t *answerSize, void *context);

// Stores `size` bytes (at most 64) as the value of `option`; a later set
// replaces it. Answers 0 when stored, non-zero when the value is too large.
BREVIX_API int32_t UTSetGlobalOption(int32_t option, const void *value, uint32_t size);

// Forgets every option.
BREVIX_API void UTClearGlobalOptions(void);

#ifdef __cplusplus
}
#endif
#endif
