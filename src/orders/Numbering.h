#pragma once

#include <QDateTime>
#include <QString>

namespace db {
class Query;
}

namespace orders {

// Whether the numbers of a document code are issued at saving in the date's year (AutoRun
// "Y"); otherwise they are typed by hand. settings is the numbering settings query; it is
// read again when reread or closed, else the open rule is reused.
bool numbersIssuedAtSaving(db::Query& settings, const QString& code, const QDateTime& date,
                           bool reread);

} // namespace orders
