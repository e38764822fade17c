// Connections: opening on first use through the hooks, a session the server ends, and the
// longest time a statement may run.

#include "support/DbLayer.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// ---- connections --------------------------------------------------------------------------

TEST(Connections, OpenOnFirstUseThroughTheHooks) {
    // The server only supplies a name here; the connection gets its parameters from the
    // before-connect hook, not from the constructor.
    TempServer server;
    int before = 0;
    int after = 0;
    // Registered under "HookedConn". The lookups below, and the queries further down, reach it in
    // other letter cases, so names match without regard to case.
    db::Connection c(QStringLiteral("HookedConn"));
    // Runs each time the connection opens, so it runs once per attempt. The two attempts below
    // push these two parameters twice, yet the lookup at the end still reads NVKDC.
    c.beforeConnect = [&](db::Connection& self) {
        ++before;
        self.params() << QStringLiteral("SERVER NAME=") + server.serverName()
                      << QStringLiteral("DATABASE NAME=NVKDC");
    };
    // Runs once the session is up, which is why connected() already holds inside it. Throwing on
    // the first call turns that first open into a failure.
    c.afterConnect = [&](db::Connection& self) {
        ++after;
        EXPECT_TRUE(self.connected());
        if (after == 1) {
            throw db::DbError(QStringLiteral("login refused"));
        }
    };
    // find() gives a pointer and byName() a reference to the same object. byName() on an unknown
    // name throws a DbError with a non-empty message instead of returning nothing.
    EXPECT_EQ(db::Connection::find(QStringLiteral("hookedCONN")), &c);
    EXPECT_EQ(&db::Connection::byName(QStringLiteral("HOOKEDCONN")), &c);
    EXPECT_FALSE(
        dbErrorMessageOf([] { db::Connection::byName(QStringLiteral("NoSuch")); }).isEmpty());

    // Making the query does not connect; only opening it does.
    db::Query q(QStringLiteral("hookedconn"), db::SqlSource("select 1 as One"));
    EXPECT_FALSE(c.connected());
    // A failing after-connect step leaves the connection closed; the next use tries again.
    EXPECT_EQ(dbErrorMessageOf([&] { q.open(); }), QStringLiteral("login refused"));
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(q.isActive());

    // The retry runs both hooks again, which brings each counter to 2.
    ASSERT_NO_DB_ERROR(q.open());
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(q.fieldByName("One").asInteger(), 1);
    // Closing and reopening this query, and opening a second query on the same connection, reuse
    // the live session: both counters stay at 2.
    q.close();
    db::Query other(QStringLiteral("HOOKEDCONN"), db::SqlSource("select 2 as Two"));
    ASSERT_NO_DB_ERROR(q.open());
    ASSERT_NO_DB_ERROR(other.open());
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    // Parameter keys are looked up without regard to case.
    EXPECT_EQ(c.paramValue(QStringLiteral("database name")), QStringLiteral("NVKDC"));
}

// An embedded server whose sessions the test can end as a server does: once told, a session
// runs that many more statements, then fails and every call after fails too, as a dead one.
class EndingBackend : public db::Backend {
public:
    // Shared by every session of this backend. At -1 a session never ends. At N, the next N calls
    // pass and the call after them fails. Tests set it just before the calls they want cut short.
    static inline int statementsLeft = -1; // -1: the session lives on

    // Reports the embedded kind, since every call is passed on to an embedded session.
    db::BackendKind kind() const override { return db::BackendKind::Sqlite; }
    bool handles(const QString& serverName) const override {
        return serverName.startsWith(QLatin1String("ending:"));
    }
    // Rewrites the server name before opening the real session. mid(7) drops the seven characters
    // of "ending:", so "ending:/tmp/db" becomes "sqlite:/tmp/db". The session that backend opens
    // is then wrapped so each call can be cut off.
    std::unique_ptr<db::Session> open(const db::ConnectionSettings& settings) override {
        db::ConnectionSettings embedded = settings;
        embedded.serverName = QStringLiteral("sqlite:") + settings.serverName.mid(7);
        return std::make_unique<Ending>(db::Backend::forServer(embedded.serverName).open(embedded));
    }

private:
    // Every call that sends something to the server first passes through alive(), which uses the
    // call's name as the failing statement's name. kind(), databaseName() and inTransaction() skip
    // that check, so they never fail.
    class Ending : public db::Session {
    public:
        explicit Ending(std::unique_ptr<db::Session> inner) : inner_(std::move(inner)) {}
        db::BackendKind kind() const override { return inner_->kind(); }
        QString databaseName() const override { return inner_->databaseName(); }
        db::ResultSet execute(const QString& name, const db::SqlText& sql,
                              const db::Params& params) override {
            alive(name);
            return inner_->execute(name, sql, params);
        }
        void callProcedure(const QString& name, db::Params& params) override {
            alive(name);
            inner_->callProcedure(name, params);
        }
        void begin() override {
            alive(QStringLiteral("BEGIN"));
            inner_->begin();
        }
        void commit() override {
            alive(QStringLiteral("COMMIT"));
            inner_->commit();
        }
        void rollback() override {
            alive(QStringLiteral("ROLLBACK"));
            inner_->rollback();
        }
        bool inTransaction() const override { return inner_->inTransaction(); }
        void savepoint(const QString& n) override {
            alive(n);
            inner_->savepoint(n);
        }
        void releaseSavepoint(const QString& n) override {
            alive(n);
            inner_->releaseSavepoint(n);
        }
        void rollbackToSavepoint(const QString& n) override {
            alive(n);
            inner_->rollbackToSavepoint(n);
        }

    private:
        // Post-decrement counts the call being made. With statementsLeft at 2, the first call
        // moves it 2→1, the second 1→0, and the third finds 0 and ends the session. The counter
        // goes back to -1 so the next session opened lives on. The error carries native code 0 and
        // the Connection kind.
        void alive(const QString& name) {
            if (ended_ || (statementsLeft >= 0 && statementsLeft-- == 0)) {
                ended_ = true;
                statementsLeft = -1;
                raise(db::DbError(QStringLiteral("Possible network error. (server closed the "
                                                 "connection)"),
                                  name, 0, db::DbErrorKind::Connection));
            }
        }
        std::unique_ptr<db::Session> inner_;
        // Once set it stays set, so every later call on this session fails, just as on a dead
        // link.
        bool ended_ = false;
    };
};

// A cached save whose session ends half-way: the clerk sees one network error, nothing of the
// save is stored and every change stays pending; the retry opens a new session through the
// connect hooks and sends each change once. The same between two saves.
TEST(Connections, AnEndedSessionIsReplacedAndTheRetrySendsEachChangeOnce) {
    // A function-level static registers the backend once per process, even if the test runs more
    // than once.
    static const bool registered = [] {
        db::Backend::registerBackend(std::make_unique<EndingBackend>());
        return true;
    }();
    ASSERT_TRUE(registered);
    TempServer server({QStringLiteral("NVKDC")});
    server.exec("NVKDC", "create table Item(Id INTEGER PRIMARY KEY, Price INTEGER, Sends INTEGER "
                         "NOT NULL DEFAULT 0); insert into Item(Id, Price) values (1, 1), (2, 2)");
    db::Connection c(QStringLiteral("Ending"));
    // The "ending:" prefix routes this connection to EndingBackend.
    c.params() << QStringLiteral("SERVER NAME=ending:") + server.folder()
               << QStringLiteral("DATABASE NAME=NVKDC");
    int connects = 0;
    // Counts sessions opened. Each failure must cost exactly one reconnect on the retry.
    c.afterConnect = [&](db::Connection&) { ++connects; };
    db::UpdateSql update;
    // Sends grows by one for each update that reaches the server. The expected rows therefore
    // prove that every change was stored exactly once per round.
    update.modifySql = "update Item set Price = :Price, Sends = Sends + 1 where Id = :OLD_Id";
    db::Query q(QStringLiteral("Ending"), db::SqlSource("select Id, Price from Item order by Id"));
    q.setCachedUpdates(true);
    q.setUpdateObject(&update);
    ASSERT_NO_DB_ERROR(q.open());
    // With cached updates, edit/post only record the change locally. No statement runs until
    // applyUpdates().
    const auto change = [&](int price) {
        for (q.first(); !q.eof(); q.next()) {
            q.edit();
            q.fieldByName(QStringLiteral("Price")).setValue(price);
            q.post();
        }
    };
    const char* stored = "select Id, Price, Sends from Item order by Id";
    const struct {
        const char* when;
        // A save of two rows makes four calls. With 0, BEGIN itself fails. With 2, BEGIN and the
        // first row's update pass and the second row's update fails. With 3, only COMMIT fails.
        int statementsLeft; // BEGIN, one update per row, COMMIT
        int price;
        Rows after;
    } cases[] = {
        {"between two saves", 0, 10, {"1|10|1", "2|10|1"}},
        {"after the first row sent", 2, 20, {"1|20|2", "2|20|2"}},
        {"at the commit", 3, 30, {"1|30|3", "2|30|3"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        const int connectsBefore = connects;
        const Rows before = server.rows("NVKDC", stored);
        change(k.price);
        // Set after the edits so that only the save's own calls count toward the limit.
        EndingBackend::statementsLeft = k.statementsLeft;
        const QString error = dbErrorMessageOf([&] { q.applyUpdates(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Possible network error. (server closed")))
            << str(error);
        EXPECT_EQ(server.rows("NVKDC", stored), before);
        EXPECT_TRUE(q.updatesPending());
        // After the failure there is no open transaction and the connection is closed, so the
        // retry must connect again.
        EXPECT_FALSE(c.inTransaction());
        EXPECT_FALSE(c.connected());
        // The third column reads 1, 2, 3 across the rounds: each retry sends every row's update
        // exactly once.
        EXPECT_NO_DB_ERROR(q.applyUpdates());
        EXPECT_EQ(server.rows("NVKDC", stored), k.after);
        EXPECT_EQ(connects, connectsBefore + 1);
    }
}

TEST(Connections, MaxQueryTimeStopsARunawayStatement) {
    TempServer server;
    // MAX QUERY TIME=1 is the limit under test. The recursive count to 500000000 runs far beyond
    // it.
    auto c = server.connect(QStringLiteral("Timed"), "NVKDC", {QStringLiteral("MAX QUERY TIME=1")});
    db::Query q(QStringLiteral("Timed"),
                db::SqlSource("with recursive n(x) as (select 1 union all select x + 1 from n "
                              "where x < 500000000) select count(*) as c from n"));
    const QString error = dbErrorMessageOf([&] { q.open(); });
    EXPECT_TRUE(error.contains(QStringLiteral("timed out"))) << str(error);
    // The connection stays usable.
    db::Query quick(QStringLiteral("Timed"), db::SqlSource("select 1 as One"));
    // The timeout leaves the same named connection able to run the next statement.
    EXPECT_NO_DB_ERROR(quick.open());
}

} // namespace
