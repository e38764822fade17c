/*
 * Rewrites statement text for the embedded server and lists the sibling databases a statement
 * needs attached; both compare database names upper-cased against the session's own name.
 */
#include "platform/db/SqliteDialect.h"

#include "platform/db/KeywordCalls.h"
#include "platform/db/SiblingNames.h"

namespace db {

SqliteDialect::SqliteDialect(const QString& databaseName) : mainName_(databaseName.toUpper()) {}

SqlText SqliteDialect::adapt(const SqlText& sql) const {
    static const QStringList keywords{QStringLiteral("left"), QStringLiteral("right"),
                                      QStringLiteral("isnull")};
    // Any spelling of the session's own database becomes schema main: with mainName_ SALES, sales
    // and Sales both map to main, and other names are kept as written.
    const auto schema = [this](const QString& db) {
        return db.toUpper() == mainName_ ? QStringLiteral("main") : db;
    };
    return sql.mapCode([&](const QString& code) {
        return renameSiblings(quoteKeywordCalls(code, keywords), schema);
    });
}

QStringList SqliteDialect::siblingsToReach(const SqlText& sql) const {
    QStringList siblings = siblingDatabases(sql);
    // The session's own database is already main and needs no attaching; removeAll compares
    // case-sensitively against the upper-cased name.
    siblings.removeAll(mainName_);
    return siblings;
}

} // namespace db
