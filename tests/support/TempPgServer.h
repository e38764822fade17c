#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

namespace db {
class Connection;
class QtSqlConnection;
} // namespace db

namespace testing_support {

// A throw-away PostgreSQL server for tests: initdb and pg_ctl of the system's PostgreSQL 15
// in a temporary folder, listening on 127.0.0.1 on a free port and on a socket in that
// folder, without fsync, in the time zone UTC+14. Run as the postgres user when started as root
// (initdb refuses root). Stopped and removed with the object; one left behind by a test
// program that crashed is stopped and removed by the next one that starts a server.
//
// ORDERTOOL_TEST_PGSQL=pgsql://user:pass@host:port/db names an existing server instead; its
// schemas of the databases a test asks for are dropped and made anew.
//
// When neither is possible, available() is false and whyUnavailable() says why.
class TempPgServer {
public:
    TempPgServer();
    ~TempPgServer();
    TempPgServer(const TempPgServer&) = delete;
    TempPgServer& operator=(const TempPgServer&) = delete;

    // One server per test program, started on first use (about two seconds).
    static TempPgServer& shared();

    bool available() const { return !serverName_.isEmpty(); }
    QString whyUnavailable() const { return why_; }
    QString serverName() const { return serverName_; }

    // Empty schemas, one per database of the system named (dropped first when present).
    void resetDatabases(const QStringList& databases) const;

    // The demo company, as `ordertool-db init --demo` writes it, in place of whatever the
    // server's schemas held. False, with the tool's complaint in why, when it failed.
    bool loadDemo(QString* why) const;

    // Runs one statement with search_path set to the database's schema; throws
    // std::runtime_error. Works beside the program's own database layer, as another client.
    void exec(const QString& database, const QString& sql) const;
    // Every row of a select, its columns joined by '|', NULL written as "NULL".
    std::vector<std::string> rows(const QString& database, const QString& sql) const;
    QVariant scalar(const QString& database, const QString& sql) const;

    // A connection registered under the name, pointed at a database of this server.
    std::unique_ptr<db::Connection> connect(const QString& connectionName, const QString& database,
                                            const QStringList& moreParams = {}) const;

private:
    bool start(QString* why);
    void stop();
    bool runTool(const QString& tool, const QStringList& args, QString* output,
                 const QString& workingDir = {}) const;
    void sweepAbandoned() const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString dataDir_;
    QString serverName_;
    QString why_;
    std::unique_ptr<db::QtSqlConnection> admin_; // this object's own client connection
    bool started_ = false;
};

} // namespace testing_support
