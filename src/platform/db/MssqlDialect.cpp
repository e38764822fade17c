#include "platform/db/MssqlDialect.h"

#include "platform/db/MssqlText.h"

namespace db {

SqlText MssqlDialect::adapt(const SqlText& sql) const {
    return sql.withoutComments();
}

PreparedText MssqlDialect::prepare(const SqlText& sql) const {
    PreparedText p = Dialect::prepare(sql);
    p.batch = mssql::isBatch(sql);
    if (p.batch) {
        p.text.prepend(mssql::kNoCountPrefix);
    }
    return p;
}

} // namespace db
