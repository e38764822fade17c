#pragma once

#include "platform/db/SqlText.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace db {

// Statement step: sibling databases, named by three-part names "Nvk.dbo.Product" in the code
// of a statement (never inside literals or comments).

// The databases named, upper-cased, each once, in order of first mention.
QStringList siblingDatabases(const SqlText& sql);

// The code with each "Db.dbo." prefix replaced by rename(Db) followed by '.'.
QString renameSiblings(const QString& code, const std::function<QString(const QString&)>& rename);

} // namespace db
