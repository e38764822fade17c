/* Forced into FreeXL's build for Windows (-include): the file name the program passes is
 * UTF-8, as on Linux, and is opened through the wide-character call so that Thai names work
 * whatever the system's ANSI code page is. */
#ifndef ORDERTOOL_FREEXL_WIN_COMPAT_H
#define ORDERTOOL_FREEXL_WIN_COMPAT_H
#include <stdio.h>
FILE* ordertool_fopen_utf8(const char* path, const char* mode);
#define fopen ordertool_fopen_utf8
#endif
