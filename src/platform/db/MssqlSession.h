#pragma once

#include "platform/db/Backend.h"
#include "platform/db/QtSqlDriver.h"
#include "platform/db/StatementPipeline.h"

#include <functional>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace db {

// One ODBC connection to a SQL Server database. Statements run as written, their named
// parameters bound by position; procedures through the ODBC call escape. Queries are
// forward-only and finished before the next one runs: the server keeps one active result
// per connection. A batch of one data change or select goes as one ODBC parameter array where
// the driver runs each row as its own call and gives each row's result (Microsoft's);
// otherwise its rows go one by one, a round trip each.
class MssqlSession : public Session {
public:
    explicit MssqlSession(const ConnectionSettings& settings);
    ~MssqlSession() override;

    BackendKind kind() const override { return BackendKind::Mssql; }
    QString databaseName() const override { return databaseName_; }

    ResultSet execute(const QString& statementName, const SqlText& sql,
                      const Params& params) override;
    std::vector<qint64> executeBatch(const QString& statementName, const SqlText& sql,
                                     const std::vector<Params>& rows) override;
    std::vector<ResultSet> queryBatch(const QString& statementName, const SqlText& sql,
                                      const std::vector<Params>& rows) override;
    void check(const QString& statementName, const SqlText& sql) override;
    void callProcedure(const QString& name, Params& params) override;
    void callProcedureBatch(const QString& name, std::vector<Params>& calls) override;

    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    void savepoint(const QString& name) override;
    void releaseSavepoint(const QString& name) override;
    void rollbackToSavepoint(const QString& name) override;

    // Runs a text without parameters as it is (set-up, one batch of a script).
    ResultSet run(const QString& sql, const QString& statementName = {});

private:
    ResultSet results(const QString& statementName, QSqlQuery& q, bool batch);
    // Each row's result of a statement of the given head sent as one parameter array, the text
    // made by the given step; nothing when the rows go one by one.
    std::optional<std::vector<ResultSet>> runArray(const QString& statementName, const SqlText& sql,
                                                   const std::vector<Params>& rows,
                                                   const QStringList& heads,
                                                   QString (*text)(const QString&));
    // Runs the calls with the session's row counts off, turned on again after.
    void withoutCounts(const QString& name, const std::function<void()>& calls);
    // One procedure call through its escape, counts already off.
    void callQuietly(const QString& name, const QString& call, Params& params);
    // Throws the error of the failed query, finishing it.
    [[noreturn]] void fail(const QString& statementName, QSqlQuery& q);
    static constexpr int kMaxSavepointName = 32; // the server's longest identifier

    QtSqlConnection connection_; // declared first: outlives every query
    QString databaseName_;
    StatementPipeline pipeline_;
    int maxQueryTimeSeconds_ = 0;
    bool inTransaction_ = false;
    bool parameterArrays_ = false; // the driver runs a batch's rows as one array
};

// The SQLSTATE and native error number of a Qt ODBC error (0 when it gave none).
QString mssqlSqlState(const QSqlError& error);
int mssqlNativeCode(const QSqlError& error);

} // namespace db
