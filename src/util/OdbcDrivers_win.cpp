#include "util/OdbcDrivers.h"

#include <windows.h>
#include <odbcinst.h>
#include <vector>

namespace os {

QStringList installedOdbcDrivers() {
    // One name after another, each ended by a zero, the list by a second zero.
    std::vector<WCHAR> buf(16384, L'\0');
    WORD used = 0;
    if (!SQLGetInstalledDriversW(buf.data(), WORD(buf.size() - 1), &used)) {
        return {};
    }
    QStringList names;
    for (const WCHAR* p = buf.data(); *p && p < buf.data() + buf.size();) {
        const QString name = QString::fromWCharArray(p);
        names << name;
        p += name.size() + 1;
    }
    return names;
}

QString defaultSqlServerOdbcDriver() {
    return odbc::preferredSqlServerDriver(installedOdbcDrivers(), QStringLiteral("SQL Server"));
}

} // namespace os
