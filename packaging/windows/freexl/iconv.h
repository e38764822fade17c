/* The part of iconv FreeXL uses, served by Windows code-page conversion (iconv_win.c).
 * Only conversions to UTF-8 are offered: from a code page "CPnnn", "ASCII", "MacRoman" or
 * "UTF-16LE". */
#ifndef ORDERTOOL_ICONV_SHIM_H
#define ORDERTOOL_ICONV_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf,
             size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
