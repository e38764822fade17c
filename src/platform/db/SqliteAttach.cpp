/*
 * Keeps a session's attached sibling databases within SQLite's per-connection limit and sets up
 * each one it attaches. attach stamps every wanted name with a use counter that rises by one per
 * call. When the limit is reached, it detaches the unwanted database with the oldest stamp, then
 * attaches, switches to write-ahead logging and sets full synchronous writes. Detaching first
 * calls detachCursors and finalizes every cached prepared statement, then drops the database.
 */
#include "platform/db/SqliteSession.h"

#include "platform/db/DbError.h"
#include "platform/db/SqliteBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>

namespace db {

// Switches a database to write-ahead logging unless it is there already. The switch
// needs the file to itself, which SQLite does not wait for: retry within the busy time.
void SqliteSession::useWriteAheadLog(const QString& schema) {
    const QString pragma = QStringLiteral("PRAGMA \"%1\".journal_mode").arg(schema);
    auto mode = [&](const QString& sql) {
        const ResultSet r = query(sql, {}, QStringLiteral("journal_mode"));
        return r.rows.empty() ? QString() : r.rows[0][0].toString().toLower();
    };
    if (mode(pragma) == QLatin1String("wal")) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        try {
            if (mode(pragma + QStringLiteral("=WAL")) == QLatin1String("wal")) {
                return;
            }
        } catch (const DbError& e) {
            // Only the primary code, the low byte of the extended code, is compared, so extended
            // busy or locked codes also retry; any other failure is thrown at once.
            if ((e.nativeCode() & 0xff) != SQLITE_BUSY &&
                (e.nativeCode() & 0xff) != SQLITE_LOCKED) {
                throw;
            }
        }
        // Checked after each failed try, so one attempt is always made however small
        // kBusyTimeoutMs is. A switch that reports another mode without an error also retries
        // until then.
        if (clock.elapsed() > kBusyTimeoutMs) {
            throw DbError(
                wordSqliteError(SQLITE_BUSY, QStringLiteral("database %1 could not be switched to "
                                                            "write-ahead logging")
                                                 .arg(schema)),
                schema, SQLITE_BUSY);
        }
        QThread::msleep(20);
    }
}

// The sibling databases a statement names by three-part names, attached when first needed:
// SQLite attaches at most a handful of databases per connection, a folder may hold more.
void SqliteSession::attach(const QString& statementName, const QStringList& wanted) {
    // One tick per call: every name this statement wants gets the same stamp, attached or not, so
    // detachLeastUsed cannot pick any of them.
    ++useClock_;
    for (const QString& name : std::as_const(wanted)) {
        if (attached_.contains(name)) {
            attached_[name] = useClock_;
            continue;
        }
        const QString file = SqliteBackend::fileOf(folder_, name);
        if (!QFileInfo::exists(file)) {
            throw DbError(QStringLiteral("Database '%1' does not exist. Make sure that the name is "
                                         "entered correctly.")
                              .arg(name),
                          statementName);
        }
        // The check applies only to names not yet attached, so databases attached before the
        // transaction began stay usable inside it.
        if (inTransaction()) {
            throw DbError(
                QStringLiteral("Database '%1' cannot be reached inside a transaction that "
                               "did not use it before it began.")
                    .arg(name),
                statementName);
        }
        // Passing -1 reads the limit without changing it.
        const int limit = sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, -1);
        // Each detachLeastUsed call removes one database or throws, so the loop ends.
        while (int(attached_.size()) >= limit) {
            detachLeastUsed(wanted);
        }
        query(QStringLiteral("ATTACH DATABASE ? AS \"%1\"").arg(name),
              {QDir::toNativeSeparators(file)}, statementName);
        attached_.insert(name, useClock_);
        useWriteAheadLog(name);
        run(QStringLiteral("PRAGMA \"%1\".synchronous=FULL").arg(name), statementName);
    }
}

void SqliteSession::detachLeastUsed(const QStringList& keep) {
    QString victim;
    quint64 oldest = ~quint64(0);
    for (auto it = attached_.cbegin(); it != attached_.cend(); ++it) {
        // Names in keep are never chosen; of the rest, the smallest stamp is the least recently
        // used.
        if (!keep.contains(it.key()) && it.value() < oldest) {
            oldest = it.value();
            victim = it.key();
        }
    }
    // Empty when every attached database is wanted by the statement, so none can be given up.
    if (victim.isEmpty()) {
        throw DbError(QStringLiteral("Too many databases in one statement: at most %1 can be "
                                     "reached at once.")
                          .arg(attached_.size()));
    }
    // Cursors and cached statements are let go before DETACH runs, because statements prepared
    // against the database go with it.
    detachCursors();
    // Statements prepared against the database go with it.
    for (auto it = cache_.begin(); it != cache_.end();) {
        sqlite3_finalize(it.value());
        it = cache_.erase(it);
    }
    run(QStringLiteral("DETACH DATABASE \"%1\"").arg(victim));
    attached_.remove(victim);
}

} // namespace db
