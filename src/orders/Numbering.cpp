/*
 * Decides whether a document code's numbers are issued at saving, reading the numbering settings
 * once and reusing the open result unless a fresh read is asked for.
 */
#include "orders/Numbering.h"

#include "platform/db/Query.h"
#include "util/Workstation.h"

namespace orders {

bool numbersIssuedAtSaving(db::Query& settings, const QString& code, const QDateTime& date,
                           bool reread) {
    if (reread) {
        settings.close();
    }
    // Parameters are set only on a closed query, so an open one keeps the code and year it was
    // opened with, even when another date is passed.
    if (!settings.isActive()) {
        settings.params().set(QStringLiteral("GetCode"), code);
        settings.params().set(QStringLiteral("GetYear"), YearOf(date));
        settings.open();
    }
    return !settings.isEmpty() &&
           settings[QStringLiteral("AutoRun")].asString() == QLatin1String("Y");
}

} // namespace orders
