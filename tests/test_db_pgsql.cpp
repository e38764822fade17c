// PostgreSQL's own parts of the database layer: server names, statement adaptation, prepared
// statements, failed transactions, lost connections, the tool's functions and procedures.
// The contract every engine holds is in test_db_contract.cpp.

#include "data/SharedStatements.h"
#include "data/U_DM.h"
#include "ordertool-db/functions_pgsql.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/PgsqlBackend.h"
#include "platform/db/PgsqlSession.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/db/StatementPipeline.h"
#include "platform/ui/Guard.h"
#include "support/DbChecks.h"
#include "support/MssqlTestServer.h"
#include "support/TempPgServer.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

using testing_support::dbErrorOf;
using testing_support::kDatabases;
using testing_support::MssqlTestServer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempPgServer;
using testing_support::TempServer;
using Bindings = testing_support::Bindings;

// ---- PostgreSQL only ------------------------------------------------------------------------

TEST(PgsqlServerName, ParsesEveryPartAndRejectsMalformedNames) {
    const struct {
        const char* name;
        bool valid;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* database;
    } cases[] = {
        {"pgsql://db.example/shop", true, "", "", "db.example", 5432, "shop"},
        {"PGSQL://u@h:6543/d", true, "u", "", "h", 6543, "d"},
        {"pgsql://u:p%40ss%3Aw%2Fd@10.0.0.1:5433/d", true, "u", "p@ss:w/d", "10.0.0.1", 5433, "d"},
        {"pgsql://u:p@ss@h/d", true, "u", "p@ss", "h", 5432, "d"},
        {"pgsql://%E0%B8%81:x@h/d%20b", true, "ก", "x", "h", 5432, "d b"},
        {"pgsql://u@[::1]:5434/d", true, "u", "", "::1", 5434, "d"},
        {"pgsql://[::1]/d", true, "", "", "::1", 5432, "d"},
        {"pgsql://h:0/d", false, "", "", "", 0, ""},
        {"pgsql://h:65536/d", false, "", "", "", 0, ""},
        {"pgsql://h:12x/d", false, "", "", "", 0, ""},
        {"pgsql://h:/d", false, "", "", "", 0, ""},
        {"pgsql://h", false, "", "", "", 0, ""},
        {"pgsql://h/", false, "", "", "", 0, ""},
        {"pgsql:///d", false, "", "", "", 0, ""},
        {"pgsql://:p@h/d", false, "", "", "", 0, ""},
        {"pgsql://[::1/d", false, "", "", "", 0, ""},
        {"sqlite:folder", false, "", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = db::PgsqlAddress::parse(QString::fromUtf8(c.name));
        ASSERT_EQ(a.has_value(), c.valid);
        if (!a) {
            continue;
        }
        EXPECT_EQ(a->user, QString::fromUtf8(c.user));
        EXPECT_EQ(a->password, QString::fromUtf8(c.password));
        EXPECT_EQ(a->host, QString::fromUtf8(c.host));
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->database, QString::fromUtf8(c.database));
    }
}

TEST(PgsqlStatements, AdaptedForPostgreSqlOutsideLiterals) {
    const struct {
        const char* tsql;
        const char* pg;
    } cases[] = {
        {"select * from Nvk.dbo.Product", "select * from nvk.Product"},
        {"select * from QRV_CONFIG_NVK . Dbo . Menu m", "select * from qrv_config_nvk.Menu m"},
        {"select * from dbo.Product", "select * from Product"},
        {"select [Unit Name], \"Code\" from x", "select \"unit name\", \"code\" from x"},
        {"select 'Nvk.dbo.Product', 'it''s' -- Nvk.dbo.x ?\n",
         "select 'Nvk.dbo.Product', 'it''s'  \n"},
        {"select a /* ? */ from t where b = :B and c = :b",
         "select a   from t where b = ? and c = ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            db::PgsqlSession::adapt(db::SqlText(QString::fromUtf8(c.tsql))).positional(nullptr),
            QString::fromUtf8(c.pg));
    }
}

class PgsqlOnly : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TempPgServer::shared().available()) {
            GTEST_SKIP() << "no PostgreSQL server: "
                         << str(TempPgServer::shared().whyUnavailable());
        }
        TempPgServer::shared().resetDatabases(kDatabases);
        main_ = TempPgServer::shared().connect(QStringLiteral("Main"), QStringLiteral("NVKDC"));
    }
    std::unique_ptr<db::Connection> main_;
};

TEST_F(PgsqlOnly, EachStatementIsPreparedOnceAndRunAgainWithNewValues) {
    TempPgServer::shared().exec("NVKDC", "create table Seen(Id INTEGER)");
    for (int i = 0; i < 5; ++i) {
        db::Query q(QStringLiteral("Main"),
                    db::SqlSource("insert into Seen values (:Id) /* prepared-once */"));
        q.paramByName(QStringLiteral("Id")).setValue(i);
        ASSERT_NO_DB_ERROR(q.execSQL());
    }
    db::Query count(QStringLiteral("Main"),
                    db::SqlSource("select count(*) as n from pg_prepared_statements "
                                  "where statement like :Pattern"));
    count.paramByName(QStringLiteral("Pattern")).setValue(QStringLiteral("%insert into Seen%"));
    ASSERT_NO_DB_ERROR(count.open());
    EXPECT_EQ(count.fieldByName("n").asInteger(), 1);
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select count(*) from Seen"), Rows{"5"});
}

TEST_F(PgsqlOnly, ATransactionWithAFailedStatementNeverCommits) {
    // PostgreSQL would turn the COMMIT into a silent ROLLBACK; the caller must hear of it.
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    auto run = [](const char* sql) {
        db::Query(QStringLiteral("Main"), db::SqlSource(sql)).execSQL();
    };
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(run("insert into Kept values (1)"));
        EXPECT_TRUE(dbErrorOf([&] { run("insert into Kept values (1)"); }));
        const auto e = dbErrorOf([&] { t.commit(); });
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->message().contains(QStringLiteral("rolled back"))) << str(e->message());
    }
    EXPECT_FALSE(main_->inTransaction());
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select count(*) from Kept"), Rows{"0"});
    // The connection is usable again, and a failure inside a savepoint spares the rest.
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(run("insert into Kept values (2)"));
        {
            db::Unit inner(*main_);
            EXPECT_TRUE(dbErrorOf([&] { run("insert into Kept values (2)"); }));
        }
        ASSERT_NO_DB_ERROR(run("insert into Kept values (3)"));
        ASSERT_NO_DB_ERROR(t.commit());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select Id from Kept order by Id"),
              (Rows{"2", "3"}));
}

// Sessions of the server left inside a transaction between statements.
Rows openTransactions() {
    return TempPgServer::shared().rows(
        "NVKDC", "select count(*) from pg_stat_activity where state like 'idle in transaction%'");
}

// Transaction control waits for the unit's first statement and goes out with it. When that
// statement fails (as it runs, or as the server prepares it), the error names it, the unit
// stores nothing and ends on the server, and the retry stores its row once. A unit whose
// statement failed never commits, whatever an inner unit did after it.
TEST_F(PgsqlOnly, TransactionControlHeldBackKeepsUnitsAllOrNothing) {
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    TempPgServer::shared().exec("NVKDC", "insert into Kept values (1)");
    const auto run = [](const char* sql) {
        db::Query q(QStringLiteral("Main"), db::SqlSource(sql));
        q.setObjectName(QStringLiteral("qryKept"));
        q.execSQL();
    };
    const auto stored = [] {
        return TempPgServer::shared().rows("NVKDC", "select Id from Kept order by Id");
    };
    for (const char* failing :
         {"insert into Kept values (1)", "insert into Kept(NoSuchColumn) values (9)"}) {
        SCOPED_TRACE(failing);
        {
            db::Unit unit(*main_);
            const auto e = dbErrorOf([&] { run(failing); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->statementName(), QStringLiteral("qryKept")) << str(e->message());
            EXPECT_NE(e->kind(), db::DbErrorKind::Connection) << str(e->message());
        }
        EXPECT_FALSE(main_->inTransaction());
        EXPECT_EQ(openTransactions(), Rows{"0"});
        {
            db::Unit retry(*main_);
            ASSERT_NO_DB_ERROR(run("insert into Kept values (2)"));
            ASSERT_NO_DB_ERROR(retry.commit());
        }
        EXPECT_EQ(stored(), (Rows{"1", "2"}));
        TempPgServer::shared().exec("NVKDC", "delete from Kept where Id = 2");
    }
    // A failure, then an inner unit that rolls back: one that sent nothing (its savepoint was
    // never made) and one whose savepoint the failed transaction refused.
    for (const bool innerRuns : {false, true}) {
        SCOPED_TRACE(innerRuns ? "inner unit ran a statement" : "inner unit sent nothing");
        {
            db::Unit unit(*main_);
            ASSERT_NO_DB_ERROR(run("insert into Kept values (3)"));
            EXPECT_TRUE(dbErrorOf([&] { run("insert into Kept values (1)"); }));
            {
                db::Unit inner(*main_);
                if (innerRuns) {
                    EXPECT_TRUE(dbErrorOf([&] { run("insert into Kept values (4)"); }));
                }
            }
            const auto e = dbErrorOf([&] { unit.commit(); });
            ASSERT_TRUE(e) << "a unit whose statement failed was reported as committed";
            EXPECT_TRUE(e->message().contains(QStringLiteral("rolled back"))) << str(e->message());
        }
        EXPECT_FALSE(main_->inTransaction());
        EXPECT_EQ(stored(), Rows{"1"});
        EXPECT_EQ(openTransactions(), Rows{"0"});
    }
}

// A list read on demand, opened inside a unit and kept after it, fails as the unit rolls back
// (its rest is read first). The rollback still reaches the server: no transaction is left
// open there and the next save runs; the list reports its failure once its rows run out.
TEST_F(PgsqlOnly, ARollbackReachesTheServerWhenAListOpenedInTheUnitFails) {
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    const auto insert = [](int id) {
        db::Query q(QStringLiteral("Main"), db::SqlSource("insert into Kept values (:Id)"));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    std::unique_ptr<db::Cursor> list;
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(insert(1));
        // The third row divides by zero; the first is read as the list opens.
        ASSERT_NO_DB_ERROR(list = main_->session().openCursor(
                               QStringLiteral("list"),
                               db::SqlText(QStringLiteral(
                                   "select 1 / (3 - i) as v from generate_series(1, 5) as s(i)")),
                               db::Params()));
    }
    EXPECT_FALSE(main_->inTransaction());
    EXPECT_EQ(openTransactions(), Rows{"0"});
    EXPECT_TRUE(dbErrorOf([&] {
        while (!list->atEnd()) {
            list->fetch(10);
        }
    })) << "the list looked whole";
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(insert(2));
        ASSERT_NO_DB_ERROR(unit.commit());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select Id from Kept order by Id"), Rows{"2"});
}

// A list opened as a unit's first statement takes the held-back BEGIN and lock with it: it
// reads inside the unit, its lock already held, and the unit commits or rolls back whole
// around it.
TEST_F(PgsqlOnly, AListOpenedFirstInAUnitReadsInsideIt) {
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        {
            db::Unit unit(*main_);
            std::unique_ptr<db::Cursor> list;
            ASSERT_NO_DB_ERROR(
                list = main_->session().openCursor(
                    QStringLiteral("list"),
                    db::SqlText(QStringLiteral("select count(*) as n from pg_locks where locktype "
                                               "= 'advisory' and pid = pg_backend_pid()")),
                    db::Params()));
            const auto rows = list->fetch(10);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0].toLongLong(), 1) << "the list ran before the unit's lock";
            db::Query insert(QStringLiteral("Main"), db::SqlSource("insert into Kept values (1)"));
            ASSERT_NO_DB_ERROR(insert.execSQL());
            if (commit) {
                ASSERT_NO_DB_ERROR(unit.commit());
            }
        }
        EXPECT_EQ(openTransactions(), Rows{"0"});
        EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select count(*) from Kept"),
                  Rows{commit ? "1" : "0"});
        TempPgServer::shared().exec("NVKDC", "delete from Kept");
    }
}

// A list opened before a unit fails while the unit has sent nothing yet (its BEGIN is held
// back): the failure is the list's, outside the transaction, and the unit stores its work.
TEST_F(PgsqlOnly, AListFailingBeforeAUnitSendsAnythingLeavesTheUnitWhole) {
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    std::unique_ptr<db::Cursor> list;
    ASSERT_NO_DB_ERROR(list = main_->session().openCursor(
                           QStringLiteral("list"),
                           db::SqlText(QStringLiteral(
                               "select 1 / (3 - i) as v from generate_series(1, 5) as s(i)")),
                           db::Params()));
    {
        db::Unit unit(*main_);
        EXPECT_TRUE(dbErrorOf([&] { list->fetch(10); })) << "the list looked whole";
        db::Query insert(QStringLiteral("Main"), db::SqlSource("insert into Kept values (1)"));
        ASSERT_NO_DB_ERROR(insert.execSQL());
        ASSERT_NO_DB_ERROR(unit.commit());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select Id from Kept"), Rows{"1"});
}

// A table gains a column under a prepared "select *" (an upgrade from another workstation):
// the statement fails at most once on this session, whichever way it runs. Outside a unit it
// is prepared anew at once; inside one the unit fails and the next one runs it anew.
TEST_F(PgsqlOnly, AStatementWhoseTableGainedAColumnIsPreparedAnew) {
    TempPgServer::shared().exec("NVKDC",
                                "create table Menu(Id INTEGER PRIMARY KEY, Caption VARCHAR(50))");
    TempPgServer::shared().exec("NVKDC", "insert into Menu values (1, 'a')");
    const struct {
        const char* sql; // a text of its own per case: a statement of its own
        bool batch;
        bool inUnit;
    } cases[] = {
        {"select * from Menu where Id = :Id", true, false},
        {"select *, 1 as Way from Menu where Id = :Id", true, true},
        {"select *, 2 as Way from Menu where Id = :Id", false, true},
        {"select *, 3 as Way from Menu where Id = :Id", false, false},
    };
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        db::Query q(QStringLiteral("Main"), db::SqlSource(c.sql));
        db::Params ask = q.params();
        ask.set(QStringLiteral("Id"), 1);
        // The columns the statement read, or its failure.
        const auto columns = [&]() -> std::optional<size_t> {
            std::optional<db::Unit> unit;
            if (c.inUnit) {
                unit.emplace(*main_);
            }
            try {
                size_t n = 0;
                if (c.batch) {
                    n = q.queryBatch({ask, ask}).front().columns.size();
                } else {
                    q.params() = ask;
                    q.open();
                    n = q.fieldCount();
                    q.close();
                }
                if (unit) {
                    unit->commit();
                }
                return n;
            } catch (const db::DbError& e) {
                EXPECT_EQ(e.sqlState(), QStringLiteral("0A000")) << str(e.message());
                return std::nullopt;
            }
        };
        const std::optional<size_t> before = columns();
        ASSERT_TRUE(before);
        TempPgServer::shared().exec(
            "NVKDC", QStringLiteral("alter table Menu add column Added%1 INTEGER").arg(++added));
        std::optional<size_t> after = columns();
        if (c.inUnit && !after) {
            after = columns(); // the clerk's retry
        }
        ASSERT_TRUE(after) << "the statement kept failing";
        EXPECT_EQ(*after, *before + 1);
    }
}

// More distinct statements in one unit than the session keeps prepared on the server: the
// oldest are let go as new ones come (one let go is prepared anew when it runs again), the
// server never keeps more than that, and every row is stored once.
TEST_F(PgsqlOnly, MoreDistinctStatementsThanTheSessionKeepsInOneUnit) {
    TempPgServer::shared().exec("NVKDC", "create table Many(Id INTEGER PRIMARY KEY)");
    constexpr int kStatements = db::StatementPipeline::kCacheSize + 20;
    const auto insert = [](int id, int variant) {
        // The alias makes each variant a statement of its own.
        db::Query q(
            QStringLiteral("Main"),
            db::SqlSource(QStringLiteral("insert into Many(Id) select :Id as v%1").arg(variant)));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    {
        db::Unit unit(*main_);
        for (int i = 0; i < kStatements; ++i) {
            ASSERT_NO_DB_ERROR(insert(i, i));
        }
        ASSERT_NO_DB_ERROR(insert(kStatements, 0));
        ASSERT_NO_DB_ERROR(unit.commit());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select count(*), count(distinct Id) from Many"),
              Rows{QStringLiteral("%1|%1").arg(kStatements + 1).toStdString()});
    db::Query kept(QStringLiteral("Main"),
                   db::SqlSource("select count(*) as n from pg_prepared_statements"));
    ASSERT_NO_DB_ERROR(kept.open());
    EXPECT_LE(kept.fieldByName("n").asInteger(), db::StatementPipeline::kCacheSize);
}

TEST_F(PgsqlOnly, UnreachableServerReadsAsANetworkError) {
    // Port 1 of this machine: nothing listens there, the connection is refused.
    db::Connection c(QStringLiteral("Unreachable"));
    c.params() << QStringLiteral("SERVER NAME=pgsql://postgres@127.0.0.1:1/ordertool_test")
               << QStringLiteral("DATABASE NAME=NVKDC");
    const auto e = dbErrorOf([&] { c.open(); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("Possible network error. (")))
        << str(e->message());
    EXPECT_GT(e->message().size(), QStringLiteral("Possible network error. ()").size());
}

TEST_F(PgsqlOnly, AConnectionLostMidSessionReadsAsANetworkError) {
    db::Query pid(QStringLiteral("Main"), db::SqlSource("select pg_backend_pid() as pid"));
    ASSERT_NO_DB_ERROR(pid.open());
    // The server ends this session as it does when it shuts down or an administrator acts.
    TempPgServer::shared().exec(
        "NVKDC",
        QStringLiteral("select pg_terminate_backend(%1)").arg(pid.fieldByName("pid").asInteger()));
    db::Query after(QStringLiteral("Main"), db::SqlSource("select 1 as One"));
    const auto e = dbErrorOf([&] { after.open(); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().startsWith(QStringLiteral("Possible network error. (")))
        << str(e->message());
}

// The server ends the program's session (a restart, a network fault, an administrator) between
// two saves and in the middle of one. Each time the clerk sees one network error, with the
// server's words, and the save that failed stored nothing; the retry runs on a new session and
// stores it once. A list being read when the session ended says it was cut short.
TEST_F(PgsqlOnly, ASessionTheServerEndedIsReplacedAndTheClerksRetryStoresTheSaveOnce) {
    TempPgServer::shared().exec("NVKDC", "create table Saved(Id INTEGER PRIMARY KEY)");
    const auto backend = [] {
        db::Query pid(QStringLiteral("Main"), db::SqlSource("select pg_backend_pid() as pid"));
        pid.open();
        return pid.fieldByName("pid").asInteger();
    };
    // Returns once the backend has gone.
    const auto endSession = [](qint64 pid) {
        TempPgServer::shared().exec(
            "NVKDC", QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid));
    };
    const auto insert = [](int id) {
        db::Query q(QStringLiteral("Main"), db::SqlSource("insert into Saved(Id) values (:Id)"));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    const auto save = [&](std::initializer_list<int> ids) {
        db::Unit unit(*main_);
        for (int id : ids) {
            insert(id);
        }
        unit.commit();
    };
    const auto stored = [] {
        return TempPgServer::shared().rows("NVKDC", "select Id from Saved order by Id");
    };
    // What the application's error handler is handed for a save run from an event handler.
    const auto delivered = [](const std::function<void()>& handler) -> std::optional<db::DbError> {
        std::exception_ptr error;
        const ui::ExceptionSink previous =
            ui::setExceptionSink([&](std::exception_ptr e) { error = e; });
        ui::guard(handler)();
        ui::setExceptionSink(previous);
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const db::DbError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a database error: " << e.what();
        }
        return std::nullopt;
    };
    const auto expectNetworkError = [](const std::optional<db::DbError>& e) {
        ASSERT_TRUE(e) << "did not fail";
        EXPECT_EQ(e->kind(), db::DbErrorKind::Connection) << str(e->message());
        const QString prefix = QStringLiteral("Possible network error. (");
        ASSERT_TRUE(e->message().startsWith(prefix)) << str(e->message());
        EXPECT_FALSE(e->message().mid(prefix.size()).chopped(1).trimmed().isEmpty())
            << "the driver's words are lost: " << str(e->message());
        EXPECT_EQ(TDM::explainError(e->message()),
                  TDM::explainError(QStringLiteral("Possible network error")));
    };

    ASSERT_NO_DB_ERROR(save({1}));
    const qint64 first = backend();

    // Between two saves: the next save fails once, the clerk's retry stores it.
    endSession(first);
    expectNetworkError(delivered([&] { save({2}); }));
    EXPECT_EQ(stored(), Rows{"1"});
    EXPECT_FALSE(main_->inTransaction());
    ASSERT_NO_DB_ERROR(save({2}));
    EXPECT_EQ(stored(), (Rows{"1", "2"}));
    const qint64 second = backend();
    EXPECT_NE(second, first);

    // In the middle of a save: its first row is not kept, and nothing of it runs by itself.
    expectNetworkError(delivered([&] {
        db::Unit unit(*main_);
        insert(3);
        endSession(second);
        insert(4);
        unit.commit();
    }));
    EXPECT_EQ(stored(), (Rows{"1", "2"}));
    ASSERT_NO_DB_ERROR(save({3, 4}));
    EXPECT_EQ(stored(), (Rows{"1", "2", "3", "4"}));

    // A list read on demand when the session ends: its rows so far, then the failure. (Any
    // other statement reads an open list's rows ahead first, so the session is found first.)
    const qint64 third = backend();
    db::Query list(QStringLiteral("Main"),
                   db::SqlSource("select i from generate_series(1, 5000000) as s(i)"));
    list.setFetchOnDemand(true);
    ASSERT_NO_DB_ERROR(list.open());
    endSession(third);
    expectNetworkError(dbErrorOf([&] { save({5}); }));
    expectNetworkError(dbErrorOf([&] { list.fetchAll(); }));
    EXPECT_LT(list.recordCount(), 5000000);
    ASSERT_NO_DB_ERROR(save({5}));
    EXPECT_EQ(stored(), (Rows{"1", "2", "3", "4", "5"}));
}

// The server ends a session left idle inside a unit (idle_in_transaction_session_timeout, set
// by the administrator): the commit fails as a network error, the session counts as lost, and
// the clerk's retry runs on a new one.
TEST_F(PgsqlOnly, ASessionEndedForIdlingInAUnitIsLostAndTheRetryRunsOnANewOne) {
    TempPgServer::shared().exec("NVKDC", "create table Kept(Id INTEGER PRIMARY KEY)");
    db::Query limit(QStringLiteral("Main"),
                    db::SqlSource("select set_config('idle_in_transaction_session_timeout', :Ms, "
                                  "false) as v"));
    limit.paramByName(QStringLiteral("Ms")).setValue(QStringLiteral("200"));
    ASSERT_NO_DB_ERROR(limit.open());
    const auto insert = [](int id) {
        db::Query q(QStringLiteral("Main"), db::SqlSource("insert into Kept values (:Id)"));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(insert(1));
        QThread::msleep(800);
        const auto e = dbErrorOf([&] { unit.commit(); });
        ASSERT_TRUE(e) << "committed";
        EXPECT_EQ(e->kind(), db::DbErrorKind::Connection) << str(e->message());
    }
    EXPECT_FALSE(main_->connected());
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(insert(2));
        ASSERT_NO_DB_ERROR(unit.commit());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select Id from Kept"), Rows{"2"});
}

TEST_F(PgsqlOnly, ServerFunctionsOfTheToolBehaveAsTheirNamesSay) {
    ASSERT_NO_DB_ERROR(dbtool::createPgsqlFunctions(main_->session()));
    ASSERT_NO_DB_ERROR(dbtool::createPgsqlFunctions(main_->session())); // again: no harm
    const struct {
        const char* sql;
        const char* expected; // nullptr: NULL
    } cases[] = {
        {"select Len('ab  ') as v", "2"},
        {"select Len(' a') as v", "2"},
        {"select Len(NULL) as v", nullptr},
        {"select IsNull(NULL, 'x') as v", "x"},
        {"select IsNull('y', 'x') as v", "y"},
        {"select IsNull(cast(NULL as numeric(10, 2)), 0) as v", "0"},
        {"select 'a' + 'b' + :P as v", "abc"},
        {"select 1 + 2 as v", "3"},
        {"select Left('abcdef', 2) + Right('abcdef', 2) as v", "abef"},
        {"select cast('ก' as varchar(5)) + 'x' as v", "กx"},
        {"select case when cast('ABC' as citext) = 'abc' then 'same' else 'differs' end as v",
         "same"},
        {"select case when cast('ABC' as citext) like 'ab%' then 'like' else 'unlike' end as v",
         "like"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        db::Query q(QStringLiteral("Main"), db::SqlSource(c.sql));
        if (q.params().size() > 0) {
            q.paramByName(QStringLiteral("P")).setValue(QStringLiteral("c"));
        }
        ASSERT_NO_DB_ERROR(q.open());
        if (c.expected) {
            EXPECT_EQ(q.fieldByName("v").asString(), QString::fromUtf8(c.expected));
        } else {
            EXPECT_TRUE(q.fieldByName("v").isNull());
        }
    }
    // The workstation's clock, not the server's time zone, and the time of the call.
    db::Query now(QStringLiteral("Main"), db::SqlSource("select GetDate() as t"));
    ASSERT_NO_DB_ERROR(now.open());
    EXPECT_EQ(now.fieldByName("t").type(), db::FieldType::DateTime);
    EXPECT_LT(std::abs(now.fieldByName("t").asDateTime().secsTo(QDateTime::currentDateTime())), 5);
}

TEST_F(PgsqlOnly, CatalogueOfTheToolAnswersTheUpgradeStatements) {
    ASSERT_NO_DB_ERROR(dbtool::createPgsqlFunctions(main_->session()));
    TempPgServer::shared().exec("NVKDC", "create table Menu(Id INTEGER PRIMARY KEY, Caption "
                                         "VARCHAR(50))");
    auto open = [](const char* sql) {
        auto q = std::make_unique<db::Query>(QStringLiteral("Main"), db::SqlSource(sql));
        q->open();
        return q;
    };
    // Prepared before the upgrade, run again after it.
    std::unique_ptr<db::Query> before;
    ASSERT_NO_DB_ERROR(before = open("select * from Menu"));
    EXPECT_EQ(before->findField(QStringLiteral("Version")), nullptr);

    const char* upgrade =
        "If (Not Exists(Select Name From SysColumns Where Id = (Select Id From SysObjects Where "
        "Ltrim(Rtrim(Upper(Name))) = 'MENU') And Ltrim(Rtrim(Upper(Name)))='VERSION')) Begin "
        "Alter Table Menu Add Version Integer End";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_DB_ERROR(db::Query(QStringLiteral("Main"), db::SqlSource(upgrade)).execSQL());
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC",
                                          "select count(*) from information_schema.columns "
                                          "where table_schema = 'nvkdc' and table_name = "
                                          "'menu' and column_name = 'version'"),
              Rows{"1"});
    std::unique_ptr<db::Query> after;
    ASSERT_NO_DB_ERROR(after = open("select * from Menu"));
    EXPECT_NE(after->findField(QStringLiteral("Version")), nullptr);

    // The databases of the server, found without regard to case; the current one's objects.
    std::unique_ptr<db::Query> config;
    ASSERT_NO_DB_ERROR(config = open("Select * From SysDatabases Where Name = 'QRV_Config_NVK'"));
    ASSERT_EQ(config->recordCount(), 1);
    EXPECT_EQ(config->fieldByName("Name").asString(), QStringLiteral("QRV_CONFIG_NVK"));
    std::unique_ptr<db::Query> all;
    ASSERT_NO_DB_ERROR(all = open("select Name from SysDatabases order by Name"));
    QStringList names;
    for (all->first(); !all->eof(); all->next()) {
        names << all->fieldByName("Name").asString();
    }
    EXPECT_EQ(names, (QStringList{"NVK", "NVKDC", "QRV_CONFIG_NVK"}));
    std::unique_ptr<db::Query> objects;
    ASSERT_NO_DB_ERROR(objects = open("select xtype from SysObjects where Name = 'menu'"));
    ASSERT_EQ(objects->recordCount(), 1);
    EXPECT_EQ(objects->fieldByName("xtype").asString(), QStringLiteral("U"));
}

// ---- stored procedures --------------------------------------------------------------------

constexpr const char* kPgDrawEnv = "ORDERTOOL_PG_DRAW_NUMBERS";

// One NewDocumentNo call on the named connection; the number, or the error's message.
QString drawNumber(const QString& connection, const QString& code, int year) {
    db::StoredProc proc(connection, QStringLiteral("NewDocumentNo"));
    proc.addParam(QStringLiteral("Result"), db::FieldType::Integer, db::ParamDirection::Result);
    proc.addParam(QStringLiteral("@DocCode"), db::FieldType::Text, db::ParamDirection::Input)
        .setValue(code);
    proc.addParam(QStringLiteral("@DocYear"), db::FieldType::Integer, db::ParamDirection::Input)
        .setValue(year);
    proc.addParam(QStringLiteral("@NewNo"), db::FieldType::Text, db::ParamDirection::Output);
    try {
        proc.execute();
    } catch (const db::DbError& e) {
        return QStringLiteral("error: ") + e.message();
    }
    if (proc.paramByName(QStringLiteral("Result")).asInteger() != 0) {
        return QStringLiteral("error: result %1")
            .arg(proc.paramByName(QStringLiteral("Result")).asInteger());
    }
    return proc.paramByName(QStringLiteral("NewNo")).asString();
}

// When the concurrency test starts this binary again with ORDERTOOL_PG_DRAW_NUMBERS set to
// "<count>|<year>|<folder>|<server name>", it draws that many SO numbers of the year on NVKDC
// of that server, prints them one a line and ends before any test runs. It waits for
// <folder>/GO so all drawers start together.
[[maybe_unused]] const bool kPgDrawerProcess = [] {
    const QString setting = qEnvironmentVariable(kPgDrawEnv);
    if (setting.isEmpty()) {
        return false;
    }
    static int argc = 1;
    static char name[] = "drawer";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const int count = setting.section(QLatin1Char('|'), 0, 0).toInt();
    const int year = setting.section(QLatin1Char('|'), 1, 1).toInt();
    const QString folder = setting.section(QLatin1Char('|'), 2, 2);
    const QString server = setting.section(QLatin1Char('|'), 3);
    int status = 0;
    {
        db::Connection c(QStringLiteral("Drawer"));
        c.params() << QStringLiteral("SERVER NAME=") + server
                   << QStringLiteral("DATABASE NAME=NVKDC");
        try {
            c.open(); // connected before the start, so the draws overlap
        } catch (const db::DbError& e) {
            std::fprintf(stderr, "error: %s\n", e.message().toUtf8().constData());
            std::_Exit(1);
        }
        for (int waited = 0; !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("GO")));
             ++waited) {
            if (waited > 30000) {
                std::fprintf(stderr, "no start signal\n");
                std::_Exit(2);
            }
            QThread::msleep(1);
        }
        for (int i = 0; i < count && status == 0; ++i) {
            const QString number = drawNumber(QStringLiteral("Drawer"), QStringLiteral("SO"), year);
            const bool failed = number.startsWith(QLatin1String("error"));
            std::fprintf(failed ? stderr : stdout, "%s\n", number.toUtf8().constData());
            status = failed ? 1 : 0;
        }
        c.close();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}();

// Runs each statement in turn on the database.
void execEach(const char* database, std::initializer_list<const char*> statements) {
    for (const char* sql : statements) {
        TempPgServer::shared().exec(QString::fromLatin1(database), QString::fromUtf8(sql));
    }
}

// The tables the procedures read, as the embedded server has them; text compared without
// regard to case.
class PgsqlProcedures : public PgsqlOnly {
protected:
    void SetUp() override {
        PgsqlOnly::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_DB_ERROR(dbtool::createPgsqlFunctions(main_->session()));
        ASSERT_NO_DB_ERROR(dbtool::createPgsqlFunctions(main_->session())); // again: no harm
    }
    static void createDocumentNo(bool uniqueKey) {
        TempPgServer::shared().exec(
            "NVKDC",
            QStringLiteral("create table DocumentNo(Code public.citext, DocYear INTEGER, "
                           "Description VARCHAR(100), Prefix VARCHAR(10), LastNo INTEGER, "
                           "DocumentLength INTEGER, AutoRun VARCHAR(1)%1)")
                .arg(uniqueKey ? QStringLiteral(", PRIMARY KEY (Code, DocYear)") : QString()));
    }
};

TEST_F(PgsqlProcedures, NewYearStartsFromTheCodesLatestRow) {
    createDocumentNo(true);
    execEach("NVKDC", {"insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 41, 10, 'Y')",
                       "insert into DocumentNo values ('SO', 2023, 'Old', 'SX', 999, 8, 'N')",
                       "insert into DocumentNo values ('PO', 2009, 'Buy', 'PO', 122, 8, 'Y')",
                       "insert into DocumentNo values ('NP', 2030, 'Bare', NULL, 4, 6, 'Y')",
                       "insert into DocumentNo values ('BIG', 2024, 'Wide', 'SO', 1234566, 10, "
                       "'Y')"});
    const struct {
        const char* code;
        int year;
        const char* expected;
    } draws[] = {
        {"SO", 2024, "SO24000042"}, {"so", 2025, "SO25000001"}, {"SO", 2025, "SO25000002"},
        {"PO", 2009, "PO090123"},   {"NP", 2030, "300005"},     {"BIG", 2024, "SO241234567"},
        {"SO", 2100, "SO00000001"},
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.code);
        EXPECT_EQ(drawNumber("Main", d.code, d.year), QString::fromUtf8(d.expected));
    }
    EXPECT_EQ(TempPgServer::shared().rows("NVKDC", "select * from DocumentNo where DocYear = 2025"),
              (Rows{"SO|2025|Sales|SO|2|10|Y"}));
    EXPECT_TRUE(drawNumber("Main", "XX", 2025).contains(QStringLiteral("no numbering row")));

    // Inside a caller's transaction the number is only taken once it commits, and a failed
    // draw leaves the work before it standing.
    {
        db::Unit t(*main_);
        EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
    }
    EXPECT_FALSE(main_->inTransaction());
    {
        db::Unit t(*main_);
        EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
        EXPECT_TRUE(drawNumber("Main", "XX", 2024).contains(QStringLiteral("no numbering row")));
        ASSERT_NO_DB_ERROR(t.commit());
    }
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000044"));

    // Drawn together, the numbers are those drawn one after another; an unknown code among
    // them takes the whole unit back.
    db::StoredProc proc(QStringLiteral("Main"), QStringLiteral("NewDocumentNo"));
    proc.addParam(QStringLiteral("Result"), db::FieldType::Integer, db::ParamDirection::Result);
    proc.addParam(QStringLiteral("@DocCode"), db::FieldType::Text, db::ParamDirection::Input);
    proc.addParam(QStringLiteral("@DocYear"), db::FieldType::Integer, db::ParamDirection::Input);
    proc.addParam(QStringLiteral("@NewNo"), db::FieldType::Text, db::ParamDirection::Output);
    const auto calls = [&proc](std::initializer_list<const char*> codes) {
        std::vector<db::Params> list;
        for (const char* code : codes) {
            db::Params& call = list.emplace_back(proc.params());
            call.byName(QStringLiteral("@DocCode")).value = QString::fromLatin1(code);
            call.byName(QStringLiteral("@DocYear")).value = 2024;
        }
        return list;
    };
    const auto numbers = [](const std::vector<db::Params>& list) {
        QStringList out;
        for (const db::Params& call : list) {
            out << call.find(QStringLiteral("@NewNo"))->asString();
        }
        return out;
    };
    std::vector<db::Params> three = calls({"SO", "SO", "SO"});
    ASSERT_NO_DB_ERROR(proc.executeBatch(three));
    EXPECT_EQ(numbers(three),
              (QStringList{QStringLiteral("SO24000045"), QStringLiteral("SO24000046"),
                           QStringLiteral("SO24000047")}));
    std::vector<db::Params> failing = calls({"SO", "XX", "SO"});
    {
        db::Unit t(*main_);
        const auto error = dbErrorOf([&] { proc.executeBatch(failing); });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message().contains(QStringLiteral("(row 2 of 3)")))
            << str(error->message());
    }
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000048"));
}

TEST_F(PgsqlProcedures, MenuCaptionGivesTheCaptionTheRightsAndTheUser) {
    execEach("QRV_CONFIG_NVK",
             {"create table Menu(Id INTEGER PRIMARY KEY, ParentId INTEGER, SortNo INTEGER, "
              "Caption public.citext, Command public.citext, MenuOption public.citext)",
              "create table username(Id INTEGER PRIMARY KEY, Code VARCHAR(20), fullname "
              "VARCHAR(255), Saleman INTEGER)",
              "create table MenuRight(MenuId INTEGER, UserId INTEGER, Access_R VARCHAR(1), Add_R "
              "VARCHAR(1), Modify_R VARCHAR(1), Delete_R VARCHAR(1), PRIMARY KEY (MenuId, "
              "UserId))",
              "insert into Menu(Id, Caption) values (24, 'ใบสั่งจัดพิเศษ'), (25, 'Other')",
              "insert into username values (1, 'ADMIN', 'Admin', 7), (2, 'CLERK', 'Clerk', NULL)",
              "insert into MenuRight values (24, 1, 'Y', 'Y', 'N', 'N')"});
    auto config =
        TempPgServer::shared().connect(QStringLiteral("Config"), QStringLiteral("QRV_CONFIG_NVK"));
    const struct {
        int menu;
        int user;
        // caption, access, add, modify, delete, user code; "" for NULL
        const char* texts[6];
        qint64 salesId; // -1 for NULL
    } cases[] = {
        {24, 1, {"ใบสั่งจัดพิเศษ", "Y", "Y", "N", "N", "ADMIN"}, 7},
        {24, 2, {"ใบสั่งจัดพิเศษ", "", "", "", "", "CLERK"}, -1},
        {25, 9, {"Other", "", "", "", "", ""}, -1},
        {99, 1, {"", "", "", "", "", ""}, -1},
    };
    const char* outputs[] = {"@CAPTION",  "@ACCESS_R", "@ADD_R",
                             "@MODIFY_R", "@DELETE_R", "@USERCODE"};
    db::StoredProc proc(QStringLiteral("Config"), QStringLiteral("MENUCAPTION"));
    proc.addParam(QStringLiteral("Result"), db::FieldType::Integer, db::ParamDirection::Result);
    proc.addParam(QStringLiteral("@MENUID"), db::FieldType::Integer, db::ParamDirection::Input);
    proc.addParam(QStringLiteral("@USERID"), db::FieldType::Integer, db::ParamDirection::Input);
    for (const char* out : outputs) {
        proc.addParam(QLatin1String(out), db::FieldType::Text, db::ParamDirection::Output);
    }
    proc.addParam(QStringLiteral("@SALESID"), db::FieldType::Integer, db::ParamDirection::Output);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.menu << "/" << c.user);
        proc.paramByName(QStringLiteral("@MENUID")).setValue(c.menu);
        proc.paramByName(QStringLiteral("@USERID")).setValue(c.user);
        ASSERT_NO_DB_ERROR(proc.execute());
        for (int i = 0; i < 6; ++i) {
            const db::Param& p = proc.paramByName(QLatin1String(outputs[i]));
            if (*c.texts[i]) {
                EXPECT_EQ(p.asString(), QString::fromUtf8(c.texts[i])) << outputs[i];
            } else {
                EXPECT_TRUE(p.isNull()) << outputs[i] << " " << str(p.asString());
            }
        }
        const db::Param& sales = proc.paramByName(QStringLiteral("@SALESID"));
        if (c.salesId < 0) {
            EXPECT_TRUE(sales.isNull());
        } else {
            EXPECT_EQ(sales.asInteger(), c.salesId);
        }
        EXPECT_EQ(proc.paramByName(QStringLiteral("Result")).asInteger(), 0);
    }
}

TEST_F(PgsqlProcedures, ErrorLogAndServerTimeUseTheWorkstationsClock) {
    TempPgServer::shared().exec(
        "QRV_CONFIG_NVK",
        "create table ErrorLog(Id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, LogTime "
        "TIMESTAMP(3), CompName VARCHAR(50), LogName VARCHAR(50), UserId INTEGER, MenuId "
        "INTEGER, ErrorMsg VARCHAR(4000))");
    auto config =
        TempPgServer::shared().connect(QStringLiteral("Config"), QStringLiteral("QRV_CONFIG_NVK"));
    db::StoredProc log(QStringLiteral("Config"), QStringLiteral("AddErrorLog"));
    log.addParam(QStringLiteral("Result"), db::FieldType::Integer, db::ParamDirection::Result);
    const std::pair<const char*, QVariant> inputs[] = {
        {"@CompName", QStringLiteral("POS-01")},
        {"@LogName", QStringLiteral("somchai")},
        {"@UserId", 3},
        {"@MenuId", 24},
        {"@ErrorMsg", QStringLiteral("ราคา 'ผิด'; drop table ErrorLog --")},
    };
    for (const auto& [name, value] : inputs) {
        log.addParam(QLatin1String(name),
                     value.typeId() == QMetaType::Int ? db::FieldType::Integer
                                                      : db::FieldType::Text,
                     db::ParamDirection::Input)
            .setValue(value);
    }
    ASSERT_NO_DB_ERROR(log.execute());
    EXPECT_EQ(log.paramByName(QStringLiteral("Result")).asInteger(), 0);
    log.paramByName(QStringLiteral("@ErrorMsg")).setValue(QVariant());
    ASSERT_NO_DB_ERROR(log.execute());
    EXPECT_EQ(TempPgServer::shared().rows("QRV_CONFIG_NVK",
                                          "select CompName, LogName, UserId, MenuId, ErrorMsg "
                                          "from ErrorLog order by Id"),
              (Rows{"POS-01|somchai|3|24|ราคา 'ผิด'; drop table ErrorLog --",
                    "POS-01|somchai|3|24|NULL"}));
    db::Query stamped(QStringLiteral("Config"),
                      db::SqlSource("select LogTime from ErrorLog order by Id"));
    ASSERT_NO_DB_ERROR(stamped.open());
    EXPECT_LT(
        std::abs(stamped.fieldByName("LogTime").asDateTime().secsTo(QDateTime::currentDateTime())),
        5);

    for (const char* connection : {"Main", "Config"}) { // with or without tables
        SCOPED_TRACE(connection);
        db::StoredProc time(QString::fromLatin1(connection), QStringLiteral("ServerTime"));
        time.addParam(QStringLiteral("Result"), db::FieldType::Integer, db::ParamDirection::Result);
        time.addParam(QStringLiteral("@ServerTime"), db::FieldType::DateTime,
                      db::ParamDirection::Output);
        ASSERT_NO_DB_ERROR(time.execute());
        EXPECT_EQ(time.paramByName(QStringLiteral("Result")).asInteger(), 0);
        EXPECT_LT(std::abs(time.paramByName(QStringLiteral("@ServerTime"))
                               .asDateTime()
                               .secsTo(QDateTime::currentDateTime())),
                  5);
    }
}

TEST_F(PgsqlProcedures, ProcedureIsMissingWhereItsTableIsOrItsNameIsUnknown) {
    // NVKDC has none of the tables; the procedures exist where their tables do.
    const char* names[] = {"NewDocumentNo", "MENUCAPTION", "AddErrorLog", "NoSuchProc",
                           "x; drop table t"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        db::StoredProc proc(QStringLiteral("Main"), QString::fromUtf8(name));
        const auto e = dbErrorOf([&] { proc.execute(); });
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->message().startsWith(QStringLiteral("Could not find stored procedure")))
            << str(e->message());
    }
    // A caller's transaction stays usable.
    db::Unit t(*main_);
    EXPECT_TRUE(dbErrorOf(
        [] { db::StoredProc(QStringLiteral("Main"), QStringLiteral("NoSuchProc")).execute(); }));
    EXPECT_EQ(drawNumber("Main", "SO", 2024).left(6), QStringLiteral("error:"));
    ASSERT_NO_DB_ERROR(db::Query(QStringLiteral("Main"), db::SqlSource("select 1 as One")).open());
    ASSERT_NO_DB_ERROR(t.commit());
}

// Four workstations draw at once: on a year with its row (rows locked by the update) and on
// a year still without one, in a table without a unique key (the row made once, under the
// advisory lock). No number twice, and the counter advanced by exactly the numbers drawn.
TEST_F(PgsqlProcedures, FourProcessesNeverDrawTheSameNumber) {
    const struct {
        bool uniqueKey;
        int year;
    } cases[] = {{true, 2024}, {false, 2025}};
    constexpr int kProcesses = 4;
    constexpr int kEach = 40;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_FALSE(self.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        TempPgServer::shared().exec("NVKDC", "drop table if exists DocumentNo");
        createDocumentNo(c.uniqueKey);
        TempPgServer::shared().exec(
            "NVKDC", "insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 0, 10, 'Y')");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::vector<std::unique_ptr<QProcess>> drawers;
        for (int i = 0; i < kProcesses; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kPgDrawEnv),
                       QStringLiteral("%1|%2|%3|%4")
                           .arg(kEach)
                           .arg(c.year)
                           .arg(folder.path(), TempPgServer::shared().serverName()));
            p->setProcessEnvironment(env);
            p->start(self, {});
            ASSERT_TRUE(p->waitForStarted(10000));
            drawers.push_back(std::move(p));
        }
        QThread::msleep(300); // the drawers connect first
        QFile go(QDir(folder.path()).filePath(QStringLiteral("GO")));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();

        std::set<std::string> numbers;
        int drawn = 0;
        for (auto& p : drawers) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            const QStringList lines = QString::fromUtf8(p->readAllStandardOutput())
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            EXPECT_EQ(lines.size(), kEach);
            drawn += int(lines.size());
            for (const QString& line : lines) {
                numbers.insert(str(line));
            }
        }
        EXPECT_EQ(drawn, kProcesses * kEach);
        std::set<std::string> expected;
        for (int n = 1; n <= kProcesses * kEach; ++n) {
            expected.insert(str(QStringLiteral("SO%1%2")
                                    .arg(c.year % 100, 2, 10, QLatin1Char('0'))
                                    .arg(n, 6, 10, QLatin1Char('0'))));
        }
        EXPECT_EQ(numbers, expected);
        EXPECT_EQ(TempPgServer::shared().rows(
                      "NVKDC", QStringLiteral("select count(*), max(LastNo) from DocumentNo "
                                              "where DocYear = %1")
                                   .arg(c.year)),
                  Rows{QStringLiteral("1|%1").arg(kProcesses * kEach).toStdString()});
    }
}

} // namespace
