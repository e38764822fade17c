#pragma once

#include <QString>
#include <QStringList>

namespace db {

// Statement step: calls of functions whose names an engine parses as keywords ("Left(" on the
// embedded server) get their names quoted, so that they parse as calls. keywords are lower-case.
QString quoteKeywordCalls(const QString& code, const QStringList& keywords);

} // namespace db
