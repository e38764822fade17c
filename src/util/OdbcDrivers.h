#pragma once

#include <QString>
#include <QStringList>

namespace os {

// The ODBC drivers installed on this machine, by name; empty when none can be listed.
QStringList installedOdbcDrivers();

// The ODBC driver for SQL Server when neither the environment nor the parameter list names
// one: on Windows the newest of Microsoft's "ODBC Driver 18/17 for SQL Server" installed,
// else the "SQL Server" driver every Windows has; elsewhere FreeTDS.
QString defaultSqlServerOdbcDriver();

} // namespace os

namespace odbc {

// The driver for SQL Server picked from the installed ones, for a system whose own driver is
// named fallback: "ODBC Driver 18 for SQL Server" before 17, else the fallback.
QString preferredSqlServerDriver(const QStringList& installed, const QString& fallback);

} // namespace odbc
