// The statement pipeline's steps, each alone and as tables: sibling names, statement heads,
// keyword calls, parameters, the dialects' texts, the prepared-text cache and the client's
// "If Exists" on a session that records what it is asked.
#include "platform/db/ClientSideIf.h"
#include "platform/db/DbError.h"
#include "platform/db/KeywordCalls.h"
#include "platform/db/MssqlDialect.h"
#include "platform/db/Parameters.h"
#include "platform/db/PgsqlDialect.h"
#include "platform/db/SiblingNames.h"
#include "platform/db/SqliteDialect.h"
#include "platform/db/StatementHead.h"
#include "platform/db/StatementPipeline.h"
#include "support/StubSession.h"

#include <gtest/gtest.h>

namespace {

using namespace db;

// Every literal goes through UTF-8 into QString, so expected texts compare as the pipeline's own
// QString output.
QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Each case checks both the sibling list and the renamed text. Spaces around the dots and mixed
// case still make one name, as "nvk . DBO . Branch". A database met twice is listed once,
// upper-cased: case 1 gives only NVK. Names inside a quoted string or a line comment are neither
// listed nor renamed. A bracketed database or a schema other than dbo, such as "dbox", does not
// match.
TEST(SiblingNamesStep, FindsAndRenamesThreePartNamesInCodeOnly) {
    const struct {
        const char* sql;
        QStringList named;
        const char* renamed; // each database lower-cased
    } cases[] = {
        {"select * from Nvk.dbo.Product p join nvk . DBO . Branch b on 1=1",
         {"NVK"},
         "select * from nvk.Product p join nvk.Branch b on 1=1"},
        {"insert into Cfg.dbo.Menu select * from Nvk.dbo.Menu",
         {"CFG", "NVK"},
         "insert into cfg.Menu select * from nvk.Menu"},
        {"select 'Nvk.dbo.Product' -- Cfg.dbo.x\nfrom dbo.Product",
         {},
         "select 'Nvk.dbo.Product' -- Cfg.dbo.x\nfrom dbo.Product"},
        {"select [Nvk].dbo.x, Nvk.dbox.y from t", {}, "select [Nvk].dbo.x, Nvk.dbox.y from t"},
    };
    for (const auto& c : cases) {
        const SqlText sql(q(c.sql));
        EXPECT_EQ(siblingDatabases(sql), c.named) << c.sql;
        // mapCode hands the renamer only the code between strings and comments. The lambda maps
        // each database to its new name, and ".dbo" goes with it: "Nvk.dbo.Product" becomes
        // "nvk.Product".
        const SqlText renamed = sql.mapCode([](const QString& code) {
            return renameSiblings(code, [](const QString& db) { return db.toLower(); });
        });
        // Passing no name list here only reads the whole text back, since these cases have no
        // parameters.
        EXPECT_EQ(renamed.positional(nullptr), q(c.renamed)) << c.sql;
    }
}

// The head is the first word after comments, blanks and opening parentheses, lower-cased. isQuery
// holds for select, with and values. isQueryOrChange adds update, delete and insert. The word must
// match whole, so "selector" is neither. A leading string literal or an empty text gives an empty
// head.
TEST(StatementHeadStep, FirstKeywordPastCommentsBlanksAndParentheses) {
    const struct {
        const char* sql;
        const char* head;
        bool query;
        bool preparable;
    } cases[] = {
        {"select 1", "select", true, true},
        {"  ( (SELECT 1) union (select 2))", "select", true, true},
        {"-- why\n/* and how */ With x as (select 1) select * from x", "with", true, true},
        {"Values (1)", "values", true, true},
        {"update t set a = 1", "update", false, true},
        {"DELETE from t", "delete", false, true},
        {"insert into t values (1)", "insert", false, true},
        {"selector(1)", "selector", false, false},
        {"create table t (a int)", "create", false, false},
        {"'select' as x", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        const QString head = statementHead(SqlText(q(c.sql)));
        EXPECT_EQ(head, q(c.head)) << c.sql;
        EXPECT_EQ(isQuery(head), c.query) << c.sql;
        EXPECT_EQ(isQueryOrChange(head), c.preparable) << c.sql;
    }
}

// Only listed words followed by "(" are wrapped in double quotes, and blanks before the "(" are
// allowed, as in "RIGHT (". The written case is kept. "left join" is not a call, and "leftover"
// and "isnullable" are other words.
TEST(KeywordCallsStep, QuotesCallsOfKeywordsOnly) {
    const QStringList keywords{q("left"), q("right"), q("isnull")};
    const struct {
        const char* code;
        const char* quoted;
    } cases[] = {
        {"select Left(a, 2), RIGHT (b, 1), IsNull(c, 0)",
         "select \"Left\"(a, 2), \"RIGHT\" (b, 1), \"IsNull\"(c, 0)"},
        {"select * from a left join b on 1=1", "select * from a left join b on 1=1"},
        {"select leftover(a), isnullable from t", "select leftover(a), isnullable from t"},
        {"select 1", "select 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteKeywordCalls(q(c.code), keywords), q(c.quoted)) << c.code;
    }
}

// Each :name in code becomes a placeholder in order. The quoted ':x', the cast b::int and the
// commented :y stay as they are. names gets one entry per placeholder as written, so "A" and "a"
// are two entries. The Numbered style numbers placeholders by position: $1, $2, $3.
TEST(ParametersStep, NamedBecomePositionalAndAreBoundByName) {
    const SqlText sql(q("select :A, ':x', b::int -- :y\n where c = :b and d = :a"));
    QStringList names;
    EXPECT_EQ(positionalText(sql, Placeholder::Question, &names),
              q("select ?, ':x', b::int -- :y\n where c = ? and d = ?"));
    EXPECT_EQ(names, (QStringList{q("A"), q("b"), q("a")}));
    EXPECT_EQ(positionalText(sql, Placeholder::Numbered),
              q("select $1, ':x', b::int -- :y\n where c = $2 and d = $3"));

    // Lookup ignores case, so "A" and "a" both take a's 7 and "b" takes B's "x", giving 7, "x", 7.
    // The optional converter is applied to each bound value, doubling "7" into "77".
    Params params;
    params.add(q("a")).value = 7;
    params.add(q("B")).value = q("x");
    EXPECT_EQ(valuesByName(names, params, q("s")), (QList<QVariant>{7, q("x"), 7}));
    const auto doubled = [](const QVariant& v) { return QVariant(v.toString() + v.toString()); };
    EXPECT_EQ(valuesByName(names, params, q("s"), doubled),
              (QList<QVariant>{q("77"), q("xx"), q("77")}));

    // The error is about 'b', which has no entry at all. The entry for a, added without a value,
    // is not the one reported. The statement name passed in is carried on the error.
    Params missing;
    missing.add(q("a"));
    try {
        valuesByName(names, missing, q("QFind"));
        FAIL() << "a parameter without a value was bound";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), q("Parameter 'b' has no value"));
        EXPECT_EQ(e.statementName(), q("QFind"));
    }
}

// The SQLite dialect built with "Nvk" treats that database as main. Other siblings lose only
// ".dbo", as in "Cfg.Menu". It quotes keyword calls and keeps comments. PostgreSQL lower-cases
// databases, drops "dbo." and turns "[Unit Name]" and "A" into lower-cased quoted names.
// PostgreSQL and SQL Server both put a blank where a comment was. SQL Server keeps the names and
// only turns :v into ?.
TEST(Dialects, EachEngineRunsTheStatementsAsItNeeds) {
    const SqliteDialect sqlite(q("Nvk"));
    const PgsqlDialect pgsql;
    const MssqlDialect mssql;
    const struct {
        const char* sql;
        const char* onSqlite;
        const char* onPgsql;
        const char* onMssql;
    } cases[] = {
        {"select Left(p.Name, 3) from NVK.dbo.Product p, Cfg.dbo.Menu m -- Left(\n",
         "select \"Left\"(p.Name, 3) from main.Product p, Cfg.Menu m -- Left(\n",
         "select Left(p.Name, 3) from nvk.Product p, cfg.Menu m  \n",
         "select Left(p.Name, 3) from NVK.dbo.Product p, Cfg.dbo.Menu m  \n"},
        {"update dbo.[Unit Name] set \"A\" = :v /* ? */",
         "update dbo.[Unit Name] set \"A\" = ? /* ? */", "update \"unit name\" set \"a\" = ?  ",
         "update dbo.[Unit Name] set \"A\" = ?  "},
    };
    for (const auto& c : cases) {
        const SqlText sql(q(c.sql));
        EXPECT_EQ(sqlite.prepare(sql).text, q(c.onSqlite)) << c.sql;
        EXPECT_EQ(pgsql.prepare(sql).text, q(c.onPgsql)) << c.sql;
        EXPECT_EQ(mssql.prepare(sql).text, q(c.onMssql)) << c.sql;
    }
    // Only the embedded server reaches siblings by attaching them; its own database is main.
    const SqlText twoSiblings(q("select * from nvk.dbo.a, Cfg.dbo.b, Hq.dbo.c"));
    // SQLite lists each sibling to attach, upper-cased, leaving out nvk because that is its own
    // main. PostgreSQL lists none.
    EXPECT_EQ(sqlite.prepare(twoSiblings).siblings, (QStringList{q("CFG"), q("HQ")}));
    EXPECT_TRUE(pgsql.prepare(twoSiblings).siblings.isEmpty());
    // "If Exists" is SQL Server's own; a batch of several statements is sent without counts.
    EXPECT_TRUE(sqlite.runsIfExistsOnClient());
    EXPECT_TRUE(pgsql.runsIfExistsOnClient());
    EXPECT_FALSE(mssql.runsIfExistsOnClient());
    // SQL Server marks this two-statement text as a batch and prefixes SET NOCOUNT ON. SQLite does
    // not mark a batch even for two statements.
    const PreparedText batch = mssql.prepare(SqlText(q("declare @n int; select :a")));
    EXPECT_TRUE(batch.batch);
    EXPECT_TRUE(batch.text.startsWith(q("SET NOCOUNT ON;\n"))) << batch.text.toStdString();
    EXPECT_FALSE(sqlite.prepare(SqlText(q("select 1; select 2"))).batch);
}

// Prepared results are shared per input text. The same text returns the same object, while a
// different parameter name makes another.
TEST(StatementPipelineCache, EachTextIsWorkedOutOncePerSession) {
    StatementPipeline pipeline(std::make_unique<PgsqlDialect>());
    const auto first = pipeline.prepare(SqlText(q("select * from Nvk.dbo.a where b = :b")));
    const auto again = pipeline.prepare(SqlText(q("select * from Nvk.dbo.a where b = :b")));
    const auto other = pipeline.prepare(SqlText(q("select * from Nvk.dbo.a where b = :c")));
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), other.get());
    // A full cache starts over; what a caller holds stays valid.
    for (int i = 0; i < StatementPipeline::kCacheSize + 1; ++i) {
        pipeline.prepare(SqlText(QStringLiteral("select %1").arg(i)));
    }
    // After the reset the first text is prepared anew as a different object. The pointer held from
    // before still reads its old text.
    EXPECT_NE(pipeline.prepare(SqlText(first->adapted.original())).get(), first.get());
    EXPECT_EQ(first->text, q("select * from nvk.a where b = ?"));
}

// A session that answers every condition alike and records what runs on it.
class RecordingSession : public testing_support::StubSession {
public:
    // The original texts of every executed statement, in order.
    QStringList ran;
    bool conditionHolds = true; // whether a condition query finds rows

    // A text starting with select, after trimming and in any case, counts as a condition query. It
    // returns one column, plus one row only when conditionHolds. Any other statement returns an
    // empty result.
    ResultSet execute(const QString&, const SqlText& sql, const Params&) override {
        ran << sql.original();
        ResultSet r;
        if (sql.original().trimmed().startsWith(q("select"), Qt::CaseInsensitive)) {
            r.columns.push_back({q("x")});
            if (conditionHolds) {
                r.rows.push_back({1});
            }
        }
        return r;
    }
};

// Parentheses inside quotes or comments don't close the condition. Extra parentheses around exists
// are allowed, and Begin/End and a trailing comment are dropped from the statement. When the
// condition decides against running, only the condition is recorded. An empty "begin end" body
// runs nothing, not even the condition. Every case returns true.
TEST(ClientSideIfStep, SplitsConditionAndStatementOnTheTextsTokens) {
    const struct {
        const char* sql;
        bool holds;
        QStringList ran; // each condition twice when the statement runs: before and in the unit
    } cases[] = {
        {"If Not Exists (select 1 from t where a = ')') insert into t values (')')",
         false,
         {"select 1 from t where a = ')'", "select 1 from t where a = ')'",
          "insert into t values (')')"}},
        {"if exists(select 1 /* ) */ from t) Begin update t set b = 1 End -- done",
         true,
         {"select 1 /* ) */ from t", "select 1 /* ) */ from t", "update t set b = 1"}},
        {"if ((exists (select (1) from t))) delete from t",
         true,
         {"select (1) from t", "select (1) from t", "delete from t"}},
        {"IF EXISTS (select 1 from t) delete from t", false, {"select 1 from t"}},
        {"if not exists (select 1 from t where n = :n) begin end", false, {}},
    };
    for (const auto& c : cases) {
        RecordingSession session;
        session.conditionHolds = c.holds;
        ResultSet out;
        EXPECT_TRUE(runClientSideIf(session, q("s"), SqlText(q(c.sql)), Params(), &out)) << c.sql;
        EXPECT_EQ(session.ran, c.ran) << c.sql;
    }

    // A text that is not an "if" statement returns false and runs nothing: "if exists" inside a
    // string, or the word "ifx". A condition without exists, an unclosed quote or unbalanced
    // parentheses throws DbError before anything runs.
    RecordingSession session;
    ResultSet out;
    EXPECT_FALSE(
        runClientSideIf(session, q("s"), SqlText(q("select 'if exists (x)'")), Params(), &out));
    EXPECT_FALSE(runClientSideIf(session, q("s"), SqlText(q("ifx exists (select 1) delete")),
                                 Params(), &out));
    const char* broken[] = {"if (select 1) delete from t", "if exists (select ')' delete from t",
                            "if (exists (select 1) delete from t"};
    for (const char* sql : broken) {
        EXPECT_THROW(runClientSideIf(session, q("s"), SqlText(q(sql)), Params(), &out), DbError)
            << sql;
    }
    EXPECT_TRUE(session.ran.isEmpty());
}

} // namespace
