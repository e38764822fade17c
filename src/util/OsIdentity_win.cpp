#include "util/OsIdentity.h"

// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#include <vector>

namespace os {

// The A calls answer in the system's ANSI code page (874 on Thai Windows), which is what
// Qt's local 8-bit conversion decodes on Windows.

std::optional<QString> computerName() {
    char buf[20] = {};
    DWORD size = sizeof buf;
    if (!GetComputerNameA(buf, &size)) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(buf, qsizetype(qstrnlen(buf, sizeof buf)));
}

std::optional<QString> loginName() {
    DWORD size = 0;
    GetUserNameA(nullptr, &size); // fails, giving the length with its terminating zero
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<char> buf(size + 1, '\0');
    if (!GetUserNameA(buf.data(), &size)) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(buf.data());
}

std::optional<QStringList> ownHostIPv4Addresses() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        return std::nullopt;
    }
    // Every start is matched by a cleanup, whichever way the lookup goes.
    struct Cleanup {
        ~Cleanup() { WSACleanup(); }
    } cleanup;
    char host[64] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return std::nullopt;
    }
    const hostent* entry = gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list) {
        return std::nullopt;
    }
    QStringList addresses;
    for (char** a = entry->h_addr_list; *a; ++a) {
        in_addr address;
        memcpy(&address, *a, sizeof address);
        if (const char* text = inet_ntoa(address)) {
            addresses << QString::fromLatin1(text);
        }
    }
    return addresses;
}

} // namespace os
