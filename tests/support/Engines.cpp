/*
 * Describes each database engine the tests run on and gives them a server to run against. One
 * traits table holds each engine's SQL spellings and native error texts; lookups turn it into
 * engine lists and names for parameterised tests. EngineServer::make builds a per-test embedded
 * server, or wraps the process-wide PostgreSQL or SQL Server instance after resetting its
 * databases. Demo data on those shared servers is loaded at most once per engine.
 */
#include "support/Engines.h"

#include "support/MssqlTestServer.h"
#include "support/TempPgServer.h"
#include "support/TempServer.h"

#include <map>
#include <stdexcept>

namespace testing_support {

namespace {

// Table order sets the order of allEngines and enginesWith; traits searches it linearly and throws
// for an engine missing here.
const EngineTraits kEngines[] = {
    {.engine = Engine::Embedded,
     .name = "Embedded",
     .server = "embedded server",
     .concat = "||",
     .dateTimeType = "DATETIME",
     .recursiveWith = "with recursive",
     .unlimitedRecursion = "",
     .nativeDuplicateKey = "UNIQUE constraint failed",
     .nativeNullNotAllowed = "NOT NULL constraint failed",
     .nativeMissingTable = "no such table",
     .errorsCarrySqlState = false,
     .streamingCursor = true,
     .unitLocksDatabase = true,
     .separateServer = false},
    {.engine = Engine::Pgsql,
     .name = "Pgsql",
     .server = "PostgreSQL server",
     .concat = "||",
     .dateTimeType = "TIMESTAMP(3)",
     .recursiveWith = "with recursive",
     .unlimitedRecursion = "",
     .nativeDuplicateKey = "duplicate key value violates unique constraint",
     .nativeNullNotAllowed = "violates not-null constraint",
     .nativeMissingTable = "does not exist",
     .errorsCarrySqlState = true,
     .streamingCursor = true,
     .unitLocksDatabase = true,
     .separateServer = true},
    // Its session has no cursor of its own: the default one slices a materialised result.
    {.engine = Engine::Mssql,
     .name = "Mssql",
     .server = "SQL Server",
     .concat = "+",
     .dateTimeType = "DATETIME",
     .recursiveWith = "with",
     .unlimitedRecursion = " option (maxrecursion 0)",
     .nativeDuplicateKey = "Violation of UNIQUE KEY constraint",
     .nativeNullNotAllowed = "column does not allow nulls",
     .nativeMissingTable = "Invalid object name",
     .errorsCarrySqlState = false,
     .streamingCursor = false,
     .unitLocksDatabase = false,
     .separateServer = true},
};

class EmbeddedServer : public EngineServer {
public:
    // Each embedded wrapper owns its own server, made with the requested databases and gone with
    // the object.
    explicit EmbeddedServer(const QStringList& databases) : server_(databases) {}
    QString serverName() const override { return server_.serverName(); }
    void exec(const QString& database, const QString& sql) const override {
        server_.exec(database, sql);
    }
    Rows rows(const QString& database, const QString& sql) const override {
        return server_.rows(database, sql);
    }

private:
    TempServer server_;
};

class PgServer : public EngineServer {
public:
    // This wrapper and MsServer only reset the named databases on one shared instance, so two live
    // wrappers of an engine use the same server.
    explicit PgServer(const QStringList& databases) {
        TempPgServer::shared().resetDatabases(databases);
    }
    QString serverName() const override { return TempPgServer::shared().serverName(); }
    void exec(const QString& database, const QString& sql) const override {
        TempPgServer::shared().exec(database, sql);
    }
    Rows rows(const QString& database, const QString& sql) const override {
        return TempPgServer::shared().rows(database, sql);
    }
};

class MsServer : public EngineServer {
public:
    explicit MsServer(const QStringList& databases) {
        MssqlTestServer::shared().resetDatabases(databases);
    }
    QString serverName() const override { return MssqlTestServer::shared().serverName(); }
    void exec(const QString& database, const QString& sql) const override {
        MssqlTestServer::shared().exec(database, sql);
    }
    Rows rows(const QString& database, const QString& sql) const override {
        return MssqlTestServer::shared().rows(database, sql);
    }
    // Only SQL Server replaces the default parameter list with the shared server's own.
    QStringList params(const QString& database) const override {
        return MssqlTestServer::shared().params(database);
    }
};

} // namespace

const EngineTraits& traits(Engine engine) {
    for (const EngineTraits& t : kEngines) {
        if (t.engine == engine) {
            return t;
        }
    }
    throw std::logic_error("an engine without traits");
}

std::vector<Engine> allEngines() {
    std::vector<Engine> engines;
    for (const EngineTraits& t : kEngines) {
        engines.push_back(t.engine);
    }
    return engines;
}

// Takes a pointer to a bool member: enginesWith(&EngineTraits::streamingCursor) gives Embedded and
// Pgsql.
std::vector<Engine> enginesWith(bool EngineTraits::*trait) {
    std::vector<Engine> engines;
    for (const EngineTraits& t : kEngines) {
        if (t.*trait) {
            engines.push_back(t.engine);
        }
    }
    return engines;
}

// The traits name becomes each parameterised test's name suffix, e.g. Pgsql.
std::string engineTestName(const ::testing::TestParamInfo<Engine>& info) {
    return traits(info.param).name;
}

// Lets gtest print an Engine parameter by its name.
void PrintTo(Engine engine, std::ostream* os) {
    *os << traits(engine).name;
}

// Empty when the engine can be used, as Embedded always can. Otherwise the shared server's reason,
// prefixed, as in "no SQL Server: <reason>".
QString whyNoServer(Engine engine) {
    QString why;
    switch (engine) {
    case Engine::Embedded:
        return {};
    case Engine::Pgsql:
        if (TempPgServer::shared().available()) {
            return {};
        }
        why = TempPgServer::shared().whyUnavailable();
        break;
    case Engine::Mssql:
        if (MssqlTestServer::shared().available()) {
            return {};
        }
        why = MssqlTestServer::shared().whyUnavailable();
        break;
    }
    return QStringLiteral("no %1: %2").arg(QLatin1String(traits(engine).server), why);
}

// Only the two shared engines have a server name outside a test; Embedded throws.
QString sharedServerName(Engine engine) {
    switch (engine) {
    case Engine::Pgsql:
        return TempPgServer::shared().serverName();
    case Engine::Mssql:
        return MssqlTestServer::shared().serverName();
    case Engine::Embedded:
        break;
    }
    throw std::logic_error("the embedded server is made per test, not shared");
}

bool loadDemo(Engine engine, QString* why) {
    switch (engine) {
    case Engine::Pgsql:
        return TempPgServer::shared().loadDemo(why);
    case Engine::Mssql:
        return MssqlTestServer::shared().loadDemo(why);
    case Engine::Embedded:
        break;
    }
    throw std::logic_error("the embedded demo server is made per test (freshDemoServer)");
}

// Loads the demo once per engine and caches both outcome and failure text, so a failure is never
// retried. On failure why gets the cached text and the result is empty. Embedded throws from
// loadDemo before anything is cached.
QString sharedDemoServer(Engine engine, QString* why) {
    struct Loaded {
        bool made;
        QString why;
    };
    // A function-local static, so the cache lasts for the whole test process.
    static std::map<Engine, Loaded> loaded;
    auto it = loaded.find(engine);
    if (it == loaded.end()) {
        Loaded l;
        l.made = loadDemo(engine, &l.why);
        it = loaded.emplace(engine, l).first;
    }
    if (!it->second.made) {
        *why = it->second.why;
        return {};
    }
    return sharedServerName(engine);
}

// The default connection parameters: SERVER NAME= with the server's name and DATABASE NAME= with
// the database.
QStringList EngineServer::params(const QString& database) const {
    return {QStringLiteral("SERVER NAME=") + serverName(),
            QStringLiteral("DATABASE NAME=") + database};
}

// Anything but Pgsql and Mssql falls through to a fresh embedded server.
std::unique_ptr<EngineServer> EngineServer::make(Engine engine, const QStringList& databases) {
    switch (engine) {
    case Engine::Pgsql:
        return std::make_unique<PgServer>(databases);
    case Engine::Mssql:
        return std::make_unique<MsServer>(databases);
    case Engine::Embedded:
        break;
    }
    return std::make_unique<EmbeddedServer>(databases);
}

} // namespace testing_support
