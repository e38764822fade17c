/* iconv for FreeXL over MultiByteToWideChar / WideCharToMultiByte, and its UTF-8 fopen. */
#include "iconv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* A converter is the source code page; 1200 stands for UTF-16LE. */
enum { kUtf16Le = 1200 };

/* A handle from iconv_open points to one of these. It holds the Windows code page the input is
   read in, or kUtf16Le for input that is copied as UTF-16 without conversion. */
struct converter {
    UINT codePage;
};

/* The comparison ignores case, so "utf-8" and "Utf8" match as well as "UTF-8". */
static int same(const char* a, const char* b) {
    return _stricmp(a, b) == 0;
}

/* Only a UTF-8 target is accepted, and the source name picks the code page. For "CP874", strtoul
   reads the digits after "CP" and gives 874. A name that matches no branch leaves cp at 0 and
   fails with EINVAL. */
iconv_t iconv_open(const char* tocode, const char* fromcode) {
    UINT cp = 0;
    if (!tocode || !fromcode || !(same(tocode, "UTF-8") || same(tocode, "UTF8"))) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    if (same(fromcode, "UTF-16LE")) {
        cp = kUtf16Le;
    } else if (same(fromcode, "ASCII")) {
        cp = 20127;
    } else if (same(fromcode, "MacRoman")) {
        cp = 10000;
    } else if ((fromcode[0] == 'C' || fromcode[0] == 'c') &&
               (fromcode[1] == 'P' || fromcode[1] == 'p') && fromcode[2] >= '0' &&
               fromcode[2] <= '9') {
        cp = (UINT)strtoul(fromcode + 2, NULL, 10);
    }
    /* kUtf16Le skips the IsValidCodePage test because its input never goes through
       MultiByteToWideChar. Every other number must be a code page Windows accepts. */
    if (cp == 0 || (cp != kUtf16Le && !IsValidCodePage(cp))) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    struct converter* c = (struct converter*)malloc(sizeof *c);
    if (!c) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    c->codePage = cp;
    return c;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

/* Converts the whole input at once, as FreeXL calls it: on success every input byte is used;
 * on failure nothing moves and errno says why (EILSEQ, E2BIG). */
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf,
             size_t* outbytesleft) {
    const struct converter* c = (const struct converter*)cd;
    /* A null or empty input is the call iconv uses to reset shift state. No state is kept, so it
       reports success with nothing converted. */
    if (!inbuf || !*inbuf || !inbytesleft || *inbytesleft == 0) {
        return 0; /* no shift state to reset */
    }
    /* The cap keeps the byte count within int, the length type the Windows conversion calls take. */
    if (!c || !outbuf || !*outbuf || !outbytesleft || *inbytesleft > 0x3fffffff) {
        errno = EINVAL;
        return (size_t)-1;
    }
    const int inLen = (int)*inbytesleft;
    WCHAR* wide = NULL;
    int wideLen = 0;
    if (c->codePage == kUtf16Le) {
        /* UTF-16LE input must hold whole 16-bit units, so an odd count is refused before any copy.
           The memcpy relies on WCHAR being UTF-16LE, as on Windows. */
        if (inLen % 2 != 0) {
            errno = EINVAL;
            return (size_t)-1;
        }
        wideLen = inLen / 2;
        wide = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)wideLen);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        memcpy(wide, *inbuf, (size_t)inLen);
    } else {
        /* The first call only sizes the result. MB_ERR_INVALID_CHARS makes invalid bytes fail
           instead of being replaced. A code page that rejects the flag reports
           ERROR_INVALID_FLAGS, so the count is retried without it, and that code page then
           converts without checking. */
        DWORD flags = MB_ERR_INVALID_CHARS;
        wideLen = MultiByteToWideChar(c->codePage, flags, *inbuf, inLen, NULL, 0);
        if (wideLen == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            wideLen = MultiByteToWideChar(c->codePage, flags, *inbuf, inLen, NULL, 0);
        }
        if (wideLen <= 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        wide = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)wideLen);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        MultiByteToWideChar(c->codePage, flags, *inbuf, inLen, wide, wideLen);
    }
    /* WC_ERR_INVALID_CHARS makes a lone surrogate fail rather than be replaced in the UTF-8. */
    const int outLen = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wideLen, NULL, 0,
                                           NULL, NULL);
    if (outLen <= 0) {
        free(wide);
        errno = EILSEQ; /* an unpaired surrogate */
        return (size_t)-1;
    }
    /* The whole output must fit. When it does not, nothing is written and the four pointers stay
       as they were. Example: three Thai characters in CP874 are 3 bytes in and 9 bytes of UTF-8
       out, so an 8-byte buffer gets E2BIG. */
    if ((size_t)outLen > *outbytesleft) {
        free(wide);
        errno = E2BIG;
        return (size_t)-1;
    }
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, wideLen, *outbuf, outLen, NULL,
                        NULL);
    free(wide);
    *inbuf += inLen;
    *inbytesleft = 0;
    *outbuf += outLen;
    *outbytesleft -= (size_t)outLen;
    return 0;
}

/* Gives the ANSI code page in the "CPnnn" form iconv_open accepts, e.g. "CP874". The static buffer
   is rewritten on each call and shared by every caller. */
const char* locale_charset(void) {
    static char name[16];
    snprintf(name, sizeof name, "CP%u", GetACP());
    return name;
}

/* The length -1 includes the terminator in the result. The returned string is malloc'd and the
   caller frees it. It is NULL for invalid UTF-8 or a failed allocation. */
static WCHAR* widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, NULL, 0);
    if (n <= 0) {
        return NULL;
    }
    WCHAR* w = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)n);
    if (w) {
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w, n);
    }
    return w;
}

#undef fopen
/* If either the path or the mode cannot be widened, no file is opened and errno is EINVAL. Both
   are freed either way, and free does nothing with a NULL. */
FILE* ordertool_fopen_utf8(const char* path, const char* mode) {
    WCHAR* wpath = widen(path);
    WCHAR* wmode = widen(mode);
    FILE* f = NULL;
    if (wpath && wmode) {
        f = _wfopen(wpath, wmode);
    } else {
        errno = EINVAL;
    }
    free(wpath);
    free(wmode);
    return f;
}
