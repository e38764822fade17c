// Statement texts: named parameters, scripts, texts per backend, and what the embedded server
// understands of the other servers' SQL (the client-side If, the catalogue, server functions).

#include "platform/db/Script.h"
#include "platform/db/SqlText.h"
#include "support/DbLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// ---- named parameters ---------------------------------------------------------------------

TEST(SqlTextParameters, OnlyColonNamesInCodeAreParameters) {
    // Each case pairs a statement with the names it should yield. Names are listed once, in order
    // of first use and without regard to case, so ":a, :b, :A, :B" gives only "a" and "b".
    const struct {
        const char* sql;
        QStringList names;
    } cases[] = {
        {"select :a, :b, :A, :B", {"a", "b"}},
        {"select 'a:b', :real", {"real"}},
        {"select 'it''s :x', :y", {"y"}},
        {"select \"odd:name\", [also:odd], :z", {"z"}},
        {"select 1 -- :x\n, :after", {"after"}},
        {"select /* :y\n :w */ :v", {"v"}},
        {"select x::int, :n", {"n"}},
        {"select :_under1, ':', :", {"_under1"}},
        {"select 'unterminated :q", {}},
    };
    // The cases cover quoted literals with doubled quotes, quoted and bracketed identifiers, line
    // and block comments, the "::" cast, a lone colon and an unterminated literal. The
    // unterminated literal swallows the rest of the text, so it yields no names.
    for (const auto& c : cases) {
        const db::SqlText text(QString::fromUtf8(c.sql));
        EXPECT_EQ(text.parameterNames(), c.names) << c.sql;
        QStringList occurrences;
        // Every occurrence becomes one "?" and one entry in the list, repeats included. Counting
        // "?" works only because no case holds a "?" inside a literal.
        const QString positional = text.positional(&occurrences);
        EXPECT_EQ(positional.count(QLatin1Char('?')), occurrences.size()) << c.sql;
    }
    // Literals, comments and "::" reach the server untouched.
    const db::SqlText text(QStringLiteral("select 'a:b' /* :y */, x::int -- :x\n, :p"));
    // Passing nullptr instead of an occurrence list is accepted when only the rewritten text is
    // wanted; only the real parameter becomes "?".
    EXPECT_EQ(text.positional(nullptr), QStringLiteral("select 'a:b' /* :y */, x::int -- :x\n, ?"));
}

// ---- scripts ------------------------------------------------------------------------------

TEST(ScriptSplit, OnlyLinesHoldingASlashSeparate) {
    // Only a line holding a single slash, optionally padded with spaces or tabs, separates
    // statements. A slash inside a line, "//" and "/x" stay part of the text. Runs of separators
    // give no empty statements, CRLF line ends split like LF, and an empty script yields an empty
    // list.
    const struct {
        const char* script;
        QStringList statements;
    } cases[] = {
        {"a\n/\nb", {"a", "b"}},
        {"a\n   /  \t\nb\n/\n", {"a", "b"}},
        {"select 4 / 2\n/", {"select 4 / 2"}},
        {"a\n//\nb", {"a\n//\nb"}},
        {"a\n/x\nb", {"a\n/x\nb"}},
        {"/\n/\n\n/\na\n/\n \n/", {"a"}},
        {"a\r\n/\r\nb\r\n", {"a", "b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Each piece is trimmed so that only the split points are compared, not the line breaks
        // left around them.
        QStringList got = db::splitScript(QString::fromUtf8(c.script));
        for (QString& s : got) {
            s = s.trimmed();
        }
        EXPECT_EQ(got, c.statements) << c.script;
    }
}

// A statement chooses its text by the backend's kind; one that no text of runs on a backend
// fails there before anything reaches the server.
TEST(SqlSourceVariants, TextForEachBackendOrALoudFailure) {
    // The constructor's text serves SQL Server. variant() adds a SQLite text, notOn() marks
    // PostgreSQL as unsupported, and both return the source so the calls chain.
    db::SqlSource s("select a + b");
    s.variant(db::BackendKind::Sqlite, QStringLiteral("select a || b"))
        .notOn(db::BackendKind::Pgsql);
    EXPECT_EQ(s.textFor(db::BackendKind::Sqlite), QStringLiteral("select a || b"));
    // A backend marked with notOn() throws DbError from textFor(), so the failure comes before
    // anything runs.
    EXPECT_THROW(s.textFor(db::BackendKind::Pgsql), db::DbError);
    // A variant added later for a backend replaces its earlier notOn() mark.
    s.variant(db::BackendKind::Pgsql, QStringLiteral("select concat(a, b)"));
    EXPECT_EQ(s.textFor(db::BackendKind::Pgsql), QStringLiteral("select concat(a, b)"));
    // SQL Server runs the text as written, whatever the others need.
    EXPECT_EQ(s.textFor(db::BackendKind::Mssql), QStringLiteral("select a + b"));
    // Giving SQL Server a variant or marking it unsupported is a logic_error, since the base text
    // already belongs to it.
    EXPECT_THROW(s.variant(db::BackendKind::Mssql, QStringLiteral("select 1")), std::logic_error);
    EXPECT_THROW(s.notOn(db::BackendKind::Mssql), std::logic_error);
}

// ---- catalogue and client-side If -------------------------------------------------------------

TEST_F(DbLayer, UpgradeStatementAddsTheColumnOnce) {
    server_.exec("NVKDC", "create table Menu(Id INTEGER PRIMARY KEY, Caption VARCHAR(50))");
    // The statement is written in SQL Server's dialect: SysColumns and SysObjects, the If Not
    // Exists guard, and Begin/End. The embedded server has to evaluate the guard itself.
    const QString upgrade = QStringLiteral(
        "If (Not Exists(Select Name From SysColumns Where Id = (Select Id From SysObjects Where "
        "Ltrim(Rtrim(Upper(Name))) = 'MENU') And Ltrim(Rtrim(Upper(Name)))='VERSION')) Begin "
        "Alter Table Menu Add Version Integer End");
    // The second run must find the column and skip the Alter; otherwise adding the column a second
    // time would fail.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_NO_DB_ERROR(query(upgrade)->execSQL());
    }
    EXPECT_EQ(server_
                  .scalar("NVKDC", "select count(*) from pragma_table_info('Menu') where "
                                   "upper(name) = 'VERSION'")
                  .toInt(),
              1);
    // The same connection sees the new column.
    auto q = open(QStringLiteral("select Id, Caption, Version from Menu"));
    EXPECT_NE(q->findField(QStringLiteral("Version")), nullptr);
}

TEST_F(DbLayer, CatalogueListsTheServersDatabasesWithoutRegardToCase) {
    // The name is given in mixed case but is stored upper-case, so the comparison ignores case.
    auto q = open(QStringLiteral("Select * From SysDatabases Where Name = 'QRV_Config_NVK'"));
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->fieldByName("Name").asString(), QStringLiteral("QRV_CONFIG_NVK"));
    auto all = open(QStringLiteral("select Name from SysDatabases order by Name"));
    QStringList names;
    for (all->first(); !all->eof(); all->next()) {
        names << all->fieldByName("Name").asString();
    }
    EXPECT_EQ(names, (QStringList{"NVK", "NVKDC", "QRV_CONFIG_NVK"}));
    // 'QRV_CONFIG' is only a prefix of a stored name and must match nothing: the comparison
    // ignores case but is not a prefix match.
    EXPECT_EQ(open(QStringLiteral("select Name from SysDatabases where Name = 'QRV_CONFIG'"))
                  ->recordCount(),
              0);
}

TEST_F(DbLayer, ServerFunctionsBehaveAsTheirNamesSay) {
    // A null expected value means SQL NULL. String values are compared as text and everything else
    // through asFloat.
    const struct {
        const char* expression;
        QVariant expected;
    } cases[] = {
        {"Left('abcdef', 3)", QStringLiteral("abc")},
        {"Right('abcdef', 2)", QStringLiteral("ef")},
        {"Left('สวัสดี', 2)", QStringLiteral("สว")},
        {"Left(NULL, 2)", QVariant()},
        {"Len('ab  ')", 2},
        {"Len('  ab')", 4},
        {"IsNull(NULL, 'x')", QStringLiteral("x")},
        {"IsNull('y', 'x')", QStringLiteral("y")},
        {"Ceiling(1.2)", 2},
        {"Ceiling(-1.2)", -1},
        {"Floor(-1.2)", -2},
        {"Ceiling(5)", 5},
        {"DecRound(2.345, 2)", 2.35},
        {"DecRound(-2.345, 2)", -2.35},
        {"DecRound(1.005, 2)", 1.01},
        {"DecMul(0.1, 3)", 0.3},
        {"DecDiv(1, 8)", 0.125},
    };
    for (const auto& c : cases) {
        auto q = open(QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression)));
        ASSERT_TRUE(q->isActive()) << c.expression;
        const db::Field& v = q->fieldByName("v");
        if (c.expected.isNull()) {
            EXPECT_TRUE(v.isNull()) << c.expression;
        } else if (c.expected.typeId() == QMetaType::QString) {
            EXPECT_EQ(v.asString(), c.expected.toString()) << c.expression;
        } else {
            EXPECT_EQ(v.asFloat(), c.expected.toDouble()) << c.expression;
        }
    }
    // GetDate is compared with the local clock within five seconds either way, since either side
    // may lead.
    auto now = open(QStringLiteral("select GetDate() as Now"));
    const QDateTime read = now->fieldByName("Now").asDateTime();
    EXPECT_LE(std::abs(read.secsTo(QDateTime::currentDateTime())), 5)
        << str(now->fieldByName("Now").asString());
}

} // namespace
