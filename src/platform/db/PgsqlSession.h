#pragma once

#include "platform/db/Backend.h"
#include "platform/db/OpenCursors.h"
#include "platform/db/Parameters.h"
#include "platform/db/PgsqlBackend.h"
#include "platform/db/QtSqlDriver.h"
#include "platform/db/StatementPipeline.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <deque>
#include <memory>
#include <unordered_map>

class QSqlError;
typedef struct pg_conn PGconn;

namespace db {

class PgsqlCursor;

// One connection to a PostgreSQL server. The session's database of the system is the schema
// searched first; three-part names "Nvk.dbo.Product" become "nvk.Product". Each distinct
// statement is prepared once per connection and run again with new values.
class PgsqlSession : public Session {
public:
    PgsqlSession(const PgsqlAddress& address, const ConnectionSettings& settings);
    ~PgsqlSession() override;

    BackendKind kind() const override { return BackendKind::Pgsql; }
    QString databaseName() const override { return databaseName_; }

    ResultSet execute(const QString& statementName, const SqlText& sql,
                      const Params& params) override;
    void check(const QString& statementName, const SqlText& sql) override;
    // The rows go out in one pipeline on libpq's connection under the driver: the statement
    // prepared once, every row sent without waiting for the answer of the one before, all
    // answers read after one synchronisation point.
    std::vector<qint64> executeBatch(const QString& statementName, const SqlText& sql,
                                     const std::vector<Params>& rows) override;
    std::vector<ResultSet> queryBatch(const QString& statementName, const SqlText& sql,
                                      const std::vector<Params>& rows) override;
    std::unique_ptr<Cursor> openCursor(const QString& statementName, const SqlText& sql,
                                       const Params& params) override;
    void callProcedure(const QString& name, Params& params) override;
    // The calls go out in one pipeline, as a batch does; a failed one fails the unit whole.
    void callProcedureBatch(const QString& name, std::vector<Params>& calls) override;

    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    void savepoint(const QString& name) override;
    void releaseSavepoint(const QString& name) override;
    void rollbackToSavepoint(const QString& name) override;

    // Runs plain SQL without parameters and without preparing it (set-up, DDL).
    void run(const QString& sql, const QString& statementName = {});

    // The statement as PostgreSQL runs it: three-part names schema-qualified, bracketed and
    // quoted names lower-cased as PostgreSQL folds unquoted ones, comments dropped.
    static SqlText adapt(const SqlText& sql);

private:
    friend class PgsqlCursor;
    // The driver streams one result per connection and drops the rest of it when another
    // statement runs: an open cursor reads its remaining rows ahead first.
    void detachCursors() { cursors_.detachAll(); }
    QSqlQuery& prepared(const QString& statementName, const QString& text);
    ResultSet runQuery(const QString& statementName, QSqlQuery& q, bool prepared,
                       const QString& text);
    std::vector<ResultSet> runBatch(const QString& statementName, const SqlText& sql,
                                    const std::vector<Params>& rows, bool keepRows);
    // Transaction control held back, sent before the next statement in the same turn.
    struct Pending {
        QByteArray text;
        std::vector<QByteArray> values;
        QString name; // for errors
    };
    // Runs the text once per row of values in one pipeline on libpq's connection, after the
    // held-back transaction control: one turn of the conversation for them all. The statement
    // is kept on the server under serverName (prepared with its first run); an empty name
    // prepares it for this run only. A select's rows are kept when keepRows. No values: only
    // the held-back control goes out.
    std::vector<ResultSet> pipelined(const QString& statementName, const QByteArray& text,
                                     const std::vector<QList<QVariant>>& values, bool keepRows,
                                     const QByteArray& serverName);
    void flushPending();
    void control(const QString& statementName, const QString& text,
                 const QList<QVariant>& values = {});
    bool beginPending() const;
    QByteArray serverStatement(const QByteArray& text);
    void forgetServerStatement(const QByteArray& text);
    static QString procedureText(const QString& name, qsizetype inputs, Placeholder placeholder);
    static QList<QVariant> procedureInputs(const Params& params);
    [[noreturn]] void fail(const QString& statementName, const QSqlError& error);
    [[noreturn]] void failNative(const QString& statementName, const QString& state,
                                 const QString& text);
    static constexpr int kMaxSavepointName = 63; // the server's longest identifier
    // The value as it is handed to the driver.
    static QVariant boundValue(const QVariant& v);
    // libpq's connection under the driver; null when the driver hides it.
    PGconn* nativeHandle() const;
    void setting(const QString& name, const QString& value);

    QtSqlConnection connection_; // declared first: outlives the queries below
    QString databaseName_;
    StatementPipeline pipeline_;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> prepared_; // by the adapted text
    OpenCursors cursors_; // open, with rows still coming from the server
    std::vector<Pending> pending_;
    // Statements the server keeps for this connection: adapted text -> name, oldest first.
    std::unordered_map<QByteArray, QByteArray> serverNames_;
    std::deque<QByteArray> serverOrder_;
    QSet<QByteArray> serverStatements_; // the names prepared on the server
    int serverStatementCount_ = 0;
    bool inTransaction_ = false;
    // PostgreSQL refuses every statement of a transaction after one failed, until it rolls
    // back (or back to a savepoint), and turns a COMMIT of it into a silent ROLLBACK.
    bool transactionFailed_ = false;
};

} // namespace db
