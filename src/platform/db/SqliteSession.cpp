/*
 * Implements one connection of the embedded server over the SQLite C API. The constructor opens an
 * existing database file, installs a busy waiter and a progress handler that cancels over-long
 * statements, then switches main to the write-ahead log and builds temporary catalogue tables and
 * views. Application statements pass through the dialect pipeline in bind, which rewrites the
 * text, attaches the siblings it names and orders the values, and then through runPositional. That
 * method steps each statement of a text, caches single-statement handles by text, and types result
 * columns from their declarations or else from the values read. Before a statement that may write,
 * open cursors read ahead and let go of their statements.
 */
#include "platform/db/SqliteSession.h"

#include "platform/db/ClientSideIf.h"
#include "platform/db/DbError.h"
#include "platform/db/SqliteBackend.h"
#include "platform/db/SqliteDialect.h"
#include "platform/db/SqliteProcedures.h"
#include "platform/db/SqliteValues.h"
#include "platform/db/Unit.h"

#include <QDir>
#include <algorithm>
#include <sqlite3.h>

namespace db {

using namespace sqlite;

// Waits for a lock up to the busy time-out, trying more often the longer it has waited.
// SQLite's own waiter does the opposite (longer and longer sleeps), so a workstation that
// has waited a while keeps losing the lock to newcomers; favouring the longest wait keeps
// the queue close to first come, first served.
int sqliteBusy(void* p, int tries) {
    // SQLite calls this with tries at 0 on the first call for each lock wait, so the clock
    // restarts for every wait.
    auto* s = static_cast<SqliteSession*>(p);
    if (tries == 0) {
        s->busyClock_.start();
    }
    const qint64 waited = s->busyClock_.elapsed();
    if (waited >= SqliteSession::kBusyTimeoutMs) {
        // Returning 0 makes the blocked call fail with a busy error, which reaches fail.
        return 0;
    }
    // The sleep shrinks by 1 ms for each 50 ms waited: 20 ms at first, 10 ms after 500 ms, and the
    // 1 ms floor from 950 ms on.
    sqlite3_sleep(int(std::clamp<qint64>(20 - waited / 50, 1, 20)));
    return 1;
}

int sqliteProgress(void* p) {
    auto* s = static_cast<SqliteSession*>(p);
    // A non-zero return interrupts the running statement. The check fires every 10000 virtual
    // machine steps but counts only while statementClock_ runs, which is inside runPositional's
    // step loop; a maxQueryTimeMs_ of 0 means no limit.
    return s->maxQueryTimeMs_ > 0 && s->statementClock_.isValid() &&
           s->statementClock_.elapsed() > s->maxQueryTimeMs_;
}

SqliteSession::SqliteSession(const QString& folder, const QString& databaseName,
                             const ConnectionSettings& settings)
    : databaseName_(databaseName), pipeline_(std::make_unique<SqliteDialect>(databaseName)) {
    const QString file = SqliteBackend::fileOf(folder, databaseName);
    // Opened read-write without the create flag: a missing database is never created.
    const int rc = sqlite3_open_v2(QDir::toNativeSeparators(file).toUtf8().constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave an allocated handle that must be closed; a null handle
        // means allocation itself failed.
        const QString msg = db_ ? sqliteMessage(db_) : QStringLiteral("out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DbError(wordSqliteError(rc, msg), databaseName, rc, sqliteErrorKind(rc));
    }
    // Extended result codes give fail and sqliteErrorKind the detailed code, not just the primary
    // one.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, sqliteBusy, this);
    // Seconds become milliseconds; zero or a negative setting disables the limit.
    maxQueryTimeMs_ = settings.maxQueryTimeSeconds > 0 ? settings.maxQueryTimeSeconds * 1000 : 0;
    sqlite3_progress_handler(db_, 10000, sqliteProgress, this);
    SqliteBackend::registerFunctions(db_);
    // A constructor that throws gets no destructor call, so the handle is closed here before
    // rethrowing.
    try {
        folder_ = folder;
        useWriteAheadLog(QStringLiteral("main"));
        // A save the user saw succeed survives a power cut: the log is synced at each commit.
        run(QStringLiteral("PRAGMA main.synchronous=FULL"));
        // begin depends on lockTable_, so it is looked up once here.
        findLockTable();
        createCatalogue(folder);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteSession::~SqliteSession() {
    // Cursors let go and cached statements are finalized before the handle is closed.
    cursors_.letGoAll(lost());
    for (sqlite3_stmt* st : std::as_const(cache_)) {
        sqlite3_finalize(st);
    }
    if (db_) {
        // A transaction still open is rolled back explicitly rather than left to the close.
        if (!sqlite3_get_autocommit(db_)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(db_);
    }
}

void SqliteSession::findLockTable() {
    // The first user table of main in rowid order of the schema becomes the lock table; an empty
    // database leaves lockTable_ empty, and begin then falls back to BEGIN IMMEDIATE.
    const ResultSet r = query(QStringLiteral("SELECT name FROM main.sqlite_schema WHERE type = "
                                             "'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid "
                                             "LIMIT 1"),
                              {});
    lockTable_ = r.rows.empty() ? QString() : r.rows[0][0].toString();
}

void SqliteSession::createCatalogue(const QString& folder) {
    // The server's catalogue of databases and the object/column catalogue of the current
    // database, as the upgrade and configuration checks read them.
    run(QStringLiteral("CREATE TEMP TABLE SysDatabases(Name VARCHAR(128) COLLATE NOCASE, "
                       "dbid INTEGER)"));
    // dbid numbers the folder's databases from 1 in the order databasesIn returns them.
    int id = 1;
    for (const QString& name : SqliteBackend::databasesIn(folder)) {
        query(QStringLiteral("INSERT INTO temp.SysDatabases VALUES(?, ?)"), {name, id++});
    }
    // Tables report xtype U and everything else here V; the schema row's rowid serves as the
    // object Id that SysColumns also uses.
    run(QStringLiteral(
        "CREATE TEMP VIEW SysObjects AS SELECT rowid AS Id, name COLLATE NOCASE AS Name, "
        "CASE type WHEN 'table' THEN 'U' ELSE 'V' END AS xtype "
        "FROM main.sqlite_schema WHERE type IN ('table', 'view')"));
    run(QStringLiteral(
        "CREATE TEMP VIEW SysColumns AS SELECT o.rowid AS Id, c.name COLLATE NOCASE AS Name, "
        "c.cid + 1 AS colid FROM main.sqlite_schema o, pragma_table_info(o.name, 'main') c "
        "WHERE o.type IN ('table', 'view')"));
}

bool SqliteSession::hasTable(const QString& table) const {
    sqlite3_stmt* st = nullptr;
    // Prepared fresh on each call and not cached; NOCASE lets a caller find a table in any case.
    sqlite3_prepare_v2(db_,
                       "SELECT 1 FROM main.sqlite_schema WHERE type='table' AND name=? COLLATE "
                       "NOCASE",
                       -1, &st, nullptr);
    const QByteArray t = table.toUtf8();
    sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

void SqliteSession::fail(const QString& statementName, int code) {
    // A code of 0 means the connection's last extended error code is used.
    const int rc = code ? code : sqlite3_extended_errcode(db_);
    raise(DbError(wordSqliteError(rc, sqliteMessage(db_)), statementName, rc, sqliteErrorKind(rc)));
}

sqlite3_stmt* SqliteSession::prepare(const QString& statementName, const QString& text,
                                     const char** tail, const QByteArray& utf8, int offset) {
    sqlite3_stmt* st = nullptr;
    // SQLITE_PREPARE_PERSISTENT suits handles kept in the cache; tail receives where the next
    // statement begins, and SQLITE_OK with a null handle means only blanks or comments remained.
    const int rc = sqlite3_prepare_v3(db_, utf8.constData() + offset, int(utf8.size()) - offset,
                                      SQLITE_PREPARE_PERSISTENT, &st, tail);
    if (rc != SQLITE_OK) {
        Q_UNUSED(text);
        fail(statementName, rc);
    }
    return st;
}

ResultSet SqliteSession::runPositional(const QString& statementName, const QString& text,
                                       const QList<QVariant>& values) {
    ResultSet result;
    const QByteArray utf8 = text.toUtf8();
    int offset = 0;
    int valueIndex = 0;
    bool single = true;
    // A text may hold several statements; the last one that returns rows gives the result.
    while (offset < utf8.size()) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        // Only a text run from its start can be cached, keyed by the whole text.
        const bool cacheable = offset == 0;
        if (cacheable) {
            st = cache_.value(text, nullptr);
        }
        if (!st) {
            st = prepare(statementName, text, &tail, utf8, offset);
            if (!st) {
                break; // only blanks or comments left
            }
            const int consumed = int(tail - utf8.constData());
            // single stays true only when nothing but blanks follows the first statement. A text
            // holding several statements is therefore never cached, and a cache hit always covers
            // the whole text.
            single = single && QByteArray(tail).trimmed().isEmpty();
            if (cacheable && single && cache_.size() < StatementPipeline::kCacheSize) {
                cache_.insert(text, st);
            }
            offset = consumed;
        } else {
            // A cache hit covers the whole text, so nothing remains after it.
            offset = int(utf8.size());
        }
        // This is checked after a possible insertion: a cached handle is reset and cleared for
        // reuse, and any other handle is finalized when guard leaves scope, even when fail throws.
        const bool cached = cache_.value(text, nullptr) == st;
        struct Reset {
            sqlite3_stmt* st;
            bool cached;
            ~Reset() {
                if (cached) {
                    sqlite3_reset(st);
                    sqlite3_clear_bindings(st);
                } else {
                    sqlite3_finalize(st);
                }
            }
        } guard{st, cached};

        // Values are used in order across all statements of the text: with two statements of 2 and
        // 1 placeholders, values[0] and values[1] go to the first and values[2] to the second.
        // Missing values bind as null.
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            bindValue(st, i, valueIndex < values.size() ? values[valueIndex] : QVariant());
            ++valueIndex;
        }
        const int columns = sqlite3_column_count(st);
        ResultSet part;
        std::vector<DeclaredType> types;
        // A declared type comes only from a column taken straight from a table; an expression has
        // none and stays unknown here.
        for (int c = 0; c < columns; ++c) {
            const DeclaredType t = declaredType(sqlite3_column_decltype(st, c));
            types.push_back(t);
            part.columns.push_back({QString::fromUtf8(sqlite3_column_name(st, c)), t.type, t.size});
        }
        statementClock_.start();
        const int changesBefore = sqlite3_total_changes(db_);
        int rc;
        // Read-only statements leave cursors alone; anything that may write first makes them read
        // ahead and end their statements.
        if (!sqlite3_stmt_readonly(st)) {
            detachCursors();
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            part.rows.push_back(readRow(st, types));
        }
        statementClock_.invalidate();
        if (rc != SQLITE_DONE) {
            fail(statementName);
        }
        // For a statement without columns, the rows affected are the growth in the connection's
        // total change count; for one with columns, such as a SELECT or a RETURNING, they are the
        // number of rows returned.
        part.rowsAffected =
            columns == 0 ? sqlite3_total_changes(db_) - changesBefore : qint64(part.rows.size());
        // Columns without a usable declared type are typed from the values read, and a column
        // found to be DateTime has its text converted in place.
        for (int c = 0; c < columns; ++c) {
            if (!types[c].known) {
                part.columns[c].type = inferType(part.rows, c);
                if (part.columns[c].type == FieldType::DateTime) {
                    readDateTimes(part.rows, c);
                }
            }
        }
        // A statement with columns replaces the result but keeps the changes counted so far; one
        // without columns only adds its count while no rows have been returned. E.g. an INSERT
        // changing 3 rows, then a SELECT of 2 rows, gives those 2 rows with rowsAffected 3, and an
        // UPDATE after that leaves the result unchanged.
        if (columns > 0 || !result.hasRows()) {
            const qint64 affected = result.rowsAffected + (columns == 0 ? part.rowsAffected : 0);
            if (columns > 0) {
                result = std::move(part);
            }
            result.rowsAffected = affected;
        }
        if (cached) {
            // A cached handle is the whole text, so the loop ends after it.
            break;
        }
    }
    return result;
}

ResultSet SqliteSession::query(const QString& sql, const QList<QVariant>& values,
                               const QString& statementName) {
    return runPositional(statementName, sql, values);
}

void SqliteSession::run(const QString& sql, const QString& statementName) {
    runPositional(statementName, sql, {});
}

QString SqliteSession::bind(const QString& statementName, const SqlText& sql, const Params& params,
                            QList<QVariant>* values) {
    // The pipeline rewrites the text and reports which siblings it names; they are attached before
    // the values are put in parameter order.
    const auto prepared = pipeline_.prepare(sql);
    attach(statementName, prepared->siblings);
    *values = StatementPipeline::values(*prepared, params, statementName);
    return prepared->text;
}

ResultSet SqliteSession::execute(const QString& statementName, const SqlText& sql,
                                 const Params& params) {
    ResultSet result;
    // When runClientSideIf handles the statement's If Exists on the client, its result is returned
    // without running the text here.
    if (pipeline_.dialect().runsIfExistsOnClient() &&
        runClientSideIf(*this, statementName, sql, params, &result)) {
        return result;
    }
    QList<QVariant> values;
    const QString text = bind(statementName, sql, params, &values);
    return runPositional(statementName, text, values);
}

void SqliteSession::check(const QString& statementName, const SqlText& sql) {
    if (pipeline_.dialect().runsIfExistsOnClient() &&
        checkClientSideIf(*this, statementName, sql)) {
        return;
    }
    // Each statement of the text is compiled and then discarded without running, so syntax errors
    // and missing objects reach fail with no effect on data; the statement cache is not used.
    const auto prepared = pipeline_.prepare(sql);
    attach(statementName, prepared->siblings);
    const QByteArray utf8 = prepared->text.toUtf8();
    int offset = 0;
    while (offset < utf8.size()) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, utf8.constData() + offset, int(utf8.size()) - offset,
                                          &st, &tail);
        // sqlite3_finalize accepts null, and finalizing before the rc test keeps the handle from
        // leaking when fail throws.
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) {
            fail(statementName, rc);
        }
        if (!st) {
            break; // only blanks or comments left
        }
        offset = int(tail - utf8.constData());
    }
}

void SqliteSession::callProcedure(const QString& name, Params& params) {
    SqliteProcedures::call(*this, name, params);
}

} // namespace db
