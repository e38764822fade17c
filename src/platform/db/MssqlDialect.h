#pragma once

#include "platform/db/Dialect.h"

namespace db {

// SQL Server runs the statements as they are written: only comments go (the driver would
// count a '?' in one as a parameter), and a text of several statements is sent as one batch
// that starts with SET NOCOUNT ON, so that its row counts do not come back as results.
class MssqlDialect : public Dialect {
public:
    BackendKind kind() const override { return BackendKind::Mssql; }
    bool runsIfExistsOnClient() const override { return false; }
    SqlText adapt(const SqlText& sql) const override;
    PreparedText prepare(const SqlText& sql) const override;
};

} // namespace db
