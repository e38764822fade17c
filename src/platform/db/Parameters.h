#pragma once

#include "platform/db/Params.h"
#include "platform/db/SqlText.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {

// Statement step: named parameters made positional, and their values bound by name.

enum class Placeholder {
    Question, // '?' for each occurrence (ODBC, Qt's drivers, SQLite)
    Numbered, // $1, $2, ... for each occurrence (libpq)
};

// The text with each parameter occurrence replaced by a placeholder; the name of each
// occurrence, in order, goes to occurrenceNames when given.
QString positionalText(const SqlText& sql, Placeholder style,
                       QStringList* occurrenceNames = nullptr);

// The value of each occurrence, in order, as convert hands it to the driver (as it is when
// no convert is given). Throws DbError naming the first parameter params have no value for.
QList<QVariant> valuesByName(const QStringList& occurrenceNames, const Params& params,
                             const QString& statementName,
                             QVariant (*convert)(const QVariant&) = nullptr);

} // namespace db
