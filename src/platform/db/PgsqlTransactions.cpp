#include "platform/db/PgsqlSession.h"

#include "platform/db/DbError.h"

#include <QRegularExpression>

namespace db {

void PgsqlSession::begin() {
    if (inTransaction_) {
        throw DbError(QStringLiteral("A transaction is already active on this connection."));
    }
    run(QStringLiteral("BEGIN"), QStringLiteral("BEGIN TRANSACTION"));
    inTransaction_ = true;
    transactionFailed_ = false;
    // One unit of work at a time writes to a database, as on the embedded server: a save
    // checks stock or numbers and then writes on what it read, which read committed would let
    // two workstations do at once. Readers are not held up; the lock goes with the transaction.
    try {
        QSqlQuery& lock =
            prepared(QStringLiteral("BEGIN TRANSACTION"),
                     QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?)::bigint)"));
        lock.bindValue(0,
                       QStringLiteral("ordertool-unit:") + PgsqlBackend::schemaOf(databaseName_));
        runQuery(QStringLiteral("BEGIN TRANSACTION"), lock, true, QString());
    } catch (...) {
        rollback();
        throw;
    }
}

void PgsqlSession::commit() {
    if (transactionFailed_) {
        // The server would answer COMMIT with a silent ROLLBACK: say so instead.
        rollback();
        throw DbError(QStringLiteral("The transaction was rolled back: a statement in it failed, "
                                     "so nothing of it was committed."),
                      QStringLiteral("COMMIT"));
    }
    run(QStringLiteral("COMMIT"), QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void PgsqlSession::rollback() {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    transactionFailed_ = false;
    run(QStringLiteral("ROLLBACK"), QStringLiteral("ROLLBACK"));
}

void PgsqlSession::savepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    run(QStringLiteral("SAVEPOINT %1").arg(name));
}

void PgsqlSession::releaseSavepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    run(QStringLiteral("RELEASE SAVEPOINT %1").arg(name));
}

void PgsqlSession::rollbackToSavepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    run(QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(name));
    // Work before the savepoint is whole again: the failure was inside it.
    transactionFailed_ = false;
    run(QStringLiteral("RELEASE SAVEPOINT %1").arg(name));
}

} // namespace db
