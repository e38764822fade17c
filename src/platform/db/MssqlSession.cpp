#include "platform/db/MssqlSession.h"

#include "platform/db/DbError.h"
#include "platform/db/MssqlDialect.h"
#include "platform/db/MssqlText.h"
#include "platform/db/OdbcArrays.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace db {

namespace {

// Room for a text output of a procedure: Qt's driver sizes the buffer by the value bound, and
// binds anything longer than 254 bytes as a long (text) parameter, which outputs cannot be.
constexpr int kOutputTextSize = 254;

// The value as handed to the driver. Date-times go as ISO 8601 text, which the server reads
// alike under every language and date format of the login.
QVariant boundValue(const QVariant& v) {
    return boundQtValue(v, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

// What an output parameter is bound with, so that the driver has room of the right type.
QVariant outputPlaceholder(FieldType type) {
    switch (type) {
    case FieldType::Integer:
        return QVariant::fromValue<qint64>(0);
    case FieldType::Float:
        return 0.0;
    case FieldType::DateTime:
        return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    case FieldType::Text:
        break;
    }
    return QString(kOutputTextSize, QLatin1Char(' '));
}

// Qt hands a text output back as the whole buffer: the value ends at its terminator.
QVariant outputValue(const QVariant& v, FieldType type) {
    if (v.isNull() || !v.isValid()) {
        return {};
    }
    if (type == FieldType::Text) {
        QString s =
            v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
        const qsizetype end = s.indexOf(QChar(0));
        return end >= 0 ? s.left(end) : s;
    }
    return convertTo(v, type);
}

// A statement runs at most this long. Qt's driver has no setting for it; the handle of the
// prepared statement takes it directly.
void limitTime(QSqlQuery& q, int seconds) {
    if (seconds <= 0) {
        return;
    }
    const QVariant handle = q.result()->handle();
    if (handle.typeId() != QMetaType::VoidStar) {
        return;
    }
    SQLHANDLE statement = *static_cast<SQLHANDLE const*>(handle.constData());
    if (statement) {
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
    }
}

// The server's error of a failed statement, read from its handle before the query is finished:
// Qt's error keeps the number of the last message only, which after a failed statement may be
// 3621 ("The statement has been terminated."), and no SQLSTATE at all.
odbc::Diagnostic diagnosticOf(const QSqlQuery& q) {
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (handle.typeId() != QMetaType::VoidStar) {
        return {};
    }
    return odbc::statementDiagnostic(*static_cast<SQLHANDLE const*>(handle.constData()));
}

// The connection's own ODBC handle, under Qt's driver.
SQLHANDLE connectionHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.typeId() != QMetaType::VoidStar) {
        return nullptr;
    }
    return *static_cast<SQLHANDLE const*>(handle.constData());
}

QSql::ParamType paramType(ParamDirection d) {
    switch (d) {
    case ParamDirection::Input:
        return QSql::In;
    case ParamDirection::InputOutput:
        return QSql::InOut;
    case ParamDirection::Output:
    case ParamDirection::Result:
        break;
    }
    return QSql::Out;
}

} // namespace

QString mssqlSqlState(const QSqlError& error) {
    // Later Qt versions end the database text with ", <SQLSTATE>"; 6.4 gives none.
    static const QRegularExpression tail(QStringLiteral(", ([0-9A-Z]{5})(?:;[0-9A-Z]{5})*$"));
    const QRegularExpressionMatch m = tail.match(error.databaseText().trimmed());
    return m.hasMatch() ? m.captured(1) : QString();
}

int mssqlNativeCode(const QSqlError& error) {
    // Several diagnostic records give several numbers; the first that is one counts.
    const QStringList codes = error.nativeErrorCode().split(QLatin1Char(';'));
    for (const QString& c : codes) {
        if (const int n = c.trimmed().toInt(); n != 0) {
            return n;
        }
    }
    return 0;
}

MssqlSession::MssqlSession(const ConnectionSettings& settings)
    : connection_(QStringLiteral("QODBC"), QStringLiteral("mssql")),
      databaseName_(settings.databaseName.trimmed()), pipeline_(std::make_unique<MssqlDialect>()),
      maxQueryTimeSeconds_(settings.maxQueryTimeSeconds) {
    QSqlDatabase db = connection_.database();
    if (!db.isValid()) {
        throw DbError(QStringLiteral("SQL Server does not exist or access denied. Possible "
                                     "network error. (the ODBC driver of Qt is not installed)"),
                      QString(), 0, DbErrorKind::Connection);
    }
    db.setDatabaseName(mssql::connectionString(settings));
    db.setConnectOptions(
        QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(mssql::kLoginTimeoutSeconds));
    if (!db.open()) {
        const QSqlError e = db.lastError();
        const QString native = qtNativeText(e);
        const QString state = mssqlSqlState(e);
        const int code = mssqlNativeCode(e);
        // The server answered and refused (a login it does not know, a database it does not
        // have): its own words. Anything else never reached it.
        if ((code > 0 && code < 20000) || native.contains(QLatin1String("Login failed")) ||
            native.contains(QLatin1String("Cannot open database"))) {
            throw DbError(native, settings.databaseName, code, mssql::errorKind(state, code));
        }
        throw DbError(QStringLiteral("SQL Server does not exist or access denied. Possible "
                                     "network error. (%1)")
                          .arg(native),
                      settings.databaseName, code, DbErrorKind::Connection);
    }
    if (SQLHANDLE handle = connectionHandle(db)) {
        const odbc::ArraySupport support = odbc::arraySupport(handle);
        parameterArrays_ =
            support.resultsPerRow && mssql::sendsParameterArrays(settings, support.driver);
    }
}

MssqlSession::~MssqlSession() {
    if (inTransaction_ && !lost()) {
        // A failure means the connection is gone, and the transaction with it.
        QSqlQuery q(connection_.database());
        q.exec(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
    }
}

void MssqlSession::fail(const QString& statementName, QSqlQuery& q) {
    const QSqlError error = q.lastError();
    const odbc::Diagnostic d = diagnosticOf(q);
    q.finish();
    const QString state = d.sqlState.isEmpty() ? mssqlSqlState(error) : d.sqlState;
    const int code = d.sqlState.isEmpty() ? mssqlNativeCode(error) : d.nativeCode;
    if (qtNativeText(error).isEmpty() && state.isEmpty() && code == 0) {
        // Qt refuses without a word to run on a connection its driver holds for closed.
        raise(DbError(QStringLiteral("Possible network error. (no connection to the server)"),
                      statementName, 0, DbErrorKind::Connection));
    }
    raise(DbError(mssql::wordError(state, code, qtNativeText(error)), statementName, code,
                  mssql::errorKind(state, code)));
}

ResultSet MssqlSession::results(const QString& statementName, QSqlQuery& q, bool batch) {
    ResultSet result;
    auto take = [&] {
        if (q.isSelect()) {
            // Rows come from the last statement that returns any.
            ResultSet r = readQtRows(q);
            if (q.lastError().isValid()) {
                fail(statementName, q);
            }
            result = std::move(r);
        } else if (!batch && !result.hasRows()) {
            // The last count given; -1 is none (a condition that did not hold, a COMMIT).
            if (const int n = q.numRowsAffected(); n >= 0) {
                result.rowsAffected = n;
            }
        }
    };
    take();
    while (q.nextResult()) {
        take();
    }
    // A later statement of a batch that failed ends the results with its error.
    if (q.lastError().isValid()) {
        fail(statementName, q);
    }
    q.finish();
    return result;
}

ResultSet MssqlSession::execute(const QString& statementName, const SqlText& sql,
                                const Params& params) {
    const auto prepared = pipeline_.prepare(sql);
    const PreparedText& p = *prepared;
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    bool ok = false;
    if (p.names.isEmpty() && maxQueryTimeSeconds_ <= 0) {
        ok = q.exec(p.text);
    } else {
        if (!q.prepare(p.text)) {
            fail(statementName, q);
        }
        limitTime(q, maxQueryTimeSeconds_);
        const QList<QVariant> values =
            StatementPipeline::values(p, params, statementName, boundValue);
        for (int i = 0; i < values.size(); ++i) {
            q.bindValue(i, values[i]);
        }
        ok = q.exec();
    }
    if (!ok) {
        fail(statementName, q);
    }
    return results(statementName, q, p.batch);
}

std::optional<std::vector<ResultSet>> MssqlSession::runArray(const QString& statementName,
                                                             const SqlText& sql,
                                                             const std::vector<Params>& rows,
                                                             const QStringList& heads,
                                                             QString (*text)(const QString&)) {
    if (!parameterArrays_ || rows.size() < 2) {
        return std::nullopt;
    }
    const auto prepared = pipeline_.prepare(sql);
    const PreparedText& p = *prepared;
    if (p.batch || p.names.isEmpty() || !heads.contains(p.head)) {
        return std::nullopt;
    }
    std::vector<QList<QVariant>> values;
    values.reserve(rows.size());
    for (const Params& row : rows) {
        values.push_back(StatementPipeline::values(p, row, statementName, boundValue));
    }
    SQLHANDLE handle = connectionHandle(connection_.database());
    if (!handle || !odbc::ArrayStatement::bindable(values)) {
        return std::nullopt;
    }
    // The server runs the rows after a failed one all the same: outside a unit of work the
    // batch is made one, so that a failure leaves nothing stored.
    const bool own = !inTransaction_;
    if (own) {
        begin();
    }
    auto takeBack = qScopeGuard([this, own] {
        if (!own) {
            return; // the unit takes it back
        }
        try {
            rollback();
        } catch (const DbError&) {
            // The connection is gone, and the transaction with it.
        }
    });
    std::vector<ResultSet> results;
    try {
        results = odbc::ArrayStatement::run(handle, text(p.text), values, maxQueryTimeSeconds_);
    } catch (const odbc::ArrayFailure& f) {
        const odbc::Diagnostic& d = f.diagnostic;
        const QString native = !d.text.isEmpty() ? d.text
                               : d.sqlState.isEmpty()
                                   ? QStringLiteral("The server refused a row without a message.")
                                   : d.sqlState;
        const DbError e(mssql::wordError(d.sqlState, d.nativeCode, native), statementName,
                        d.nativeCode, mssql::errorKind(d.sqlState, d.nativeCode));
        raise(f.row >= 0 ? rowError(e, size_t(f.row), rows.size()) : rowsError(e, rows.size()));
    }
    takeBack.dismiss();
    if (own) {
        commit();
    }
    return results;
}

std::vector<qint64> MssqlSession::executeBatch(const QString& statementName, const SqlText& sql,
                                               const std::vector<Params>& rows) {
    static const QStringList changes{QStringLiteral("insert"), QStringLiteral("update"),
                                     QStringLiteral("delete")};
    const auto results = runArray(statementName, sql, rows, changes, mssql::countedChange);
    if (!results) {
        return Session::executeBatch(statementName, sql, rows);
    }
    std::vector<qint64> counts;
    counts.reserve(results->size());
    for (const ResultSet& r : *results) {
        counts.push_back(r.rows.empty() || r.rows.front().empty()
                             ? 0
                             : variantToInteger(r.rows.front().front()));
    }
    return counts;
}

std::vector<ResultSet> MssqlSession::queryBatch(const QString& statementName, const SqlText& sql,
                                                const std::vector<Params>& rows) {
    static const QStringList selects{QStringLiteral("select")};
    auto results =
        runArray(statementName, sql, rows, selects, [](const QString& text) { return text; });
    return results ? std::move(*results) : Session::queryBatch(statementName, sql, rows);
}

void MssqlSession::check(const QString& statementName, const SqlText& sql) {
    // Compiled by the server and not run: under NOEXEC it stops after compiling the batch (a
    // table the batch itself would create is resolved only when it runs).
    const auto prepared = pipeline_.prepare(sql);
    const PreparedText& p = *prepared;
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SET NOEXEC ON;\n") + p.text +
                   QStringLiteral("\n;SET NOEXEC OFF;"))) {
        fail(statementName, q); // nothing ran: NOEXEC was not set
    }
    for (int i = 0; i < p.names.size(); ++i) {
        q.bindValue(i, QVariant(QMetaType::fromType<QString>()));
    }
    if (!q.exec()) {
        QSqlQuery off(connection_.database());
        off.exec(QStringLiteral("SET NOEXEC OFF"));
        fail(statementName, q);
    }
    while (q.nextResult()) {
    }
    q.finish();
}

namespace {

QString callOf(const QString& name, const Params& params) {
    const QString call = mssql::procedureCall(name, params);
    if (call.isEmpty()) {
        throw DbError(QStringLiteral("Could not find stored procedure '%1'.").arg(name), name);
    }
    return call;
}

} // namespace

void MssqlSession::withoutCounts(const QString& name, const std::function<void()>& calls) {
    // Output parameters reach the client only after every result of the call. A procedure
    // inherits NOCOUNT from the session: with it on, its row counts do not come first.
    run(QStringLiteral("SET NOCOUNT ON"), name);
    auto countsBack = qScopeGuard([this, &name] {
        try {
            run(QStringLiteral("SET NOCOUNT OFF"), name);
        } catch (const DbError&) {
            // The connection is gone; the next statement says so.
        }
    });
    calls();
}

void MssqlSession::callProcedure(const QString& name, Params& params) {
    const QString call = callOf(name, params);
    withoutCounts(name, [&] { callQuietly(name, call, params); });
}

void MssqlSession::callProcedureBatch(const QString& name, std::vector<Params>& calls) {
    // Counts are turned off once for every call, not around each.
    QStringList texts;
    for (const Params& params : calls) {
        texts << callOf(name, params);
    }
    if (calls.empty()) {
        return;
    }
    withoutCounts(name, [&] {
        for (size_t i = 0; i < calls.size(); ++i) {
            try {
                callQuietly(name, texts[qsizetype(i)], calls[i]);
            } catch (const DbError& e) {
                throw rowError(e, i, calls.size()); // a lost session was marked so already
            }
        }
    });
}

void MssqlSession::callQuietly(const QString& name, const QString& call, Params& params) {
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.prepare(call)) {
        fail(name, q);
    }
    limitTime(q, maxQueryTimeSeconds_);
    std::vector<int> positions; // of each parameter; -1 for none
    int position = 0;
    // The result comes first in the call escape, whatever its place in the list.
    for (const Param& p : params.items()) {
        if (p.direction == ParamDirection::Result) {
            q.bindValue(position++, QVariant::fromValue<qint64>(0), QSql::Out);
            break;
        }
    }
    for (const Param& p : params.items()) {
        if (p.direction == ParamDirection::Result) {
            positions.push_back(0);
            continue;
        }
        positions.push_back(position);
        const QVariant value =
            p.direction == ParamDirection::Output ? outputPlaceholder(p.type) : boundValue(p.value);
        q.bindValue(position++, value, paramType(p.direction));
    }
    if (!q.exec()) {
        fail(name, q);
    }
    // Qt's driver takes the outputs as the call returns: a procedure that returns rows first
    // has not sent them yet, and its outputs would read as what was bound.
    bool rows = q.isSelect();
    while (q.nextResult()) {
        rows = rows || q.isSelect();
    }
    if (q.lastError().isValid()) {
        fail(name, q);
    }
    if (rows) {
        q.finish();
        throw DbError(QStringLiteral("Procedure '%1' returned rows; its output parameters cannot "
                                     "be read.")
                          .arg(name),
                      name);
    }
    for (size_t i = 0; i < params.items().size(); ++i) {
        Param& p = params.items()[i];
        if (p.direction == ParamDirection::Input) {
            continue;
        }
        const FieldType type = p.direction == ParamDirection::Result ? FieldType::Integer : p.type;
        p.value = outputValue(q.boundValue(positions[i]), type);
    }
    q.finish();
}

ResultSet MssqlSession::run(const QString& sql, const QString& statementName) {
    QSqlQuery q(connection_.database());
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.exec(sql)) {
        fail(statementName, q);
    }
    return results(statementName, q, false);
}

// Transactions are the server's own statements, not the driver's manual-commit mode: in that
// mode no transaction exists before the first statement, and a savepoint taken first fails.
void MssqlSession::begin() {
    if (inTransaction_) {
        throw DbError(QStringLiteral("A transaction is already active on this connection."));
    }
    run(QStringLiteral("BEGIN TRANSACTION"), QStringLiteral("BEGIN TRANSACTION"));
    inTransaction_ = true;
}

void MssqlSession::commit() {
    try {
        // Fails when the server has rolled the transaction back itself (a deadlock victim).
        run(QStringLiteral("COMMIT TRANSACTION"), QStringLiteral("COMMIT"));
    } catch (const DbError&) {
        rollback();
        throw;
    }
    inTransaction_ = false;
}

void MssqlSession::rollback() {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    run(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), QStringLiteral("ROLLBACK"));
}

void MssqlSession::savepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    run(QStringLiteral("SAVE TRANSACTION %1").arg(name));
}

void MssqlSession::releaseSavepoint(const QString& name) {
    // The server has no release: a savepoint simply stays part of the transaction.
    checkSavepointName(name, kMaxSavepointName);
}

void MssqlSession::rollbackToSavepoint(const QString& name) {
    checkSavepointName(name, kMaxSavepointName);
    run(QStringLiteral("ROLLBACK TRANSACTION %1").arg(name));
}

} // namespace db
