#pragma once

#include "platform/db/SqlText.h"

#include <QString>
#include <vector>

namespace db {
class Query;
class Script;
class UpdateSql;
} // namespace db

namespace orders {

// A statement a document's database work owns, as the tests and tools that walk every
// statement of the program need it: its name, the connection it runs on and its source.
struct OwnedStatement {
    QString name;
    QString connection;
    db::SqlSource sql;
};
using OwnedStatements = std::vector<OwnedStatement>;

void addStatement(OwnedStatements& list, const db::Query& query);
void addStatement(OwnedStatements& list, const db::Script& script);
// The update object's statements, named "<name>.ModifySQL" and so on; an empty delete
// statement is left out.
void addStatement(OwnedStatements& list, const db::UpdateSql& update, const QString& name,
                  const QString& connection);

} // namespace orders
