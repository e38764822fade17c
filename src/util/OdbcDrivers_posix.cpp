#include "util/OdbcDrivers.h"

namespace os {

// unixODBC's list is not consulted: FreeTDS is the one driver the Debian build relies on.
QStringList installedOdbcDrivers() {
    return {};
}

QString defaultSqlServerOdbcDriver() {
    return QStringLiteral("FreeTDS");
}

} // namespace os
