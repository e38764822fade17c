#pragma once

#include "platform/db/SqlText.h"

#include <QString>

namespace db {

// Statement step: the keyword a statement starts with, past comments, blanks and opening
// parentheses, lower-cased ("select", "insert", ...); empty when the code starts otherwise.
QString statementHead(const SqlText& sql);

// A statement that gives rows and changes nothing: select, with or values.
bool isQuery(const QString& head);
// A query or a data change: the statements a server prepares.
bool isQueryOrChange(const QString& head);

} // namespace db
