// The database layer's contract held on every engine: the embedded server, PostgreSQL and
// SQL Server. Each test body runs once per engine; on PostgreSQL it runs against a throw-away
// server (or the one ORDERTOOL_TEST_PGSQL names), on SQL Server against the one
// ORDERTOOL_TEST_MSSQL names (scripts/test-mssql.sh), and is skipped, saying why, when there
// is none. The forward cursor's contract runs on the engines that stream rows.

#include "data/SharedStatements.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/PgsqlBackend.h"
#include "platform/db/PgsqlSession.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DbChecks.h"
#include "support/Engines.h"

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
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

using testing_support::allEngines;
using testing_support::dbErrorOf;
using testing_support::Engine;
using testing_support::EngineServer;
using testing_support::enginesWith;
using testing_support::engineTestName;
using testing_support::EngineTraits;
using testing_support::Rows;
using testing_support::str;
using testing_support::traits;
using Bindings = testing_support::Bindings;

// The connection "Main" on NVKDC of a fresh server of the engine under test. Tables are
// made with types both engines read alike (integers, text), so rows compare as written.
class DbContract : public ::testing::TestWithParam<Engine> {
protected:
    // When the engine has no server, the test is skipped here. A subclass's SetUp must check
    // IsSkipped() before using server_. main_ is only made here; it connects on first use.
    void SetUp() override {
        SKIP_WITHOUT_SERVER(GetParam());
        server_ = EngineServer::make(GetParam());
        main_ = connect(QStringLiteral("Main"));
    }

    // A connection under this name, with the server's parameters for the given database. Queries
    // reach it by name while the returned pointer keeps it alive.
    std::unique_ptr<db::Connection> connect(const QString& name,
                                            const QString& database = QStringLiteral("NVKDC")) {
        auto c = std::make_unique<db::Connection>(name);
        c->params() << server_->params(database);
        return c;
    }

    const EngineTraits& engine() const { return traits(GetParam()); }

    // The tests' statements join texts with '||'; the engine may write it otherwise.
    QString dialect(QString sql) const {
        // Only " || " with a space on each side is replaced, by the engine's own concatenation
        // operator. A "||" without those spaces is left as written.
        return sql.replace(QLatin1String(" || "),
                           QLatin1Char(' ') + QLatin1String(engine().concat) + QLatin1Char(' '));
    }

    // Each binding is set through paramByName, so its name must appear as a parameter in the
    // statement.
    std::unique_ptr<db::Query> query(const QString& sql, const Bindings& bindings = {},
                                     const QString& connection = QStringLiteral("Main")) {
        auto q = std::make_unique<db::Query>(connection, db::SqlSource(dialect(sql)));
        for (const auto& [name, value] : bindings) {
            q->paramByName(name).setValue(value);
        }
        return q;
    }
    // Returns the count execSQL() reports.
    qint64 exec(const QString& sql, const Bindings& bindings = {}) {
        return query(sql, bindings)->execSQL();
    }
    // Reads through the server's own access, not through main_. It therefore sees only what has
    // been committed, which is what the checks for uncommitted work rely on.
    Rows stored(const QString& sql) const { return server_->rows(QStringLiteral("NVKDC"), sql); }

    std::unique_ptr<EngineServer> server_;
    std::unique_ptr<db::Connection> main_;
};

INSTANTIATE_TEST_SUITE_P(Engines, DbContract, ::testing::ValuesIn(allEngines()), engineTestName);

TEST_P(DbContract, RepeatedParameterTakesItsValueEverywhereWhateverTheCase) {
    // :Val, :VAL and :val are one parameter. The colon inside the literal 'a:b' and the names in
    // both comment forms are not parameters, so two remain: Val and Other.
    auto q = query(QStringLiteral("select :Val || '-' || :VAL || '-' || :val as r, 'a:b' as lit "
                                  "/* :y? */ -- :x?\n, :Other as o"));
    ASSERT_EQ(q->params().size(), 2u);
    q->paramByName(QStringLiteral("vAL")).setValue(QStringLiteral("ab"));
    // Lookup ignores case and accepts a leading colon.
    q->paramByName(QStringLiteral(":other")).setValue(7);
    ASSERT_NO_DB_ERROR(q->open());
    EXPECT_EQ(q->fieldByName("r").asString(), QStringLiteral("ab-ab-ab"));
    EXPECT_EQ(q->fieldByName("lit").asString(), QStringLiteral("a:b"));
    EXPECT_EQ(q->fieldByName("o").asInteger(), 7);
}

// Checking a statement finds what running it would, and changes nothing.
TEST_P(DbContract, CheckingAStatementFindsItsFaultsWithoutRunningIt) {
    server_->exec("NVKDC", "create table Person(Id INTEGER PRIMARY KEY, Name VARCHAR(60))");
    db::Session& session = main_->session();
    // These must pass the check. They include the client-side If form and DDL.
    const char* sound[] = {
        "insert into Person(Id, Name) values (:Id, :Name)",
        "update Person set Name = :Name where Id = :Id",
        "If Not Exists(Select Id From Person Where Id = 1) Insert Into Person(Id, Name) "
        "Values (1, 'x')",
        "create table Other(Id INTEGER)"};
    for (const char* text : sound) {
        EXPECT_NO_THROW(
            session.check(QStringLiteral("Sound"), db::SqlText(QString::fromUtf8(text))))
            << text;
    }
    // One of each kind of fault: a missing column, a missing table, a syntax error, and a fault
    // inside an If condition. Every one must throw a DbError naming the statement "Faulty".
    const char* faulty[] = {"update Person set NoSuchColumn = :Name where Id = :Id",
                            "select Id from NoSuchTable", "select Id frm Person",
                            "If Exists(Select NoSuchColumn From Person) Delete From Person"};
    for (const char* text : faulty) {
        try {
            session.check(QStringLiteral("Faulty"), db::SqlText(QString::fromUtf8(text)));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.statementName(), QStringLiteral("Faulty")) << text;
        }
    }
    // The sound insert was checked, not run, so the table stays empty.
    EXPECT_EQ(stored("select count(*) from Person"), Rows{"0"});
    // Creating Other succeeds, which shows that checking its create statement did not create the
    // table.
    ASSERT_NO_DB_ERROR(exec(QStringLiteral("create table Other(Id INTEGER)")));
}

TEST_P(DbContract, ValuesAreBoundNotSpliced) {
    server_->exec("NVKDC", "create table Person(Id INTEGER PRIMARY KEY, Name VARCHAR(60))");
    // Quotes, an injection attempt, parameter-like tokens, a backslash and non-Latin text. Each
    // must be stored and later matched exactly as given.
    const QStringList hostile = {QStringLiteral("O'Brien"),
                                 QStringLiteral("x' or '1'='1"),
                                 QStringLiteral("'); drop table Person; --"),
                                 QStringLiteral(":Id '' :: ? $1"),
                                 QStringLiteral("back\\slash"),
                                 QStringLiteral("ไทย")};
    for (int i = 0; i < hostile.size(); ++i) {
        ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Person(Id, Name) values (:Id, :Name)"),
                                {{"Id", i + 1}, {"Name", hostile[i]}}));
    }
    for (int i = 0; i < hostile.size(); ++i) {
        auto q = query(QStringLiteral("select Id, Name from Person where Name = :Name"),
                       {{"Name", hostile[i]}});
        ASSERT_NO_DB_ERROR(q->open());
        ASSERT_EQ(q->recordCount(), 1) << str(hostile[i]);
        EXPECT_EQ(q->fieldByName("Id").asInteger(), i + 1);
        EXPECT_EQ(q->fieldByName("Name").asString(), hostile[i]);
    }
    // One row per string, and the table survives the "drop table" text.
    EXPECT_EQ(stored("select count(*) from Person"), Rows{std::to_string(hostile.size())});
}

TEST_P(DbContract, TypesRoundTripAndDateTimesKeepTheirWallClock) {
    server_->exec("NVKDC", "create table Typed(Id INTEGER PRIMARY KEY, T VARCHAR(40), I BIGINT, "
                           "F FLOAT, D " +
                               QString::fromLatin1(engine().dateTimeType) + ")");
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 123));
    const char* insert = "insert into Typed(Id, T, I, F, D) values (:Id, :T, :I, :F, :D)";
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Reading it back exactly shows the
    // value travels as a 64-bit integer.
    ASSERT_NO_DB_ERROR(exec(insert, {{"Id", 1},
                                     {"T", QStringLiteral("text")},
                                     {"I", QVariant::fromValue<qint64>(9007199254740993LL)},
                                     {"F", 2.25},
                                     {"D", when}}));
    // The second row binds empty values for every column, and each must read back as null.
    ASSERT_NO_DB_ERROR(exec(insert, {{"Id", 2}, {"T", {}}, {"I", {}}, {"F", {}}, {"D", {}}}));

    auto q = query(QStringLiteral("select T, I, F, D from Typed order by Id"));
    ASSERT_NO_DB_ERROR(q->open());
    ASSERT_EQ(q->recordCount(), 2);
    EXPECT_EQ(q->fieldByName("T").type(), db::FieldType::Text);
    EXPECT_EQ(q->fieldByName("I").type(), db::FieldType::Integer);
    EXPECT_EQ(q->fieldByName("F").type(), db::FieldType::Float);
    EXPECT_EQ(q->fieldByName("D").type(), db::FieldType::DateTime);
    // The size comes from VARCHAR(40).
    EXPECT_EQ(q->fieldByName("T").size(), 40);
    EXPECT_EQ(q->fieldByName("T").asString(), QStringLiteral("text"));
    EXPECT_EQ(q->fieldByName("I").asInteger(), 9007199254740993LL);
    EXPECT_EQ(q->fieldByName("F").asFloat(), 2.25);
    EXPECT_EQ(q->fieldByName("D").asDateTime(), when);
    q->next();
    for (const char* f : {"T", "I", "F", "D"}) {
        EXPECT_TRUE(q->fieldByName(f).isNull()) << f;
    }
    // The date-time parameter compares with what was stored.
    auto found = query(QStringLiteral("select Id from Typed where D = :D"), {{"D", when}});
    ASSERT_NO_DB_ERROR(found->open());
    EXPECT_EQ(found->recordCount(), 1);
}

// A batch runs its statement once per set of values, binding them as a single run does, and
// reports each row's count; inside a unit a failing row is named and takes every row back.
TEST_P(DbContract, BatchRunsEveryRowAsSingleRunsDoAndFailsWhole) {
    // Each case below mixes edge values: text with quotes and non-Latin letters, an empty string
    // next to null, a bool and a huge integer in BIGINT, a tiny double, a date with no time in the
    // date-time column, and text that looks like parameters.
    server_->exec("NVKDC", "create table Typed(Id INTEGER PRIMARY KEY, T VARCHAR(40), I BIGINT, "
                           "F FLOAT, N DECIMAL(20,2), D " +
                               QString::fromLatin1(engine().dateTimeType) + ")");
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 123));
    const struct {
        QVariant t, i, f, n, d;
    } cases[] = {
        {QString::fromUtf8("ไทย 'q' \\ \"x\" ;--"), QVariant::fromValue<qint64>(9007199254740993LL),
         0.1, 12.34, when},
        {QString(""), -5, 1.0 / 3.0, 0.1, QDate(1999, 12, 31)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {QStringLiteral("0012"), true, 1e-300, 99999999.99, QDateTime(QDate(2000, 1, 1), QTime())},
        {QStringLiteral("$1 ? :T"), 0, -2.5e15, -0.5, when.addMSecs(876)},
    };
    const char* insert = "insert into Typed(Id, T, I, F, N, D) values (:Id, :T, :I, :F, :N, :D)";
    auto batch = query(QString::fromUtf8(insert));
    batch->setObjectName(QStringLiteral("qryBatch"));
    // Starts from a copy of the batch's own parameters, so names and types match the statement.
    // Only the values change per row.
    const auto valuesOf = [&](int id, const auto& c) {
        db::Params p = batch->params();
        p.set(QStringLiteral("Id"), id);
        p.set(QStringLiteral("T"), c.t);
        p.set(QStringLiteral("I"), c.i);
        p.set(QStringLiteral("F"), c.f);
        p.set(QStringLiteral("N"), c.n);
        p.set(QStringLiteral("D"), c.d);
        return p;
    };
    std::vector<db::Params> rows;
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        ASSERT_NO_DB_ERROR(
            exec(QString::fromUtf8(insert),
                 {{"Id", id}, {"T", c.t}, {"I", c.i}, {"F", c.f}, {"N", c.n}, {"D", c.d}}));
        // The single runs store ids 1–5 and the batch stores 101–105, so the two groups can be
        // read apart and compared.
        rows.push_back(valuesOf(100 + id, c));
    }
    std::vector<qint64> affected;
    ASSERT_NO_DB_ERROR(affected = batch->execBatch(rows));
    EXPECT_EQ(affected, std::vector<qint64>(std::size(cases), 1));

    // Every value reads back as the single run stored it.
    auto single =
        query(QStringLiteral("select T, I, F, N, D from Typed where Id < 100 order by Id"));
    auto batched =
        query(QStringLiteral("select T, I, F, N, D from Typed where Id > 100 order by Id"));
    ASSERT_NO_DB_ERROR(single->open());
    ASSERT_NO_DB_ERROR(batched->open());
    ASSERT_EQ(batched->recordCount(), int(std::size(cases)));
    // The two queries walk in step, so the batched row n is checked against the single-run row n.
    for (; !single->eof(); single->next(), batched->next()) {
        for (const char* f : {"T", "I", "F", "N", "D"}) {
            SCOPED_TRACE(::testing::Message() << f << " of row " << single->recNo());
            EXPECT_EQ(batched->fieldByName(f).isNull(), single->fieldByName(f).isNull());
            EXPECT_EQ(batched->fieldByName(f).value(), single->fieldByName(f).value())
                << str(single->fieldByName(f).asString()) << " / "
                << str(batched->fieldByName(f).asString());
        }
    }

    // Each row's count, a row matching none among them.
    auto rename = query(QStringLiteral("update Typed set T = :T where Id = :Id"));
    std::vector<db::Params> renames;
    // 999 matches no row, which yields the middle count of 0.
    for (int target : {101, 999, 103}) {
        db::Params p = rename->params();
        p.set(QStringLiteral("T"), QStringLiteral("r%1").arg(target));
        p.set(QStringLiteral("Id"), target);
        renames.push_back(p);
    }
    ASSERT_NO_DB_ERROR(affected = rename->execBatch(renames));
    EXPECT_EQ(affected, (std::vector<qint64>{1, 0, 1}));
    EXPECT_EQ(stored("select T from Typed where Id in (101, 103) order by Id"),
              (Rows{"r101", "r103"}));

    // A duplicate third row inside a unit: named, and nothing of the unit stays.
    const Rows before = stored("select Id, T from Typed order by Id");
    // The third row reuses id 1, which exists already, so it fails with a duplicate key. The row
    // before it succeeds and the row after it never runs.
    const std::vector<db::Params> failing = {valuesOf(201, cases[0]), valuesOf(202, cases[1]),
                                             valuesOf(1, cases[2]), valuesOf(203, cases[3])};
    std::optional<db::DbError> error;
    {
        // The unit ends without commit(), so leaving this scope takes back the insert of 300 and
        // whatever the batch stored.
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Typed(Id) values (300)")));
        error = dbErrorOf([&] { batch->execBatch(failing); });
    }
    ASSERT_TRUE(error) << "did not fail";
    // The error names the dataset's objectName and says which row of how many failed.
    EXPECT_EQ(error->statementName(), QStringLiteral("qryBatch"));
    EXPECT_EQ(error->kind(), db::DbErrorKind::DuplicateKey) << str(error->message());
    EXPECT_TRUE(
        error->message().contains(QStringLiteral("Cannot insert duplicate"), Qt::CaseInsensitive))
        << str(error->message());
    EXPECT_TRUE(error->message().contains(QStringLiteral("(row 3 of 4)"))) << str(error->message());
    EXPECT_FALSE(main_->inTransaction());
    EXPECT_EQ(stored("select Id, T from Typed order by Id"), before);
    // The session goes on.
    ASSERT_NO_DB_ERROR(affected = batch->execBatch({valuesOf(204, cases[4])}));
    EXPECT_EQ(affected, std::vector<qint64>{1});
}

TEST_P(DbContract, QueryBatchGivesEachRowTheResultASingleRunGives) {
    server_->exec("NVKDC", "create table Stock(Code VARCHAR(10), Qty FLOAT, Zone VARCHAR(10))");
    server_->exec("NVKDC", QString::fromUtf8("insert into Stock values ('a', 1.5, 'ไทย'), "
                                             "('a', 2, 'B'), ('b', 7, NULL)"));
    auto q = query(QStringLiteral("select Sum(Qty) Qty, Count(*) Lines, Max(Zone) Zone from Stock "
                                  "where Code = :Code"));
    q->setObjectName(QStringLiteral("qryStock"));
    std::vector<db::Params> asks;
    // Besides two stored codes, the set holds "none", which matches no row, and an empty value.
    // Each result is compared with what a single run of the same values gives.
    for (const QVariant& code : {QVariant(QStringLiteral("a")), QVariant(QStringLiteral("none")),
                                 QVariant(), QVariant(QStringLiteral("b"))}) {
        db::Params& p = asks.emplace_back(q->params());
        p.set(QStringLiteral("Code"), code);
    }
    std::vector<db::ResultSet> results;
    ASSERT_NO_DB_ERROR(results = q->queryBatch(asks));
    ASSERT_EQ(results.size(), asks.size());
    for (size_t i = 0; i < asks.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i + 1);
        // The batch's result shown in the dataset reads as the dataset's own run of the row.
        q->close();
        // Reruns this one set of values as the dataset's own run.
        q->params() = asks[i];
        ASSERT_NO_DB_ERROR(q->open());
        Rows single;
        for (; !q->eof(); q->next()) {
            single.push_back(str(q->fieldByName("Qty").asString() + u'|' +
                                 q->fieldByName("Lines").asString() + u'|' +
                                 q->fieldByName("Zone").asString()));
        }
        q->close();
        // openWith() shows the batch's result in the same dataset, so both readings go through the
        // same fields.
        ASSERT_NO_DB_ERROR(q->openWith(std::move(results[i])));
        Rows batched;
        for (; !q->eof(); q->next()) {
            batched.push_back(str(q->fieldByName("Qty").asString() + u'|' +
                                  q->fieldByName("Lines").asString() + u'|' +
                                  q->fieldByName("Zone").asString()));
        }
        EXPECT_EQ(batched, single);
    }
    // An empty batch gives no results.
    EXPECT_TRUE(q->queryBatch({}).empty());
}

// Numbers held in floating point, as grids and imports hold them, bind by their value: a whole
// number of any size stored in and compared with an integer column, a fraction compared with a
// decimal column, alike in single runs, batches and lists read on demand.
TEST_P(DbContract, FloatingPointValuesBindByTheirValue) {
    server_->exec("NVKDC",
                  "create table Amount(Id INTEGER PRIMARY KEY, I BIGINT, N DECIMAL(20,6))");
    const struct {
        double i;
        double n;
    } cases[] = {{3000000.0, 0.1}, {1e15, 0.00001}, {-2e6, 1234.5}};
    const char* insert = "insert into Amount(Id, I, N) values (:Id, :I, :N)";
    auto batch = query(QString::fromUtf8(insert));
    std::vector<db::Params> rows;
    for (int k = 1; k <= int(std::size(cases)); ++k) {
        const auto& c = cases[k - 1];
        SCOPED_TRACE(k);
        ASSERT_NO_DB_ERROR(exec(QString::fromUtf8(insert), {{"Id", k}, {"I", c.i}, {"N", c.n}}));
        db::Params& p = rows.emplace_back(batch->params());
        p.set(QStringLiteral("Id"), 10 + k);
        p.set(QStringLiteral("I"), c.i);
        p.set(QStringLiteral("N"), c.n);
    }
    ASSERT_NO_DB_ERROR(batch->execBatch(rows));

    db::Session& session = main_->session();
    const db::SqlText find(
        QStringLiteral("select Id from Amount where I = :I and N = :N order by Id"));
    const auto ids = [](const std::vector<std::vector<QVariant>>& found) {
        std::vector<qint64> out;
        for (const auto& row : found) {
            out.push_back(row[0].toLongLong());
        }
        return out;
    };
    std::vector<db::Params> asks;
    for (int k = 1; k <= int(std::size(cases)); ++k) {
        SCOPED_TRACE(k);
        db::Params& p = asks.emplace_back();
        // The parameters are declared Float here, so the binding has to turn them into the
        // column's kind by value for the comparison to match.
        p.add(QStringLiteral("I"), db::FieldType::Float).value = cases[k - 1].i;
        p.add(QStringLiteral("N"), db::FieldType::Float).value = cases[k - 1].n;
        // Each value was stored twice: once by a single run (id k) and once by the batch (id 10 +
        // k).
        const std::vector<qint64> expected = {k, 10 + k};
        db::ResultSet whole;
        ASSERT_NO_DB_ERROR(whole = session.execute(QStringLiteral("whole"), find, p));
        EXPECT_EQ(ids(whole.rows), expected) << "run";
        std::unique_ptr<db::Cursor> cursor;
        ASSERT_NO_DB_ERROR(cursor = session.openCursor(QStringLiteral("cursor"), find, p));
        std::vector<std::vector<QVariant>> read;
        while (!cursor->atEnd()) {
            auto part = cursor->fetch(10);
            std::move(part.begin(), part.end(), std::back_inserter(read));
        }
        EXPECT_EQ(ids(read), expected) << "read on demand";
    }
    std::vector<db::ResultSet> batched;
    ASSERT_NO_DB_ERROR(batched = session.queryBatch(QStringLiteral("batch"), find, asks));
    ASSERT_EQ(batched.size(), asks.size());
    for (size_t k = 0; k < batched.size(); ++k) {
        EXPECT_EQ(ids(batched[k].rows), (std::vector<qint64>{qint64(k + 1), qint64(k + 11)}))
            << "batch row " << k + 1;
    }
}

TEST_P(DbContract, UnitsRollBackUnlessCommittedAndSavepointsNest) {
    server_->exec("NVKDC", "create table Step(Id INTEGER PRIMARY KEY)");
    // ScopeExit leaves the inner unit without commit() or rollback(). It must act as a rollback.
    enum class Inner { Commit, Rollback, ScopeExit };
    const struct {
        Inner inner;
        bool commitOuter;
        Rows expected;
    } cases[] = {
        {Inner::Commit, true, {"1", "2", "3"}}, {Inner::Rollback, true, {"1", "3"}},
        {Inner::ScopeExit, true, {"1", "3"}},   {Inner::Commit, false, {}},
        {Inner::Rollback, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.inner) << " outer " << c.commitOuter);
        server_->exec("NVKDC", "delete from Step");
        {
            // The outer unit and the inner one nest on the same connection. Going by the expected
            // rows, only the inner unit's insert of 2 is taken back when it rolls back, while 1
            // and 3 stay.
            db::Unit outer(*main_);
            ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Step values (1)")));
            {
                db::Unit inner(*main_);
                ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Step values (2)")));
                if (c.inner == Inner::Commit) {
                    inner.commit();
                } else if (c.inner == Inner::Rollback) {
                    inner.rollback();
                }
            }
            ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Step values (3)")));
            // Not visible to others before the outer commit.
            EXPECT_EQ(stored("select count(*) from Step"), Rows{"0"});
            if (c.commitOuter) {
                ASSERT_NO_DB_ERROR(outer.commit());
            }
        }
        EXPECT_FALSE(main_->inTransaction());
        EXPECT_EQ(stored("select Id from Step order by Id"), c.expected);
    }
}

// Items 1..3 read by a cached query; every send counts in Sends.
TEST_P(DbContract, CachedUpdatesAreAllOrNothingAndRequireOneRow) {
    server_->exec("NVKDC", "create table Item(Id INTEGER PRIMARY KEY, Name VARCHAR(20), "
                           "Price INTEGER NOT NULL, Sends INTEGER NOT NULL DEFAULT 0)");
    const QString fill = QStringLiteral("insert into Item(Id, Name, Price) values (1, 'a', 1), "
                                        "(2, 'b', 2), (3, 'c', 3)");
    server_->exec("NVKDC", fill);
    db::UpdateSql update;
    // The where clause also matches the name as read. If another connection renames the row, the
    // update touches nothing, and that is reported as a conflict.
    update.modifySql = "update Item set Name = :Name, Price = :Price, Sends = Sends + 1 "
                       "where Id = :OLD_Id and Name = :OLD_Name";
    update.insertSql = "insert into Item(Id, Name, Price, Sends) values (:Id, :Name, :Price, 1)";
    update.deleteSql = "delete from Item where Id = :OLD_Id";
    auto items = [&] {
        auto q = query(QStringLiteral("select Id, Name, Price from Item order by Id"));
        q->setObjectName(QStringLiteral("qryItem"));
        q->setCachedUpdates(true);
        q->setUpdateObject(&update);
        q->open();
        return q;
    };
    auto editPrice = [](db::Query& q, int id, const QVariant& price) {
        ASSERT_TRUE(q.locate("Id", id)) << id;
        q.edit();
        q.fieldByName("Price").setValue(price);
        q.post();
    };
    const Rows untouched = {"1|a|1|0", "2|b|2|0", "3|c|3|0"};
    const char* storedItems = "select Id, Name, Price, Sends from Item order by Id";

    // A NOT NULL failure in the middle: nothing stays, everything stays pending.
    auto q = items();
    editPrice(*q, 1, 10);
    // Price is NOT NULL, so this change fails when sent. It comes after row 1's change and before
    // the appended row 4.
    editPrice(*q, 3, QVariant());
    q->append();
    q->fieldByName("Id").setValue(4);
    q->fieldByName("Name").setValue(QStringLiteral("d"));
    q->fieldByName("Price").setValue(4);
    q->post();
    const auto error = dbErrorOf([&] { q->applyUpdates(); });
    ASSERT_TRUE(error);
    // The error dialog matches its fragments without regard to case.
    EXPECT_TRUE(error->message().contains(
        QStringLiteral("Cannot insert the value NULL into column 'Price'"), Qt::CaseInsensitive))
        << str(error->message());
    // Row 1's change, sent before the failure, is taken back too, and every change stays pending.
    EXPECT_EQ(stored(storedItems), untouched);
    EXPECT_TRUE(q->updatesPending());
    EXPECT_FALSE(main_->inTransaction());
    editPrice(*q, 3, 30);
    ASSERT_NO_DB_ERROR(q->applyUpdates());
    // Only the changed and inserted rows count a send. Row 2 keeps Sends 0.
    EXPECT_EQ(stored(storedItems), (Rows{"1|a|10|1", "2|b|2|0", "3|c|30|1", "4|d|4|1"}));

    // Inside the caller's transaction, a failure of a later dataset takes back the first.
    server_->exec("NVKDC", "delete from Item");
    server_->exec("NVKDC", fill);
    q = items();
    editPrice(*q, 2, 20);
    {
        // applyUpdates() succeeds inside the caller's unit. The insert that follows lacks Price
        // and fails, and the unit ends without commit(), so the saved change is taken back and
        // stays pending.
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(q->applyUpdates());
        EXPECT_TRUE(dbErrorOf([&] { exec(QStringLiteral("insert into Item(Id) values (9)")); }));
    }
    EXPECT_EQ(stored(storedItems), untouched);
    EXPECT_TRUE(q->updatesPending());

    // A row renamed by another connection is not overwritten.
    auto other = connect(QStringLiteral("Other"));
    // Row 2 carries the pending price change. Renaming it on another connection makes the stored
    // name differ from the name the dataset read.
    EXPECT_EQ(query(QStringLiteral("update Item set Name = 'renamed' where Id = 2"), {},
                    QStringLiteral("Other"))
                  ->execSQL(),
              1);
    const auto conflict = dbErrorOf([&] { q->applyUpdates(); });
    ASSERT_TRUE(conflict);
    EXPECT_TRUE(conflict->message().contains(QStringLiteral("changed or removed by another user")))
        << str(conflict->message());
    // Row 2 keeps the other connection's name and its old price.
    EXPECT_EQ(stored(storedItems), (Rows{"1|a|1|0", "2|renamed|2|0", "3|c|3|0"}));
}

TEST_P(DbContract, ConstraintErrorsAreWordedForTheErrorDialogAndKeepTheNativeText) {
    server_->exec("NVKDC", "create table Priced(Code VARCHAR(10) UNIQUE, Price INTEGER NOT NULL)");
    server_->exec("NVKDC", "insert into Priced values ('A', 1)");
    const struct {
        const char* sql;
        const char* worded;
        const char* native;
        const char* sqlState;
        db::DbErrorKind kind;
    } cases[] = {
        {"insert into Priced values ('A', 2)", "Cannot insert duplicate",
         engine().nativeDuplicateKey, "23505", db::DbErrorKind::DuplicateKey},
        {"insert into Priced values ('B', NULL)",
         "Cannot insert the value NULL into column 'Price'", engine().nativeNullNotAllowed, "23502",
         db::DbErrorKind::NullNotAllowed},
        {"update Priced set Price = NULL", "Cannot insert the value NULL into column 'Price'",
         engine().nativeNullNotAllowed, "23502", db::DbErrorKind::NullNotAllowed},
        {"insert into NoSuchTable values (1)", "NoSuchTable", engine().nativeMissingTable, "42P01",
         db::DbErrorKind::Other},
    };
    // Each error must carry the wording the error dialog looks for and the engine's own text. An
    // engine that has SQL states must give the standard one; any other engine must give a non-zero
    // native code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto q = query(QString::fromUtf8(c.sql));
        q->setObjectName(QStringLiteral("qrySave"));
        const auto e = dbErrorOf([&] { q->execSQL(); });
        ASSERT_TRUE(e) << "did not fail";
        EXPECT_TRUE(e->message().contains(QString::fromUtf8(c.worded), Qt::CaseInsensitive))
            << str(e->message());
        EXPECT_TRUE(e->message().contains(QString::fromUtf8(c.native))) << str(e->message());
        EXPECT_EQ(e->statementName(), QStringLiteral("qrySave"));
        EXPECT_EQ(e->kind(), c.kind);
        if (engine().errorsCarrySqlState) {
            EXPECT_EQ(e->sqlState(), QString::fromUtf8(c.sqlState));
        } else {
            EXPECT_NE(e->nativeCode(), 0);
        }
    }
    // Both failing updates and inserts left the single row as it was.
    EXPECT_EQ(stored("select Code, Price from Priced"), (Rows{"A|1"}));
}

// The rounding both documents use, in the server's decimal arithmetic.
TEST_P(DbContract, RoundingToPacksGivesTheSameResultsOnEveryEngine) {
    const struct {
        qint64 qty;
        double pack;
        double rounded;
    } cases[] = {{13, 12, 24},   {7, 0.07, 7}, {6, 2.5, 7.5},
                 {-13, 12, -12}, {-5, 12, 0},  {24, 12, 24}};
    for (const auto& c : cases) {
        db::Query q(QStringLiteral("Main"), contract::roundupStatement());
        q.params().set(QStringLiteral("Qty"), c.qty);
        q.params().set(QStringLiteral("UnitPicking"), c.pack);
        q.open();
        EXPECT_DOUBLE_EQ(q[QStringLiteral("RoundupQty")].asFloat(), c.rounded)
            << c.qty << " in packs of " << c.pack;
    }
}

TEST_P(DbContract, ThreePartNamesReachEveryDatabaseOfTheServer) {
    server_->exec("NVK", "create table Product(Code VARCHAR(10), Name VARCHAR(20))");
    server_->exec("NVK", "insert into Product values ('P1', 'sibling')");
    server_->exec("NVKDC", "create table Local(Id INTEGER, Name VARCHAR(20))");
    server_->exec("NVKDC", "insert into Local values (1, 'main')");
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"select Name from Nvk.dbo.Product", "sibling"},
        {"select Name from NVK.Dbo.Product", "sibling"},
        {"select Name from nvk . DBO . Product", "sibling"},
        {"select [Name] from NVKDC.dbo.[Local]", "main"},
        {"select p.Name || '+' || l.Name as Name from Nvk.dbo.Product p join NVKDC.dbo.Local l "
         "on l.Id = 1",
         "sibling+main"},
        {"select 'Nvk.dbo.Product' as Name", "Nvk.dbo.Product"},
    };
    for (const auto& c : cases) {
        auto q = query(QString::fromUtf8(c.sql));
        ASSERT_NO_DB_ERROR(q->open());
        EXPECT_EQ(q->fieldByName("Name").asString(), QString::fromUtf8(c.expected)) << c.sql;
    }
    // A three-part name also works as the target of a write with a bound value.
    ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Nvk.dbo.Product values (:Code, 'written')"),
                            {{"Code", "P2"}}));
    EXPECT_EQ(server_->rows("NVK", "select Name from Product where Code = 'P2'"),
              (Rows{"written"}));
}

TEST_P(DbContract, MissingDatabaseFailsAsALoginToIt) {
    auto c = connect(QStringLiteral("Nowhere"), QStringLiteral("NOPE"));
    // Opening the connection directly fails and leaves it closed.
    const auto e = dbErrorOf([&] { c->open(); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->message().contains(QStringLiteral("Cannot open database \"NOPE\"")))
        << str(e->message());
    EXPECT_FALSE(c->connected());
}

TEST_P(DbContract, ClientSideIfRunsTheStatementOnlyWhenTheConditionHolds) {
    server_->exec("NVKDC", "create table Menu(Id INTEGER PRIMARY KEY, Caption VARCHAR(50))");
    server_->exec("NVKDC", "insert into Menu values (1, 'a)b')");
    const struct {
        const char* sql;
        int id;
        qint64 affected;
    } cases[] = {
        {"If Exists(select 1 from Menu where Id = :Id) update Menu set Caption = :Cap where "
         "Id = :Id",
         1, 1},
        {"If Exists(select 1 from Menu where Id = :Id) update Menu set Caption = :Cap where "
         "Id = :Id",
         9, 0},
        {"if not exists (select 1 from Menu where Id = :Id)\nbegin\n  insert into Menu(Id, "
         "Caption) values (:Id, :Cap)\nend",
         9, 1},
        {"IF NOT EXISTS(SELECT 1 FROM Menu WHERE Id = :Id) BEGIN INSERT INTO Menu(Id, Caption) "
         "VALUES (:Id, :Cap) END",
         9, 0},
        {"If Exists(select 1 from Menu where Caption <> 'a)b' and Id <> :Id) Begin update Menu "
         "set Caption = :Cap || ' again' where Id = :Id End",
         9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Starts at -1, so a run that gives no count still fails the comparison.
        qint64 affected = -1;
        ASSERT_NO_DB_ERROR(affected =
                               exec(QString::fromUtf8(c.sql),
                                    {{"Id", c.id}, {"Cap", QStringLiteral("set %1").arg(c.id)}}));
        EXPECT_EQ(affected, c.affected);
    }
    EXPECT_EQ(stored("select Id, Caption from Menu order by Id"),
              (Rows{"1|set 1", "9|set 9 again"}));
}

TEST_P(DbContract, ScriptBindsParametersAcrossStatements) {
    server_->exec("NVKDC", "create table Log(Id INTEGER PRIMARY KEY, Msg VARCHAR(20))");
    // A line holding only '/' (spaces allowed) separates statements. The '/' in ":id * 10 / 2" and
    // in the literal 'x/y:z?' does not. :Id, :ID and :id are one parameter, which leaves three in
    // all.
    db::Script script(
        QStringLiteral("main"),
        db::SqlSource("insert into Log(Id, Msg) values (:Id, :Msg)\n"
                      "  /  \n" +
                      dialect("update Log set Msg = Msg || :Suffix where Id = :ID\n") +
                      "/\n"
                      "insert into Log(Id, Msg) values (:id * 10 / 2, 'x/y:z?')\n"));
    EXPECT_EQ(script.params().size(), 3u);
    script.paramByName(QStringLiteral("ID")).setValue(7);
    script.paramByName(QStringLiteral("msg")).setValue(QStringLiteral("it's"));
    script.paramByName(QStringLiteral("Suffix")).setValue(QStringLiteral("!"));
    QList<qint64> affected;
    ASSERT_NO_DB_ERROR(affected = script.execute());
    EXPECT_EQ(affected, (QList<qint64>{1, 1, 1}));
    // The third insert stores 7 * 10 / 2 = 35. Row 7 has its message plus the suffix.
    EXPECT_EQ(stored("select Id, Msg from Log order by Id"), (Rows{"7|it's!", "35|x/y:z?"}));
}

TEST_P(DbContract, MaxQueryTimeStopsARunawayStatementAndTheConnectionStaysUsable) {
    auto timed = connect(QStringLiteral("Timed"));
    timed->params() << QStringLiteral("MAX QUERY TIME=1");
    // The engine's traits fill in the recursive-query keyword (%1) and whatever lifts its
    // recursion limit (%2), so the count runs long enough to hit the one-second limit.
    const QString recursive =
        QStringLiteral("%1 n(x) as (select 1 union all select x + 1 from n where x < 500000000) "
                       "select count(*) as c from n%2")
            .arg(QLatin1String(engine().recursiveWith), QLatin1String(engine().unlimitedRecursion));
    auto runaway = query(recursive, {}, QStringLiteral("Timed"));
    const auto e = dbErrorOf([&] { runaway->open(); });
    ASSERT_TRUE(e);
    // Every engine reports the timeout in the same words.
    EXPECT_TRUE(e->message().contains(QStringLiteral("SQL Server connection timed out")))
        << str(e->message());
    auto quick = query(QStringLiteral("select 1 as One"), {}, QStringLiteral("Timed"));
    ASSERT_NO_DB_ERROR(quick->open());
    EXPECT_EQ(quick->fieldByName("One").asInteger(), 1);
}

// Num holds the rows 1..1000: more than any slice a list reads at once.
class DbCursor : public DbContract {
protected:
    void SetUp() override {
        DbContract::SetUp();
        // If the engine has no server, the fixture's setup stops here too.
        if (IsSkipped()) {
            return;
        }
        server_->exec("NVKDC", "create table Num(Id INTEGER PRIMARY KEY, Name VARCHAR(20))");
        // Runs through the server's own access, unchanged by dialect(), and fills Id 1..1000 with
        // Name "row <Id>".
        server_->exec("NVKDC", "with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 1000) insert into Num(Id, Name) select i, 'row ' || i "
                               "from n");
    }
    // The ids a cursor still has, read in slices of the given size.
    static std::vector<qint64> rest(db::Cursor& cursor, int slice) {
        std::vector<qint64> ids;
        while (!cursor.atEnd()) {
            const auto part = cursor.fetch(slice);
            EXPECT_LE(int(part.size()), slice);
            for (const auto& row : part) {
                ids.push_back(row[0].toLongLong());
            }
        }
        return ids;
    }
    // The ids from..to, both ends included.
    static std::vector<qint64> range(qint64 from, qint64 to) {
        std::vector<qint64> ids;
        for (qint64 i = from; i <= to; ++i) {
            ids.push_back(i);
        }
        return ids;
    }
    db::Params from(int id) const {
        db::Params p;
        p.add(QStringLiteral("From"), db::FieldType::Integer).value = id;
        return p;
    }
};

// Only engines whose traits mark a streaming cursor run these tests.
INSTANTIATE_TEST_SUITE_P(Engines, DbCursor,
                         ::testing::ValuesIn(enginesWith(&EngineTraits::streamingCursor)),
                         engineTestName);

TEST_P(DbCursor, YieldsTheRowsOfTheWholeResultInSlicesOfAnySize) {
    db::Session& session = main_->session();
    const db::SqlText sql(QStringLiteral("select Id, Name, Id * 2 as Twice from Num where Id > "
                                         ":From order by Id desc"));
    db::ResultSet whole;
    ASSERT_NO_DB_ERROR(whole = session.execute(QStringLiteral("whole"), sql, from(0)));
    ASSERT_EQ(whole.rows.size(), 1000u);
    // 1 and 7 need many slices, and 7 leaves a short last one. 1000 is the whole result in one
    // slice. 5000 asks for more than there is.
    for (int slice : {1, 7, 1000, 5000}) {
        SCOPED_TRACE(slice);
        std::unique_ptr<db::Cursor> cursor;
        ASSERT_NO_DB_ERROR(cursor = session.openCursor(QStringLiteral("cursor"), sql, from(0)));
        ASSERT_EQ(cursor->columns().size(), whole.columns.size());
        for (size_t c = 0; c < whole.columns.size(); ++c) {
            EXPECT_EQ(cursor->columns()[c].name.toLower(), whole.columns[c].name.toLower());
            EXPECT_EQ(cursor->columns()[c].type, whole.columns[c].type) << c;
        }
        std::vector<std::vector<QVariant>> rows;
        while (!cursor->atEnd()) {
            auto part = cursor->fetch(slice);
            // Only the last slice may come up short.
            ASSERT_TRUE(cursor->atEnd() || int(part.size()) == slice) << "short slice mid-way";
            std::move(part.begin(), part.end(), std::back_inserter(rows));
        }
        // Fetching past the end gives nothing and does not throw.
        EXPECT_TRUE(cursor->fetch(slice).empty());
        EXPECT_EQ(rows, whole.rows);
    }
    std::unique_ptr<db::Cursor> none;
    // Nothing is above 1000, so the cursor is empty from the start but still has its three
    // columns.
    ASSERT_NO_DB_ERROR(none = session.openCursor(QStringLiteral("none"), sql, from(1000)));
    EXPECT_EQ(none->columns().size(), 3u);
    EXPECT_TRUE(none->fetch(10).empty());
    EXPECT_TRUE(none->atEnd());
}

// Every type the layer knows reads alike through a cursor and through execute(): column
// types and sizes, values and empty values; values bound to parameters of each type match.
TEST_P(DbCursor, TypesAndParametersReadAsExecuteReadsThem) {
    server_->exec("NVKDC", "create table Typed(Id INTEGER PRIMARY KEY, T VARCHAR(40), I BIGINT, "
                           "F FLOAT, N DECIMAL(20,2), D " +
                               QString::fromLatin1(engine().dateTimeType) + ")");
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 123));
    const char* insert = "insert into Typed(Id, T, I, F, N, D) values (:Id, :T, :I, :F, :N, :D)";
    ASSERT_NO_DB_ERROR(exec(insert, {{"Id", 1},
                                     {"T", QStringLiteral("ไทย it's")},
                                     {"I", QVariant::fromValue<qint64>(9007199254740993LL)},
                                     {"F", 2.25},
                                     {"N", 12.5},
                                     {"D", when}}));
    ASSERT_NO_DB_ERROR(
        exec(insert, {{"Id", 2}, {"T", {}}, {"I", {}}, {"F", {}}, {"N", {}}, {"D", {}}}));
    db::Session& session = main_->session();
    const db::SqlText all(
        QStringLiteral("select T, I, F, N, D, I + 1 as Expr from Typed order by Id"));
    const db::SqlText bound(QStringLiteral("select Id from Typed where T = :T and I = :I and "
                                           "F = :F and N = :N and D = :D"));
    db::Params params;
    // These parameters carry no declared type, unlike the Float ones in the floating-point test.
    params.add(QStringLiteral("T")).value = QStringLiteral("ไทย it's");
    params.add(QStringLiteral("I")).value = QVariant::fromValue<qint64>(9007199254740993LL);
    params.add(QStringLiteral("F")).value = 2.25;
    params.add(QStringLiteral("N")).value = 12.5;
    params.add(QStringLiteral("D")).value = when;
    // One statement with no parameters, including a computed column, and one bound with every
    // type. Both must read the same through a cursor and through execute().
    for (const auto& [sql, p] : {std::pair{all, db::Params{}}, std::pair{bound, params}}) {
        SCOPED_TRACE(str(sql.original()));
        db::ResultSet whole;
        ASSERT_NO_DB_ERROR(whole = session.execute(QStringLiteral("whole"), sql, p));
        ASSERT_FALSE(whole.rows.empty());
        std::unique_ptr<db::Cursor> cursor;
        ASSERT_NO_DB_ERROR(cursor = session.openCursor(QStringLiteral("cursor"), sql, p));
        ASSERT_EQ(cursor->columns().size(), whole.columns.size());
        for (size_t c = 0; c < whole.columns.size(); ++c) {
            EXPECT_EQ(cursor->columns()[c].type, whole.columns[c].type) << c;
            EXPECT_EQ(cursor->columns()[c].size, whole.columns[c].size) << c;
        }
        std::vector<std::vector<QVariant>> rows;
        while (!cursor->atEnd()) {
            // Slices of one row, so each value passes through the cursor's per-row reading.
            auto part = cursor->fetch(1);
            std::move(part.begin(), part.end(), std::back_inserter(rows));
        }
        ASSERT_EQ(rows.size(), whole.rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                EXPECT_EQ(rows[r][c].isNull(), whole.rows[r][c].isNull()) << r << "," << c;
                EXPECT_EQ(rows[r][c], whole.rows[r][c]) << r << "," << c;
            }
        }
    }
}

// Reads, writes and a transaction run on the session between the slices of open cursors,
// the same statement among them; each cursor still yields its rows whole and in order.
TEST_P(DbCursor, OtherStatementsAndCursorsRunWhileOneIsOpen) {
    db::Session& session = main_->session();
    const db::SqlText sql(QStringLiteral("select Id from Num where Id > :From order by Id"));
    std::unique_ptr<db::Cursor> first;
    ASSERT_NO_DB_ERROR(first = session.openCursor(QStringLiteral("first"), sql, from(0)));
    EXPECT_EQ(rest(*first, 10).size(), 1000u) << "read whole when nothing else runs";

    // Assigning a new cursor replaces the one that was just read to the end.
    ASSERT_NO_DB_ERROR(first = session.openCursor(QStringLiteral("first"), sql, from(0)));
    ASSERT_EQ(first->fetch(10).size(), 10u);
    db::ResultSet again;
    ASSERT_NO_DB_ERROR(again = session.execute(QStringLiteral("again"), sql, from(0)));
    EXPECT_EQ(again.rows.size(), 1000u);
    std::unique_ptr<db::Cursor> second;
    ASSERT_NO_DB_ERROR(second = session.openCursor(QStringLiteral("second"), sql, from(990)));
    // The second cursor starts after 990, so its first three rows are 991..993.
    ASSERT_EQ(second->fetch(3).size(), 3u);
    ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Num(Id, Name) values (2000, 'late')")));
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(exec(QStringLiteral("update Num set Name = 'changed' where Id = 1")));
        unit.commit();
    }
    // The first cursor goes on from 11. The row 2000, added after it opened, does not appear, so
    // it still yields the result it opened on.
    EXPECT_EQ(rest(*first, 100), range(11, 1000));
    EXPECT_EQ(rest(*second, 1), range(994, 1000));
    EXPECT_EQ(stored("select count(*) from Num"), Rows{"1001"});
}

// A cursor left open must not stop this workstation's save because another one saved
// meanwhile (on the embedded server an open read would pin a snapshot too old to write on).
TEST_P(DbCursor, ASaveSucceedsWhileACursorIsOpenAfterAnotherWorkstationSaved) {
    db::Session& session = main_->session();
    const db::SqlText sql(QStringLiteral("select Id from Num where Id > :From order by Id"));
    std::unique_ptr<db::Cursor> cursor;
    ASSERT_NO_DB_ERROR(cursor = session.openCursor(QStringLiteral("cursor"), sql, from(0)));
    // The cursor stays open mid-way through the result while the other connection saves.
    ASSERT_EQ(cursor->fetch(5).size(), 5u);
    auto other = connect(QStringLiteral("Other"));
    {
        db::Query q(QStringLiteral("Other"),
                    db::SqlSource("insert into Num(Id, Name) values (3000, 'other')"));
        ASSERT_NO_DB_ERROR(q.execSQL());
    }
    {
        db::Unit unit(*main_);
        ASSERT_NO_DB_ERROR(exec(QStringLiteral("insert into Num(Id, Name) values (3001, 'mine')")));
        // The save must succeed even with the cursor's read still open.
        ASSERT_NO_DB_ERROR(unit.commit());
    }
    EXPECT_EQ(stored("select Name from Num where Id > 2999 order by Id"), (Rows{"other", "mine"}));
    // Rows added after the cursor opened may or may not come after 1000, so only the first 995 ids
    // are compared: 6..1000, the rows not yet read.
    const std::vector<qint64> ids = rest(*cursor, 50);
    ASSERT_GE(ids.size(), 995u);
    EXPECT_EQ(std::vector<qint64>(ids.begin(), ids.begin() + 995), range(6, 1000));
}

// A query reading on demand: the first row at open, the rest as the cursor moves on or as
// asked; closing it ends the statement.
TEST_P(DbCursor, QueryReadsOnDemandAndEveryWayToTheEndGivesEveryRow) {
    auto q = query(QStringLiteral("select Id, Name from Num where Id > :From order by Id"),
                   {{"From", 0}});
    q->setFetchOnDemand(true);
    ASSERT_NO_DB_ERROR(q->open());
    // Opening reads only the first row. The rest come as the dataset moves on.
    EXPECT_EQ(q->recordCount(), 1);
    EXPECT_TRUE(q->canFetchMore());
    std::vector<qint64> walked;
    for (q->first(); !q->eof(); q->next()) {
        walked.push_back(q->fieldByName("Id").asInteger());
    }
    EXPECT_EQ(walked, range(1, 1000));
    EXPECT_FALSE(q->canFetchMore());

    q->close();
    ASSERT_NO_DB_ERROR(q->open());
    // fetchMore() returns how many rows it added, bringing the count from 1 to 100.
    EXPECT_EQ(q->fetchMore(99), 99);
    EXPECT_EQ(q->recordCount(), 100);
    // last() reads the remaining rows, giving 1000 in all.
    q->last();
    EXPECT_EQ(q->fieldByName("Id").asInteger(), 1000);
    EXPECT_EQ(q->fieldByName("Name").oldValue(), QVariant(QStringLiteral("row 1000")))
        << "a row read late reads as loaded";
    EXPECT_EQ(q->recordCount(), 1000);

    q->close();
    ASSERT_NO_DB_ERROR(q->open());
    // locate() reads on until it finds the row. recNo() counts from 1, so "row 777" is record 777.
    EXPECT_TRUE(q->locate(QStringLiteral("Name"), QStringLiteral("row 777")));
    EXPECT_EQ(q->recNo(), 777);
    q->close();
    EXPECT_FALSE(q->canFetchMore());
    // Closed mid-way, nothing of it is left running: the table can be dropped.
    ASSERT_NO_DB_ERROR(q->open());
    q->close();
    ASSERT_NO_DB_ERROR(exec(QStringLiteral("drop table Num")));
}

} // namespace
