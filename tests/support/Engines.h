#pragma once

#include "support/DbChecks.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The database engines a test body runs on, and what the tests need to know of each: its
// dialect where the tests' own statements differ, what it supports, and how to reach a
// server of it. A test parametrised by Engine reads these traits instead of asking which
// engine it is.
namespace testing_support {

enum class Engine { Embedded, Pgsql, Mssql };

struct EngineTraits {
    Engine engine;
    const char* name;   // in test names and failure messages
    const char* server; // "no <server>: <why>" when a test skips
    // Dialect of the tests' own statements.
    const char* concat;             // joins two texts
    const char* dateTimeType;       // a column holding a date and time to the millisecond
    const char* recursiveWith;      // opens a recursive common table expression
    const char* unlimitedRecursion; // ends a select whose recursion goes deeper than 100
    // The server's own words, kept in the layer's messages, for a duplicate key, a null in a
    // NOT NULL column and a table that does not exist.
    const char* nativeDuplicateKey;
    const char* nativeNullNotAllowed;
    const char* nativeMissingTable;
    // Support.
    bool errorsCarrySqlState; // else a native error code
    bool streamingCursor;     // rows stream through a cursor of its own, not in one result
    // A unit of work takes its database's write lock when it begins, so saves that check
    // stock and write on what they read run one at a time (an advisory lock on PostgreSQL).
    bool unitLocksDatabase;
    bool separateServer; // runs as a server beside the program, not embedded in it
};

const EngineTraits& traits(Engine engine);

// Every engine, or those with a trait, for INSTANTIATE_TEST_SUITE_P.
std::vector<Engine> allEngines();
std::vector<Engine> enginesWith(bool EngineTraits::*trait);

// The engine's name as a parametrised test's suffix.
std::string engineTestName(const ::testing::TestParamInfo<Engine>& info);
// Names the engine in test listings and failure messages.
void PrintTo(Engine engine, std::ostream* os);

// Why the engine has no server to test on here ("no SQL Server: ..."); empty when it has one.
// The embedded server is always there; PostgreSQL's throw-away server starts on first use.
QString whyNoServer(Engine engine);
// The server name of the shared server of an engine that runs beside the program.
QString sharedServerName(Engine engine);
// The demo company on that shared server, in place of what it held; false, with why, when
// that failed.
bool loadDemo(Engine engine, QString* why);
// The name of that shared server holding the demo company, loaded on the first call of the
// test program for the engine; empty, with why, when loading failed.
QString sharedDemoServer(Engine engine, QString* why);

// One server of an engine, seen from outside the layer: set-up statements and reading back.
class EngineServer {
public:
    virtual ~EngineServer() = default;
    virtual QString serverName() const = 0;
    virtual void exec(const QString& database, const QString& sql) const = 0;
    virtual Rows rows(const QString& database, const QString& sql) const = 0;
    // The lines a connection needs to reach a database of the server.
    virtual QStringList params(const QString& database) const;

    // Empty databases of these names on a server of the engine: a fresh embedded server, or
    // the engine's shared server with those databases made anew.
    static std::unique_ptr<EngineServer> make(Engine engine,
                                              const QStringList& databases = kDatabases);
};

} // namespace testing_support

// Skips the test, saying why, when the engine has no server here.
#define SKIP_WITHOUT_SERVER(engine)                                                                \
    do {                                                                                           \
        const QString whyNoServer_ = ::testing_support::whyNoServer(engine);                       \
        if (!whyNoServer_.isEmpty()) {                                                             \
            GTEST_SKIP() << whyNoServer_.toStdString();                                            \
        }                                                                                          \
    } while (false)
