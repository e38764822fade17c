/* FreeXL includes this beside iconv.h on Windows; it calls nothing from it. */
#ifndef ORDERTOOL_LOCALCHARSET_SHIM_H
#define ORDERTOOL_LOCALCHARSET_SHIM_H
const char* locale_charset(void);
#endif
