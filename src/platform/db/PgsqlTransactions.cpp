#include "platform/db/PgsqlSession.h"

#include "platform/db/DbError.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>

namespace db {

// Transaction control is held back and sent with the next statement, in the same turn of
// the conversation, where the statements go through libpq; a unit of work that sends nothing
// costs nothing. Without libpq's connection it goes out at once.
void PgsqlSession::control(const QString& statementName, const QString& text,
                           const QList<QVariant>& values) {
    if (nativeHandle()) {
        Pending p{text.toUtf8(), {}, statementName};
        for (const QVariant& v : values) {
            p.values.push_back(v.toString().toUtf8());
        }
        pending_.push_back(std::move(p));
        return;
    }
    if (values.isEmpty()) {
        run(text, statementName);
        return;
    }
    QSqlQuery& q =
        prepared(statementName, QString(text).replace(QStringLiteral("$1"), QStringLiteral("?")));
    for (int i = 0; i < values.size(); ++i) {
        q.bindValue(i, values[i]);
    }
    runQuery(statementName, q, true, QString());
}

bool PgsqlSession::beginPending() const {
    return !pending_.empty() && pending_.front().text == "BEGIN";
}

void PgsqlSession::begin() {
    if (inTransaction_) {
        throw DbError(QStringLiteral("A transaction is already active on this connection."));
    }
    const QString name = QStringLiteral("BEGIN TRANSACTION");
    control(name, QStringLiteral("BEGIN"));
    inTransaction_ = true;
    transactionFailed_ = false;
    // One unit of work at a time writes to a database, as on the embedded server: a save
    // checks stock or numbers and then writes on what it read, which read committed would let
    // two workstations do at once. Readers are not held up; the lock goes with the transaction.
    try {
        control(name, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)"),
                {QStringLiteral("ordertool-unit:") + PgsqlBackend::schemaOf(databaseName_)});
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
    if (beginPending()) {
        pending_.clear(); // nothing was sent: nothing to commit
    } else {
        pending_.clear(); // savepoints held back end with the transaction
        run(QStringLiteral("COMMIT"), QStringLiteral("COMMIT"));
    }
    inTransaction_ = false;
}

void PgsqlSession::rollback() {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    transactionFailed_ = false;
    const bool sent = !beginPending();
    pending_.clear();
    if (sent) {
        // An open cursor reads its rest first; its failure stays with it (its owner hears of it)
        // and must not keep the rollback from the server.
        cursors_.letGoAll(lost());
        run(QStringLiteral("ROLLBACK"), QStringLiteral("ROLLBACK"));
    }
}

void PgsqlSession::savepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    control(QStringLiteral("SAVEPOINT"), QStringLiteral("SAVEPOINT %1").arg(name));
}

void PgsqlSession::releaseSavepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    const QByteArray opened = QStringLiteral("SAVEPOINT %1").arg(name).toUtf8();
    if (!pending_.empty() && pending_.back().text == opened) {
        pending_.pop_back(); // nothing ran inside it
        return;
    }
    control(QStringLiteral("RELEASE SAVEPOINT"), QStringLiteral("RELEASE SAVEPOINT %1").arg(name));
}

void PgsqlSession::rollbackToSavepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    const QByteArray opened = QStringLiteral("SAVEPOINT %1").arg(name).toUtf8();
    const auto held = std::find_if(pending_.begin(), pending_.end(),
                                   [&opened](const Pending& p) { return p.text == opened; });
    if (held != pending_.end()) {
        // Never sent, nor anything after it: a failure of the transaction came before it and
        // still stands.
        pending_.erase(held, pending_.end());
        return;
    }
    // Work before the savepoint is whole again: the failure was inside it.
    transactionFailed_ = false;
    // Whatever is held back came after the savepoint and is undone with it.
    pending_.clear();
    run(QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(name));
    run(QStringLiteral("RELEASE SAVEPOINT %1").arg(name));
}

} // namespace db
