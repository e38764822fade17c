#include "support/TempPgServer.h"
#include "support/ToolRun.h"

#include "platform/db/Connection.h"
#include "platform/db/PgsqlBackend.h"
#include "platform/db/PgsqlSession.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

const QString kBinDir = QStringLiteral("/usr/lib/postgresql/15/bin");
const QString kDatabase = QStringLiteral("ordertool_test");
const QString kOwnerFile = QStringLiteral("owner.pid");

// A port nobody listens on now. The server may still lose it to another program before it
// binds; start() then tries again with another.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

QString uniqueName() {
    static int counter = 0;
    return QStringLiteral("temp-pg-admin-%1").arg(++counter);
}

std::unique_ptr<db::QtSqlConnection> openAdmin(const db::PgsqlAddress& a, QString* why) {
    auto c = std::make_unique<db::QtSqlConnection>(QStringLiteral("QPSQL"), uniqueName());
    QSqlDatabase db = c->database();
    if (!db.isValid()) {
        *why = QStringLiteral("Qt's PostgreSQL driver (libqt6sql6-psql) is not installed");
        return nullptr;
    }
    db.setHostName(a.host);
    db.setPort(a.port);
    db.setDatabaseName(a.database);
    db.setUserName(a.user);
    db.setPassword(a.password);
    if (!db.open()) {
        *why = QStringLiteral("cannot connect to the test server: ") + db.lastError().text();
        return nullptr;
    }
    QSqlQuery quiet(db);
    quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
    return c;
}

} // namespace

TempPgServer::TempPgServer() {
    const QByteArray given = qgetenv("ORDERTOOL_TEST_PGSQL");
    if (!given.isEmpty()) {
        const QString name = QString::fromUtf8(given);
        const auto address = db::PgsqlAddress::parse(name);
        if (!address) {
            why_ = QStringLiteral("ORDERTOOL_TEST_PGSQL is not pgsql://user:pass@host:port/db");
            return;
        }
        admin_ = openAdmin(*address, &why_);
        if (admin_) {
            serverName_ = name;
        }
        return;
    }
    if (!start(&why_)) {
        stop();
    }
}

TempPgServer::~TempPgServer() {
    stop();
}

TempPgServer& TempPgServer::shared() {
    // Destroyed at exit, after every test: the server is stopped and its folder removed.
    static TempPgServer server;
    return server;
}

bool TempPgServer::runTool(const QString& tool, const QStringList& args, QString* output,
                           const QString& workingDir) const {
    QProcess p;
    p.setWorkingDirectory(workingDir.isEmpty() ? dir_->path() : workingDir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = QDir(kBinDir).filePath(tool);
    if (::geteuid() == 0) {
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    } else {
        p.start(program, args);
    }
    const bool finished = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool TempPgServer::start(QString* why) {
    for (const char* tool : {"initdb", "pg_ctl"}) {
        if (!QFileInfo(QDir(kBinDir).filePath(QLatin1String(tool))).isExecutable()) {
            *why = QStringLiteral("PostgreSQL 15 is not installed (%1/%2 missing; "
                                  "scripts/install-deps.sh installs postgresql-15)")
                       .arg(kBinDir, QLatin1String(tool));
            return false;
        }
    }
    dir_ =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ordertool-pg-XXXXXX"));
    if (!dir_->isValid()) {
        *why = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            *why = QStringLiteral("running as root and there is no postgres user to run the "
                                  "server as");
            return false;
        }
        if (::chown(QFile::encodeName(dir_->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = QStringLiteral("cannot hand the temporary folder to the postgres user");
            return false;
        }
    }
    // Whose server this is: a later run stops it should this process die without cleaning up.
    QFile owner(dir_->filePath(kOwnerFile));
    if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(::getpid())) <= 0) {
        *why = QStringLiteral("cannot write ") + owner.fileName();
        return false;
    }
    owner.close();
    dataDir_ = dir_->filePath(QStringLiteral("data"));
    QString out;
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir_, QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                  QStringLiteral("--no-sync")},
                 &out)) {
        *why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        const int port = freePort();
        const QString options =
            // A time zone far from any workstation's: a session that does not set its own
            // shows in every test that reads the server's clock.
            QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off "
                           "-c synchronous_commit=off -c full_page_writes=off "
                           "-c TimeZone=Pacific/Kiritimati")
                .arg(port)
                .arg(dir_->path());
        if (runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataDir_, QStringLiteral("-l"),
                     dir_->filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                     QStringLiteral("start")},
                    &out)) {
            started_ = true;
            serverName_ =
                QStringLiteral("pgsql://postgres@127.0.0.1:%1/%2").arg(port).arg(kDatabase);
            db::PgsqlAddress maintenance = *db::PgsqlAddress::parse(serverName_);
            maintenance.database = QStringLiteral("postgres");
            {
                auto admin = openAdmin(maintenance, why);
                if (!admin) {
                    serverName_.clear();
                    return false;
                }
                QSqlQuery q(admin->database());
                if (!q.exec(QStringLiteral("CREATE DATABASE ") + kDatabase)) {
                    *why = QStringLiteral("CREATE DATABASE failed: ") + q.lastError().text();
                    serverName_.clear();
                    return false;
                }
            }
            admin_ = openAdmin(*db::PgsqlAddress::parse(serverName_), why);
            if (!admin_) {
                serverName_.clear();
                return false;
            }
        }
    }
    if (!started_) {
        *why = QStringLiteral("pg_ctl start failed: ") + out;
        return false;
    }
    return true;
}

// Servers left running by test programs that crashed or were killed: stopped and removed.
void TempPgServer::sweepAbandoned() const {
    const QFileInfoList dirs =
        QDir(QDir::tempPath())
            .entryInfoList({QStringLiteral("ordertool-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& d : dirs) {
        QFile owner(QDir(d.filePath()).filePath(kOwnerFile));
        if (!owner.open(QIODevice::ReadOnly)) {
            continue; // being set up right now, or not ours
        }
        bool ok = false;
        const pid_t pid = pid_t(owner.readAll().trimmed().toLongLong(&ok));
        if (!ok || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) {
            continue; // its owner still runs
        }
        const QString data = QDir(d.filePath()).filePath(QStringLiteral("data"));
        if (QFileInfo::exists(QDir(data).filePath(QStringLiteral("postmaster.pid")))) {
            QString out;
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"),
                     QStringLiteral("-w"), QStringLiteral("stop")},
                    &out, d.filePath());
        }
        QDir(d.filePath()).removeRecursively();
    }
}

void TempPgServer::stop() {
    admin_.reset();
    if (started_) {
        QString out;
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                &out);
        started_ = false;
    }
    dir_.reset(); // removes the folder and the data in it
}

void TempPgServer::resetDatabases(const QStringList& databases) const {
    for (const QString& name : databases) {
        const QString schema = db::PgsqlBackend::schemaOf(name);
        if (schema.isEmpty()) {
            throw std::runtime_error("not a database name: " + name.toStdString());
        }
        exec(name, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        exec(name, QStringLiteral("CREATE SCHEMA %1").arg(schema));
    }
}

bool TempPgServer::loadDemo(QString* why) const {
    if (!available()) {
        *why = why_;
        return false;
    }
    for (const char* name :
         {"QRV_CONFIG_NVK", "NVKDC", "NVK", "NVKTRANSFER", "NVKBRANCH", "MASTER"}) {
        exec(QLatin1String(name), QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE")
                                      .arg(db::PgsqlBackend::schemaOf(QLatin1String(name))));
    }
    const ToolRun run =
        testing_support::runTool({QStringLiteral("init"), QStringLiteral("--server"), serverName_,
                                  QStringLiteral("--demo")});
    *why = run.err;
    return run.ok();
}

void TempPgServer::exec(const QString& database, const QString& sql) const {
    if (!admin_) {
        throw std::runtime_error("no PostgreSQL server: " + why_.toStdString());
    }
    QSqlQuery q(admin_->database());
    const QString schema = db::PgsqlBackend::schemaOf(database);
    if (!q.exec(QStringLiteral("SET search_path TO %1, public").arg(schema)) || !q.exec(sql)) {
        throw std::runtime_error(sql.toStdString() + ": " + q.lastError().text().toStdString());
    }
}

std::vector<std::string> TempPgServer::rows(const QString& database, const QString& sql) const {
    exec(database, QStringLiteral("SELECT 1")); // sets the search path, fails when no server
    QSqlQuery q(admin_->database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        throw std::runtime_error(sql.toStdString() + ": " + q.lastError().text().toStdString());
    }
    std::vector<std::string> out;
    while (q.next()) {
        QStringList cells;
        for (int c = 0; c < q.record().count(); ++c) {
            cells << (q.isNull(c) ? QStringLiteral("NULL") : q.value(c).toString());
        }
        out.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    return out;
}

QVariant TempPgServer::scalar(const QString& database, const QString& sql) const {
    exec(database, QStringLiteral("SELECT 1"));
    QSqlQuery q(admin_->database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        throw std::runtime_error(sql.toStdString() + ": " + q.lastError().text().toStdString());
    }
    return q.next() ? q.value(0) : QVariant();
}

std::unique_ptr<db::Connection> TempPgServer::connect(const QString& connectionName,
                                                      const QString& database,
                                                      const QStringList& moreParams) const {
    auto c = std::make_unique<db::Connection>(connectionName);
    c->params() << QStringLiteral("SERVER NAME=") + serverName_
                << QStringLiteral("DATABASE NAME=") + database << moreParams;
    return c;
}

} // namespace testing_support
