#pragma once

#include "platform/db/Dialect.h"

namespace db {

// The embedded server: each database of the system is a file, the session's own one is
// "main" and the others are attached under their names, so three-part names become schema
// names and the siblings a statement names are attached first. Left, Right and IsNull are
// keywords to it: their calls get their names quoted. "If Exists" runs on the client.
class SqliteDialect : public Dialect {
public:
    explicit SqliteDialect(const QString& databaseName);

    BackendKind kind() const override { return BackendKind::Sqlite; }
    bool runsIfExistsOnClient() const override { return true; }
    SqlText adapt(const SqlText& sql) const override;

protected:
    QStringList siblingsToReach(const SqlText& sql) const override;

private:
    QString mainName_; // upper-case
};

} // namespace db
