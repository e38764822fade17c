#include "platform/db/PgsqlSession.h"

#include "platform/db/ClientSideIf.h"
#include "platform/db/DbError.h"
#include "platform/db/Parameters.h"
#include "platform/db/PgsqlDialect.h"
#include "platform/db/PgsqlValues.h"
#include "platform/db/StatementHead.h"
#include "platform/db/Unit.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QTimeZone>
#include <algorithm>
#include <libpq-fe.h>
#include <optional>

namespace db {

namespace {

constexpr int kLockTimeoutMs = 15000;

} // namespace

// The value as it is handed to the driver. Date-times go as local wall-clock text, the way
// every workstation writes them, so no time zone of the session or the server shifts them.
QVariant PgsqlSession::boundValue(const QVariant& v) {
    return boundQtValue(v, QLatin1String(kStorageDateTimeFormat));
}

PgsqlSession::PgsqlSession(const PgsqlAddress& address, const ConnectionSettings& settings)
    : connection_(QStringLiteral("QPSQL"), QStringLiteral("pgsql")),
      databaseName_(settings.databaseName.trimmed()), pipeline_(std::make_unique<PgsqlDialect>()) {
    QSqlDatabase db = connection_.database();
    if (!db.isValid()) {
        throw DbError(QStringLiteral("Possible network error. (the PostgreSQL driver of Qt is "
                                     "not installed)"),
                      QString(), 0, DbErrorKind::Connection);
    }
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    db.setPassword(address.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=ordertool"));
    if (!db.open()) {
        const QString native = qtNativeText(db.lastError());
        if (native.contains(QLatin1String("does not exist")) &&
            native.contains(QLatin1String("database"))) {
            throw DbError(QStringLiteral("Cannot open database \"%1\" requested by the login. The "
                                         "login failed. (%2)")
                              .arg(address.database, native));
        }
        if (native.contains(QLatin1String("authentication failed"))) {
            throw DbError(
                QStringLiteral("Login failed for user '%1'. (%2)").arg(address.user, native));
        }
        const QString state = db.lastError().nativeErrorCode();
        throw DbError(wordPgsqlError(state, native), settings.databaseName, state,
                      pgsqlErrorKind(state));
    }
    const QString schema = PgsqlBackend::schemaOf(databaseName_);
    bool exists = false;
    if (!schema.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = ?"));
        q.addBindValue(schema);
        if (!q.exec()) {
            fail(QStringLiteral("search_path"), q.lastError());
        }
        exists = q.next();
    }
    if (!exists) {
        throw DbError(QStringLiteral("Cannot open database \"%1\" requested by the login. The "
                                     "login failed.")
                          .arg(settings.databaseName));
    }
    setting(QStringLiteral("search_path"), schema + QStringLiteral(", public"));
    // Notices ("drop cascades to ...") would reach the workstation's log as warnings.
    setting(QStringLiteral("client_min_messages"), QStringLiteral("warning"));
    // GetDate() and date-times read as the workstation's clock, as on the embedded server.
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (!zone.isEmpty()) {
        try {
            setting(QStringLiteral("TimeZone"), zone);
        } catch (const DbError&) {
            // A zone name the server does not know: its own zone stays.
        }
    }
    // A unit of work waits this long for another workstation's to finish, as on the embedded
    // server, then fails with a lock time-out instead of hanging.
    setting(QStringLiteral("lock_timeout"), QString::number(kLockTimeoutMs));
    if (settings.maxQueryTimeSeconds > 0) {
        setting(QStringLiteral("statement_timeout"),
                QString::number(settings.maxQueryTimeSeconds * 1000));
    }
}

PgsqlSession::~PgsqlSession() {
    // Each keeps its rows: read ahead while the session can, cut off when it is lost.
    cursors_.letGoAll(lost());
    prepared_.clear();
    if (inTransaction_ && !beginPending() && !lost()) {
        QSqlQuery q(connection_.database());
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void PgsqlSession::fail(const QString& statementName, const QSqlError& error) {
    QString text = qtNativeText(error);
    if (text.isEmpty()) {
        // The driver gives no words when it refuses to run on a connection it knows is
        // closed: libpq's own are the reason.
        PGconn* conn = nativeHandle();
        text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
        if (text.isEmpty()) {
            text = QStringLiteral("no connection to the server");
        }
    }
    failNative(statementName, error.nativeErrorCode(), text);
}

PGconn* PgsqlSession::nativeHandle() const {
    const QSqlDriver* driver = connection_.database().driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // The driver's handle is a PGconn*, which Qt's type registry names by its struct.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.constData());
}

void PgsqlSession::setting(const QString& name, const QString& value) {
    // set_config takes its values as parameters, where SET would need them in the text.
    QSqlQuery q(connection_.database());
    q.prepare(QStringLiteral("SELECT set_config(?, ?, false)"));
    q.addBindValue(name);
    q.addBindValue(value);
    if (!q.exec()) {
        fail(name, q.lastError());
    }
}

SqlText PgsqlSession::adapt(const SqlText& sql) {
    return PgsqlDialect().adapt(sql);
}

QSqlQuery& PgsqlSession::prepared(const QString& statementName, const QString& text) {
    flushPending();
    auto it = prepared_.find(text);
    if (it != prepared_.end()) {
        return *it->second;
    }
    if (prepared_.size() >= size_t(StatementPipeline::kCacheSize)) {
        prepared_.clear(); // each query deallocates its statement on the server
    }
    auto q = std::make_unique<QSqlQuery>(connection_.database());
    q->setForwardOnly(true);
    if (!q->prepare(text)) {
        fail(statementName, q->lastError());
    }
    return *prepared_.emplace(text, std::move(q)).first->second;
}

ResultSet PgsqlSession::runQuery(const QString& statementName, QSqlQuery& q, bool isPrepared,
                                 const QString& text) {
    flushPending();
    const bool ok = isPrepared ? q.exec() : q.exec(text);
    if (!ok) {
        const QSqlError error = q.lastError();
        q.finish();
        fail(statementName, error);
    }
    ResultSet result;
    if (q.isSelect()) {
        result = readQtRows(q);
    } else {
        result.rowsAffected = q.numRowsAffected();
    }
    q.finish();
    return result;
}

ResultSet PgsqlSession::execute(const QString& statementName, const SqlText& sql,
                                const Params& params) {
    detachCursors();
    ResultSet result;
    if (pipeline_.dialect().runsIfExistsOnClient() &&
        runClientSideIf(*this, statementName, sql, params, &result)) {
        return result;
    }
    const auto prepared = pipeline_.prepare(sql);
    const PreparedText& a = *prepared;
    const QList<QVariant> values = StatementPipeline::values(a, params, statementName, boundValue);
    if (!isQueryOrChange(a.head)) {
        if (!values.isEmpty()) {
            throw DbError(QStringLiteral("Only queries and data changes take parameters on this "
                                         "server."),
                          statementName);
        }
        QSqlQuery q(connection_.database());
        q.setForwardOnly(true);
        return runQuery(statementName, q, false, a.text);
    }
    // Through libpq where the driver lets us: the statement is prepared in the same turn as
    // its first run, and held-back transaction control goes with it.
    const bool native = nativeHandle() != nullptr;
    const QByteArray nativeText = positionalText(a.adapted, Placeholder::Numbered).toUtf8();
    auto once = [&] {
        if (native) {
            return std::move(
                pipelined(statementName, nativeText, {values}, true, serverStatement(nativeText))
                    .front());
        }
        QSqlQuery& q = this->prepared(statementName, a.text);
        for (int i = 0; i < values.size(); ++i) {
            q.bindValue(i, values[i]);
        }
        return runQuery(statementName, q, true, a.text);
    };
    try {
        return once();
    } catch (const DbError& e) {
        // "cached plan must not change result type": a table's columns changed since the
        // statement was prepared (an upgrade added one under a "select *"). Prepared anew,
        // once, unless the failure has spoilt a transaction already.
        if (e.sqlState() != QLatin1String("0A000") || inTransaction_) {
            throw;
        }
        if (!native) {
            prepared_.erase(a.text); // the server's own statement was let go as it failed
        }
        return once();
    }
}

std::vector<qint64> PgsqlSession::executeBatch(const QString& statementName, const SqlText& sql,
                                               const std::vector<Params>& rows) {
    std::vector<qint64> affected;
    affected.reserve(rows.size());
    for (const ResultSet& r : runBatch(statementName, sql, rows, false)) {
        affected.push_back(r.rowsAffected);
    }
    return affected;
}

std::vector<ResultSet> PgsqlSession::queryBatch(const QString& statementName, const SqlText& sql,
                                                const std::vector<Params>& rows) {
    return runBatch(statementName, sql, rows, true);
}

std::vector<ResultSet> PgsqlSession::runBatch(const QString& statementName, const SqlText& sql,
                                              const std::vector<Params>& rows, bool keepRows) {
    if (rows.empty()) {
        return {};
    }
    detachCursors();
    const auto prepared = pipeline_.prepare(sql);
    const PreparedText& a = *prepared;
    // Statements of other kinds (a client-side "If" among them) run one by one.
    if (!nativeHandle() || !isQueryOrChange(a.head) || a.batch) {
        return Session::queryBatch(statementName, sql, rows);
    }
    // Every row's values first: a missing parameter fails before anything is sent.
    std::vector<QList<QVariant>> values;
    values.reserve(rows.size());
    for (const Params& row : rows) {
        values.push_back(StatementPipeline::values(a, row, statementName, boundValue));
    }
    const QByteArray text = positionalText(a.adapted, Placeholder::Numbered).toUtf8();
    try {
        return pipelined(statementName, text, values, keepRows, serverStatement(text));
    } catch (const DbError& e) {
        // Prepared anew once when its tables changed, as execute() does, unless the failure
        // has spoilt a transaction (outside one the pipeline's rows were all undone).
        if (e.sqlState() != QLatin1String("0A000") || inTransaction_) {
            throw;
        }
        return pipelined(statementName, text, values, keepRows, serverStatement(text));
    }
}

std::vector<ResultSet> PgsqlSession::pipelined(const QString& statementName, const QByteArray& text,
                                               const std::vector<QList<QVariant>>& values,
                                               bool keepRows, const QByteArray& serverName) {
    PGconn* conn = nativeHandle();
    // The driver leaves the end of its last (finished) result unread: read it first, or libpq
    // takes the connection for busy.
    while (PGresult* r = PQgetResult(conn)) {
        PQclear(r);
    }
    const auto connectionFailure = [&] {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF) {
            while (PGresult* r = PQgetResult(conn)) {
                PQclear(r);
            }
            PQexitPipelineMode(conn);
        }
        failNative(statementName, QString(),
                   message.isEmpty() ? QStringLiteral("no connection to the server") : message);
    };
    if (!PQenterPipelineMode(conn)) {
        connectionFailure();
    }
    // What goes out, in order: the transaction control held back, the statement's preparation
    // (unless the server has it under serverName already), then each row's run.
    const std::vector<Pending> control = std::exchange(pending_, {});
    for (const Pending& c : control) {
        std::vector<const char*> params;
        for (const QByteArray& v : c.values) {
            params.push_back(v.constData());
        }
        if (!PQsendQueryParams(conn, c.text.constData(), int(params.size()), nullptr, params.data(),
                               nullptr, nullptr, 0)) {
            connectionFailure();
        }
    }
    const bool hasStatement = !values.empty();
    const bool prepare =
        hasStatement && (serverName.isEmpty() || !serverStatements_.contains(serverName));
    const int count = hasStatement ? int(values.front().size()) : 0;
    // Prepared with its parameter types left to the server, as the driver leaves them.
    if (prepare && !PQsendPrepare(conn, serverName.constData(), text.constData(), count, nullptr)) {
        connectionFailure();
    }
    std::vector<QByteArray> texts(static_cast<size_t>(count));
    std::vector<const char*> pointers(static_cast<size_t>(count));
    for (const QList<QVariant>& row : values) {
        for (int i = 0; i < count; ++i) {
            const QVariant& v = row[i];
            if (v.isNull()) {
                pointers[size_t(i)] = nullptr;
            } else {
                texts[size_t(i)] = pgsqlParamText(v);
                pointers[size_t(i)] = texts[size_t(i)].constData();
            }
        }
        if (!PQsendQueryPrepared(conn, serverName.constData(), count, pointers.data(), nullptr,
                                 nullptr, 0)) {
            connectionFailure();
        }
    }
    if (!PQpipelineSync(conn)) {
        connectionFailure();
    }
    // The answers, in the same order. After a failure the server skips the rest up to the
    // synchronisation point.
    const size_t firstRow = control.size() + (prepare ? 1 : 0);
    const size_t commands = firstRow + values.size();
    std::vector<ResultSet> results;
    results.reserve(values.size());
    std::optional<size_t> failed;
    QString state;
    QString message;
    bool broken = false;
    for (size_t command = 0; command < commands && !broken; ++command) {
        ResultSet building;
        std::vector<Oid> types;
        while (PGresult* r = PQgetResult(conn)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_FATAL_ERROR) {
                if (!failed) {
                    failed = command;
                    state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
                    message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                }
            } else if (command >= firstRow && status == PGRES_SINGLE_TUPLE) {
                pgsqlAppend(r, building, types); // the rest follows, then the end
            } else if (command >= firstRow && status == PGRES_TUPLES_OK) {
                pgsqlAppend(r, building, types);
                if (!keepRows) {
                    building.rows.clear();
                    building.columns.clear();
                }
                results.push_back(std::move(building));
            } else if (command >= firstRow && status == PGRES_COMMAND_OK) {
                const char* tuples = PQcmdTuples(r);
                results.emplace_back().rowsAffected =
                    tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
            }
            PQclear(r);
        }
        broken = PQstatus(conn) == CONNECTION_BAD;
    }
    if (broken) {
        if (message.isEmpty()) {
            message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        }
        state.clear(); // the connection's own failure, whatever the last statement said
    } else {
        // The synchronisation point closes the pipeline.
        while (PGresult* r = PQgetResult(conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) {
                break;
            }
        }
        PQexitPipelineMode(conn);
    }
    if (prepare && !serverName.isEmpty() && (!failed || *failed > control.size()) && !broken) {
        serverStatements_.insert(serverName);
    }
    if (failed && *failed >= firstRow && !broken && !serverName.isEmpty() &&
        state == QLatin1String("0A000")) {
        // "cached plan must not change result type": the statement's tables changed since it
        // was prepared. Let go, it is prepared anew when it runs next, in this unit or another.
        forgetServerStatement(text);
    }
    if (broken || failed) {
        if (message.isEmpty()) {
            message = QStringLiteral("no connection to the server");
        }
        if (failed && *failed < control.size()) {
            failNative(control[*failed].name, state, message);
        }
        if (failed && *failed >= firstRow && values.size() > 1) {
            if (inTransaction_) {
                transactionFailed_ = true;
            }
            raise(rowError(DbError(wordPgsqlError(state, message), statementName, state,
                                   pgsqlErrorKind(state)),
                           *failed - firstRow, values.size()));
        }
        failNative(statementName, state, message);
    }
    if (results.size() != values.size()) {
        failNative(statementName, QString(),
                   QStringLiteral("the server answered %1 of %2 rows")
                       .arg(results.size())
                       .arg(values.size()));
    }
    return results;
}

// The name the server keeps the statement under on this connection; the oldest is let go
// (with the next statement sent) when too many are kept.
QByteArray PgsqlSession::serverStatement(const QByteArray& text) {
    auto it = serverNames_.find(text);
    if (it != serverNames_.end()) {
        return it->second;
    }
    if (serverNames_.size() >= size_t(StatementPipeline::kCacheSize)) {
        const QByteArray oldest = serverOrder_.front();
        serverOrder_.pop_front();
        const QByteArray oldestName = serverNames_.at(oldest);
        serverNames_.erase(oldest);
        if (serverStatements_.remove(oldestName)) {
            pending_.push_back({"DEALLOCATE " + oldestName, {}, QStringLiteral("DEALLOCATE")});
        }
    }
    const QByteArray name = "ordertool_" + QByteArray::number(++serverStatementCount_);
    serverOrder_.push_back(text);
    return serverNames_.emplace(text, name).first->second;
}

void PgsqlSession::forgetServerStatement(const QByteArray& text) {
    auto it = serverNames_.find(text);
    if (it == serverNames_.end()) {
        return;
    }
    if (serverStatements_.remove(it->second)) {
        pending_.push_back({"DEALLOCATE " + it->second, {}, QStringLiteral("DEALLOCATE")});
    }
    serverOrder_.erase(std::find(serverOrder_.begin(), serverOrder_.end(), text));
    serverNames_.erase(it);
}

void PgsqlSession::flushPending() {
    if (!pending_.empty()) {
        pipelined(pending_.front().name, QByteArray(), {}, false, QByteArray());
    }
}

void PgsqlSession::check(const QString& statementName, const SqlText& sql) {
    detachCursors(); // preparing is a round trip on the connection a cursor streams on
    if (pipeline_.dialect().runsIfExistsOnClient() &&
        checkClientSideIf(*this, statementName, sql)) {
        return;
    }
    const auto p = pipeline_.prepare(sql);
    const PreparedText& a = *p;
    if (isQueryOrChange(a.head)) {
        prepared(statementName, a.text); // kept: the statement is about to run anyway
        return;
    }
    // Other statements (table changes) cannot be prepared; they run in a unit of work that is
    // rolled back, which PostgreSQL undoes entirely.
    if (inTransaction_) {
        throw DbError(QStringLiteral("Only queries and data changes can be checked inside a "
                                     "unit of work on this server."),
                      statementName);
    }
    Unit unit(*this);
    run(a.text, statementName);
    unit.rollback();
}

void PgsqlSession::failNative(const QString& statementName, const QString& state,
                              const QString& text) {
    // A failure while the BEGIN is still held back (a cursor opened before the unit) came
    // before the transaction reached the server and is not one of its statements.
    if (inTransaction_ && !beginPending()) {
        transactionFailed_ = true;
    }
    raise(DbError(wordPgsqlError(state, text), statementName, state, pgsqlErrorKind(state)));
}

namespace {

DbError procedureNotFound(const QString& name) {
    return DbError(QStringLiteral("Could not find stored procedure '%1'.").arg(name), name);
}

// The outputs of a call, from the one row its function returns.
void takeOutputs(const ResultSet& result, Params& params) {
    if (result.rows.empty()) {
        return;
    }
    const std::vector<QVariant>& row = result.rows.front();
    for (size_t c = 0; c < result.columns.size(); ++c) {
        Param* p = params.find(result.columns[c].name);
        if (p && p->direction != ParamDirection::Input) {
            p->value = row[c];
        }
    }
}

} // namespace

// A procedure is a function of the public schema returning one row: its inputs by position
// in the order declared, a column for each output and for the result.
QString PgsqlSession::procedureText(const QString& name, qsizetype inputs,
                                    Placeholder placeholder) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    const QString function = name.trimmed().toLower();
    if (!plain.match(function).hasMatch()) {
        throw procedureNotFound(name);
    }
    QStringList marks;
    for (qsizetype i = 0; i < inputs; ++i) {
        marks << (placeholder == Placeholder::Numbered ? QStringLiteral("$%1").arg(i + 1)
                                                       : QStringLiteral("?"));
    }
    return QStringLiteral("SELECT * FROM public.%1(%2)")
        .arg(function, marks.join(QStringLiteral(", ")));
}

QList<QVariant> PgsqlSession::procedureInputs(const Params& params) {
    QList<QVariant> inputs;
    for (const Param& p : params.items()) {
        if (p.direction == ParamDirection::Input || p.direction == ParamDirection::InputOutput) {
            inputs << boundValue(p.value);
        }
    }
    return inputs;
}

void PgsqlSession::callProcedure(const QString& name, Params& params) {
    detachCursors();
    const QList<QVariant> inputs = procedureInputs(params);
    const bool native = nativeHandle() != nullptr;
    const QString text =
        procedureText(name, inputs.size(), native ? Placeholder::Numbered : Placeholder::Question);
    // Inside the caller's transaction a failed call leaves the work before it standing.
    std::optional<Unit> unit;
    if (inTransaction_) {
        unit.emplace(*this);
    }
    ResultSet result;
    try {
        if (native) {
            const QByteArray utf8 = text.toUtf8();
            result =
                std::move(pipelined(name, utf8, {inputs}, true, serverStatement(utf8)).front());
        } else {
            QSqlQuery& q = prepared(name, text);
            for (int i = 0; i < inputs.size(); ++i) {
                q.bindValue(i, inputs[i]);
            }
            result = runQuery(name, q, true, text);
        }
    } catch (const DbError& e) {
        if (e.sqlState() == QLatin1String("42883")) {
            if (unit) {
                unit->rollback();
            }
            // A prepared call of a function not there: forget it, it may be made later.
            prepared_.erase(text);
            forgetServerStatement(text.toUtf8());
            throw procedureNotFound(name);
        }
        throw;
    }
    if (unit) {
        unit->commit();
    }
    takeOutputs(result, params);
}

void PgsqlSession::callProcedureBatch(const QString& name, std::vector<Params>& calls) {
    if (calls.empty()) {
        return;
    }
    detachCursors();
    if (!nativeHandle()) {
        Session::callProcedureBatch(name, calls);
        return;
    }
    std::vector<QList<QVariant>> values;
    values.reserve(calls.size());
    for (const Params& call : calls) {
        values.push_back(procedureInputs(call));
    }
    const QString text = procedureText(name, values.front().size(), Placeholder::Numbered);
    std::vector<ResultSet> results;
    try {
        const QByteArray utf8 = text.toUtf8();
        results = pipelined(name, utf8, values, true, serverStatement(utf8));
    } catch (const DbError& e) {
        if (e.sqlState() == QLatin1String("42883")) {
            throw procedureNotFound(name);
        }
        throw;
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        takeOutputs(results[i], calls[i]);
    }
}

void PgsqlSession::run(const QString& sql, const QString& statementName) {
    detachCursors();
    flushPending();
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    runQuery(statementName, q, false, sql);
}

} // namespace db
