/*
 * Collects the name, connection and source of each statement a document owns into one flat list,
 * whether it comes from a query, a script or an update object.
 */
#include "orders/OwnedStatements.h"

#include "platform/db/Query.h"
#include "platform/db/Script.h"

namespace orders {

void addStatement(OwnedStatements& list, const db::Query& query) {
    list.push_back({query.objectName(), query.connectionName(), query.sql()});
}

void addStatement(OwnedStatements& list, const db::Script& script) {
    list.push_back({script.objectName(), script.connectionName(), script.sql()});
}

void addStatement(OwnedStatements& list, const db::UpdateSql& update, const QString& name,
                  const QString& connection) {
    list.push_back({name + QStringLiteral(".ModifySQL"), connection, update.modifySql});
    list.push_back({name + QStringLiteral(".InsertSQL"), connection, update.insertSql});
    // An update object with empty delete text adds only two entries, so a walker of the list never
    // meets a blank statement.
    if (!update.deleteSql.text().isEmpty()) {
        list.push_back({name + QStringLiteral(".DeleteSQL"), connection, update.deleteSql});
    }
}

} // namespace orders
