/*
 * Picks the newest known SQL Server driver that is installed, trying 18 before 17 whatever the
 * list's order.
 */
#include "util/OdbcDrivers.h"

namespace odbc {

QString preferredSqlServerDriver(const QStringList& installed, const QString& fallback) {
    for (const QString& newest : {QStringLiteral("ODBC Driver 18 for SQL Server"),
                                 QStringLiteral("ODBC Driver 17 for SQL Server")}) {
        for (const QString& name : installed) {
            // Installed names match trimmed and case-blind; the canonical spelling is returned.
            if (name.trimmed().compare(newest, Qt::CaseInsensitive) == 0) {
                return newest;
            }
        }
    }
    return fallback;
}

} // namespace odbc
