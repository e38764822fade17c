/* What FreeXL's configure would find with MinGW-w64. */
#define HAVE_ICONV_H 1
#define HAVE_MATH_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define PACKAGE "freexl"
#define PACKAGE_NAME "FreeXL"
#define PACKAGE_VERSION "1.0.6"
#define VERSION "1.0.6"
