#include "platform/db/SqliteSession.h"

#include "platform/db/DbError.h"

#include <sqlite3.h>

namespace db {

void SqliteSession::begin() {
    detachCursors();
    if (!sqlite3_get_autocommit(db_)) {
        throw DbError(QStringLiteral("A transaction is already active on this connection."));
    }
    if (lockTable_.isEmpty()) {
        run(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("BEGIN TRANSACTION"));
        return;
    }
    // The write lock of this database only, taken before anything is read: BEGIN IMMEDIATE
    // would lock every attached database too, and a write after a read in a deferred
    // transaction fails at once when another connection committed in between.
    run(QStringLiteral("BEGIN"), QStringLiteral("BEGIN TRANSACTION"));
    try {
        run(QStringLiteral("DELETE FROM main.\"%1\" WHERE 0").arg(lockTable_),
            QStringLiteral("BEGIN TRANSACTION"));
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteSession::commit() {
    detachCursors();
    run(QStringLiteral("COMMIT"), QStringLiteral("COMMIT"));
}

void SqliteSession::rollback() {
    detachCursors();
    if (!sqlite3_get_autocommit(db_)) {
        run(QStringLiteral("ROLLBACK"), QStringLiteral("ROLLBACK"));
    }
}

bool SqliteSession::inTransaction() const {
    return !sqlite3_get_autocommit(db_);
}

void SqliteSession::savepoint(const QString& name) {
    detachCursors();
    run(QStringLiteral("SAVEPOINT \"%1\"").arg(name));
}

void SqliteSession::releaseSavepoint(const QString& name) {
    detachCursors();
    run(QStringLiteral("RELEASE SAVEPOINT \"%1\"").arg(name));
}

void SqliteSession::rollbackToSavepoint(const QString& name) {
    detachCursors();
    run(QStringLiteral("ROLLBACK TO SAVEPOINT \"%1\"").arg(name));
    run(QStringLiteral("RELEASE SAVEPOINT \"%1\"").arg(name));
}

} // namespace db
