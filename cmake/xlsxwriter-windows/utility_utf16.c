/* libxlsxwriter's utility.c for MinGW-w64 with the UTF-16 file names it gives
 * other Windows compilers: the source hides its _WIN32 code from MinGW, whose
 * older releases lacked the wide calls it makes. Every system header it needs
 * is read first, then __MINGW32__ is hidden from the source alone. */
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <zlib.h>
#undef __MINGW32__
#include "utility.c"
