#pragma once

#include "platform/db/Dialect.h"

namespace db {

// PostgreSQL: each database of the system is a schema of one database, so three-part names
// "Nvk.dbo.Product" become "nvk.Product" and the owner "dbo." goes. Bracketed and quoted names
// are lower-cased, as it folds unquoted ones. Comments go (the driver would take a '?' in one
// for a placeholder). "If Exists" runs on the client; only queries and data changes are
// prepared.
class PgsqlDialect : public Dialect {
public:
    BackendKind kind() const override { return BackendKind::Pgsql; }
    bool runsIfExistsOnClient() const override { return true; }
    SqlText adapt(const SqlText& sql) const override;
};

} // namespace db
