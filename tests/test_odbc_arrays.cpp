// Statements run for many rows as one ODBC parameter array, as the SQL Server backend sends its
// batches. No SQL Server runs here: the arrays go through the PostgreSQL ODBC driver to the
// throw-away PostgreSQL server, which runs them the same way as far as the client sees
// (each row's own result, counts beside rows, a failure naming the statement); the answers
// of Microsoft's driver are scripted. The Windows build runs the same under wine, whose ODBC
// reaches the same driver, against a server scripts/windows.sh starts.
#include "platform/db/OdbcArrays.h"
#include "platform/db/PgsqlBackend.h"
#include "platform/db/QtSqlDriver.h"
#include "support/TempPgServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace {

using namespace db;
using namespace Qt::StringLiterals;
using Rows = std::vector<QList<QVariant>>;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test_odbc_arrays";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

TEST(OdbcArrays, AColumnGoesAsOneArrayOnlyWhenItsValuesTakeOneType) {
    const QVariant null;
    struct Case {
        const char* what;
        Rows rows;
        bool bindable;
    };
    const std::vector<Case> cases = {
        {"integers", {{1, qint64(2)}, {3, 4}}, true},
        {"integers beside floats go as floats", {{1}, {2.5}}, true},
        {"nulls beside anything", {{null, u"ก"_s}, {5, null}}, true},
        {"a column of nulls only", {{null}, {null}}, true},
        {"flags as integers", {{true}, {0}}, true},
        {"text beside a number", {{1}, {u"1"_s}}, false},
        {"bytes", {{QByteArray("x")}, {QByteArray("y")}}, false},
        {"a date not yet made text", {{QDateTime::currentDateTime()}, {null}}, false},
        {"an unsigned value past the signed range", {{quint64(1) << 63}, {1}}, false},
        {"an integer a double cannot hold, beside a float",
         {{(qint64(1) << 53) + 1}, {2.5}},
         false},
        {"the same integer among integers", {{(qint64(1) << 53) + 1}, {2}}, true},
        {"a text of 4,000 characters", {{QString(4000, u'ข')}, {u"a"_s}}, true},
        {"a longer text", {{QString(4001, u'ข')}, {u"a"_s}}, false},
        {"rows of different lengths", {{1, 2}, {3}}, false},
        {"no values", {{}, {}}, false},
        {"no rows", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(odbc::ArrayStatement::bindable(c.rows), c.bindable) << c.what;
    }
}

// A connection through the PostgreSQL ODBC driver, as Qt's driver opens it for SQL Server.
class OdbcArrayRun : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // Under wine (the Windows build) the server is started beside it and named here.
        QString name = qEnvironmentVariable("ORDERTOOL_TEST_ODBC_PGSQL");
        if (name.isEmpty()) {
            auto& server = testing_support::TempPgServer::shared();
            if (!server.available()) {
                GTEST_SKIP() << server.whyUnavailable().toStdString();
            }
            name = server.serverName();
        }
        const auto address = PgsqlAddress::parse(name);
        ASSERT_TRUE(address);
        db_ = QSqlDatabase::addDatabase(u"QODBC"_s, u"odbc-arrays"_s);
        db_.setDatabaseName(u"DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;UID=%4;"
                            u"PWD=%5;"_s.arg(address->host)
                                .arg(address->port)
                                .arg(address->database, address->user, address->password));
        if (!db_.open()) {
            GTEST_SKIP() << "no PostgreSQL ODBC driver: " << db_.lastError().text().toStdString();
        }
        exec(u"CREATE TEMP TABLE t (a integer PRIMARY KEY, b text)"_s);
        exec(u"INSERT INTO t VALUES (1, 'x'), (2, 'x'), (3, 'ข')"_s);
    }
    void TearDown() override {
        if (db_.isValid()) {
            db_.close();
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"odbc-arrays"_s);
        }
    }

    void exec(const QString& sql) {
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    std::vector<ResultSet> run(const QString& text, const Rows& rows, qsizetype perTurn = 1000) {
        void* handle = *static_cast<void* const*>(db_.driver()->handle().constData());
        return odbc::ArrayStatement::run(handle, text, rows, 0, perTurn);
    }
    QStringList stored() {
        QSqlQuery q(db_);
        q.exec(u"SELECT a || ':' || b FROM t ORDER BY a"_s);
        QStringList out;
        while (q.next()) {
            out << q.value(0).toString();
        }
        return out;
    }

    QSqlDatabase db_;
};

TEST_F(OdbcArrayRun, EachRowGivesItsOwnResultWithTheLayersTypes) {
    const QString longText(4000, QChar(u'ข'));
    const Rows rows = {
        {qint64(9007199254740993), 0.1, u"ข้าวหอมมะลิ"_s, u"2026-12-13T08:09:10.123"_s},
        {qint64(-1), 3000000.0, QString(u""_s), QVariant()},
        {QVariant(), -2.5, longText, u"1999-01-31T00:00:00.000"_s},
    };
    const auto results =
        run(u"SELECT CAST(? AS bigint) AS i, CAST(? AS double precision) AS f, ? AS t, "
            u"CAST(? AS timestamp) AS d, CAST(1234.5678 AS numeric(12,4)) AS n"_s,
            rows);
    ASSERT_EQ(results.size(), rows.size());
    const std::vector<FieldType> types = {FieldType::Integer, FieldType::Float, FieldType::Text,
                                          FieldType::DateTime, FieldType::Float};
    for (size_t r = 0; r < rows.size(); ++r) {
        const ResultSet& result = results[r];
        ASSERT_EQ(result.columns.size(), types.size());
        for (size_t c = 0; c < types.size(); ++c) {
            EXPECT_EQ(result.columns[c].type, types[c]) << "row " << r << " column " << c;
        }
        ASSERT_EQ(result.rows.size(), 1u);
        const auto& row = result.rows.front();
        EXPECT_EQ(row[0], rows[r][0].isNull() ? QVariant() : QVariant(rows[r][0].toLongLong()));
        EXPECT_EQ(row[1].toDouble(), rows[r][1].toDouble());
        EXPECT_EQ(row[2].toString(), rows[r][2].toString()) << "row " << r;
        EXPECT_EQ(row[2].isNull(), rows[r][2].isNull());
        EXPECT_EQ(row[3].isNull(), rows[r][3].isNull());
        if (!rows[r][3].isNull()) {
            EXPECT_EQ(row[3].toDateTime(),
                      QDateTime::fromString(rows[r][3].toString(), Qt::ISODateWithMs));
        }
        EXPECT_DOUBLE_EQ(row[4].toDouble(), 1234.5678);
    }
    EXPECT_EQ(results[0].columns[0].name, u"i"_s);
}

TEST_F(OdbcArrayRun, CountsWithoutColumnsArePassedOverAndEmptyResultsKept) {
    // Each row runs an update, whose count comes back on its own, then the select: the
    // way a trigger's counts come before a statement's own.
    const auto results =
        run(u"UPDATE t SET b = b WHERE b = ?; SELECT a FROM t WHERE b = ? ORDER BY a"_s,
            {{u"x"_s, u"x"_s}, {u"ข"_s, u"ข"_s}, {u"none"_s, u"none"_s}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].rows, (std::vector<std::vector<QVariant>>{{qint64(1)}, {qint64(2)}}));
    EXPECT_EQ(results[1].rows, (std::vector<std::vector<QVariant>>{{qint64(3)}}));
    EXPECT_TRUE(results[2].rows.empty());
    EXPECT_EQ(results[2].columns.size(), 1u);
}

TEST_F(OdbcArrayRun, RowsGoInTurnsAndComeBackInOrder) {
    for (const qsizetype perTurn : {qsizetype(1000), qsizetype(7)}) {
        Rows rows;
        for (int i = 0; i < 2500; ++i) {
            rows.push_back({i, i % 3 == 0 ? QVariant(i * 0.5) : QVariant(i)});
        }
        const auto results =
            run(u"SELECT CAST(? AS integer) * 2, CAST(? AS float8)"_s, rows, perTurn);
        ASSERT_EQ(results.size(), rows.size());
        for (int i = 0; i < 2500; ++i) {
            ASSERT_EQ(results[size_t(i)].rows.front()[0], QVariant(qint64(i) * 2)) << perTurn;
            ASSERT_EQ(results[size_t(i)].rows.front()[1].toDouble(), rows[size_t(i)][1].toDouble());
        }
    }
}

TEST_F(OdbcArrayRun, AFailingRowStoresNothingInAUnitAndSaysWhatFailed) {
    ASSERT_TRUE(db_.transaction());
    const Rows rows = {{10, u"a"_s}, {11, u"b"_s}, {2, u"dup"_s}, {12, u"c"_s}};
    try {
        run(u"INSERT INTO t (a, b) VALUES (?, ?)"_s, rows);
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const odbc::ArrayFailure& f) {
        EXPECT_EQ(f.diagnostic.sqlState, u"23505"_s);
        EXPECT_TRUE(f.diagnostic.text.contains(u"duplicate key"_s))
            << f.diagnostic.text.toStdString();
        // This driver runs the rows as one and marks each failed: it cannot say which.
        EXPECT_TRUE(f.row == 2 || f.row == -1) << f.row;
        EXPECT_EQ(f.rows, 4);
    }
    ASSERT_TRUE(db_.rollback());
    EXPECT_EQ(stored(), (QStringList{u"1:x"_s, u"2:x"_s, u"3:ข"_s}));
    // The connection goes on.
    EXPECT_EQ(run(u"SELECT CAST(? AS integer)"_s, {{1}, {2}}).size(), 2u);
}

TEST_F(OdbcArrayRun, AStatementTheServerRefusesFailsWhole) {
    try {
        run(u"SELECT no_such_column FROM t WHERE a = ?"_s, {{1}, {2}});
        ADD_FAILURE() << "the select ran";
    } catch (const odbc::ArrayFailure& f) {
        EXPECT_EQ(f.diagnostic.sqlState, u"42703"_s);
        EXPECT_FALSE(f.diagnostic.text.isEmpty());
    }
}

TEST_F(OdbcArrayRun, ResultsReadAsQtsDriverReadsThemForTheLayer) {
    // Each column read once through Qt's driver, as every other statement of the session
    // is, and once from the array: the same types and values.
    const char* const expressions[] = {"CAST(? AS integer)",
                                       "CAST(7 AS smallint)",
                                       "CAST(9007199254740993 AS bigint)",
                                       "CAST(12.3400 AS numeric(10,4))",
                                       "CAST(0.1 AS float8)",
                                       "CAST('2026-12-13' AS date)",
                                       "CAST('2026-12-13 01:02:03.456' AS timestamp)",
                                       "CAST('12:34:56' AS time)",
                                       "CAST('abc' AS bytea)",
                                       "CAST('' AS text)",
                                       "CAST(NULL AS text)",
                                       "CAST('ข้าวหอม' AS varchar(20))",
                                       "repeat('ข', 5000)",
                                       "true"};
    for (const char* expression : expressions) {
        const QString sql = u"SELECT %1 AS v"_s.arg(QString::fromUtf8(expression));
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        ASSERT_TRUE(q.prepare(sql));
        q.bindValue(0, 5);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        const ResultSet qt = readQtRows(q);
        const auto arrays = run(sql, {{5}, {5}});
        ASSERT_EQ(arrays.size(), 2u);
        const ResultSet& array = arrays[1];
        ASSERT_EQ(array.columns.size(), 1u);
        EXPECT_EQ(array.columns[0].type, qt.columns[0].type) << expression;
        EXPECT_EQ(array.columns[0].name, qt.columns[0].name) << expression;
        ASSERT_EQ(array.rows.size(), 1u);
        EXPECT_EQ(array.rows[0][0], qt.rows[0][0])
            << expression << ": " << array.rows[0][0].toString().left(40).toStdString() << " / "
            << qt.rows[0][0].toString().left(40).toStdString();
    }
}

// A driver's answers to one turn, as a script: what each call returns, the result it stands
// on and the records it leaves.
struct Step {
    odbc::turn::Answer answer = odbc::turn::Answer::Success;
    int columns = 1; // 0: a count alone
    qint64 value = 0;
    QString state; // of a record the call leaves; for a result with columns that cannot be
                   // read, when readFails
    qint64 recordRow = 0;
    bool readFails = false;
};

Step step(odbc::turn::Answer answer, int columns, qint64 value = 0, const QString& state = {},
          qint64 recordRow = 0, bool readFails = false) {
    Step s;
    s.answer = answer;
    s.columns = columns;
    s.value = value;
    s.state = state;
    s.recordRow = recordRow;
    s.readFails = readFails;
    return s;
}

class ScriptedAnswers : public odbc::turn::Answers {
public:
    ScriptedAnswers(std::vector<Step> steps, std::vector<odbc::turn::RowStatus> status)
        : steps_(std::move(steps)), status_(std::move(status)) {}

    odbc::turn::Answer execute() override { return answer(); }
    odbc::turn::Answer moreResults() override {
        ++at_;
        return answer();
    }
    int resultColumns() override { return step().columns; }
    ResultSet readResult() override {
        if (step().readFails) {
            throw odbc::turn::ReadFailure{odbc::Diagnostic{step().state, 8115, u"overflow"_s}};
        }
        ResultSet r;
        r.columns.push_back({u"v"_s, FieldType::Integer, 0});
        r.rows.push_back({QVariant(step().value)});
        return r;
    }
    std::vector<std::pair<odbc::Diagnostic, qint64>> records() override {
        if (step().state.isEmpty() || step().readFails) {
            return {};
        }
        std::vector<std::pair<odbc::Diagnostic, qint64>> out;
        if (step().state != u"01000"_s && step().answer == odbc::turn::Answer::SuccessWithInfo) {
            out.push_back({{u"01000"_s, 0, u"a message beside"_s}, 0});
        }
        out.push_back({{step().state, 2627, u"refused"_s}, step().recordRow});
        return out;
    }
    std::vector<odbc::turn::RowStatus> status() override { return status_; }

    bool readToTheEnd() const { return at_ >= steps_.size(); }

private:
    const Step& step() const {
        static const Step none = ::step(odbc::turn::Answer::NoData, 0);
        return at_ < steps_.size() ? steps_[at_] : none;
    }
    odbc::turn::Answer answer() const {
        // A connection that is gone answers every call with its failure.
        if (at_ >= steps_.size() && !steps_.empty() && steps_.back().state == u"08S01"_s) {
            return odbc::turn::Answer::Error;
        }
        return step().answer;
    }

    std::vector<Step> steps_;
    std::vector<odbc::turn::RowStatus> status_;
    size_t at_ = 0;
};

TEST(OdbcTurns, EachRowsResultOrTheFirstFailureAfterEveryAnswerIsRead) {
    using odbc::turn::Answer;
    using S = odbc::turn::RowStatus;
    const Step count = step(Answer::Success, 0);
    const auto value = [](qint64 v) { return step(Answer::Success, 1, v); };
    const std::vector<S> fine(3, S::Success);
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<S> status;
        size_t first = 0;
        std::vector<qint64> values; // when it succeeds
        qint64 failedRow = -2;      // -2: succeeds
        QString state;
        bool readToTheEnd = true;
    };
    const std::vector<Case> cases = {
        {"each row's count after the statement's own and a trigger's",
         {count, value(1), count, count, value(0), count, value(2)},
         fine,
         0,
         {1, 0, 2},
         -2,
         {},
         true},
        {"a first data change that touched nothing says no data",
         {step(Answer::NoData, 0), value(0), value(1), value(1)},
         fine,
         0,
         {0, 1, 1},
         -2,
         {},
         true},
        {"a row fails in the middle: the rows after it are read all the same",
         {value(1), step(Answer::Error, 0, 0, u"23000"_s), value(0), value(1)},
         {S::Success, S::Error, S::Success},
         0,
         {},
         1,
         u"23000"_s,
         true},
        {"the failure is counted from the batch's first row",
         {value(1), step(Answer::Error, 0, 0, u"23000"_s), value(0), value(1)},
         {S::Success, S::Error, S::Success},
         1000,
         {},
         1001,
         u"23000"_s,
         true},
        {"a failed row's statement as a warning with the next result",
         {value(1), step(Answer::SuccessWithInfo, 1, 0, u"23000"_s), value(1)},
         fine,
         0,
         {},
         1,
         u"23000"_s,
         true},
        {"a warning alone is no failure",
         {value(1), step(Answer::SuccessWithInfo, 1, 4, u"01000"_s), value(1)},
         fine,
         0,
         {1, 4, 1},
         -2,
         {},
         true},
        {"a row's result that cannot be read",
         {value(1), step(Answer::Success, 1, 0, u"22003"_s, 0, true), value(1)},
         fine,
         0,
         {},
         1,
         u"22003"_s,
         true},
        {"the record names the row",
         {step(Answer::Error, 0, 0, u"23000"_s, 3)},
         std::vector<S>(3, S::Unused),
         0,
         {},
         2,
         u"23000"_s,
         true},
        {"a driver that runs the rows as one names none",
         {step(Answer::Error, 0, 0, u"23505"_s)},
         std::vector<S>(3, S::Error),
         0,
         {},
         -1,
         u"23505"_s,
         true},
        {"the status array alone marks a row",
         {value(1), value(1), value(1)},
         {S::Success, S::Success, S::Error},
         0,
         {},
         2,
         u""_s,
         true},
        {"a connection gone is not asked again and again",
         {value(1), step(Answer::Error, 0, 0, u"08S01"_s)},
         std::vector<S>(3, S::Unused),
         0,
         {},
         1,
         u"08S01"_s,
         false},
        {"fewer results than rows", {value(1), value(1)}, fine, 0, {}, -1, u""_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswers answers(c.steps, c.status);
        std::vector<ResultSet> results;
        try {
            odbc::turn::collect(answers, c.first, 3, c.first + 3, results);
            ASSERT_EQ(c.failedRow, -2) << "no failure reported";
            std::vector<qint64> values;
            for (const ResultSet& r : results) {
                values.push_back(r.rows.at(0).at(0).toLongLong());
            }
            EXPECT_EQ(values, c.values);
        } catch (const odbc::ArrayFailure& f) {
            ASSERT_NE(c.failedRow, -2) << f.diagnostic.text.toStdString();
            EXPECT_EQ(f.row, c.failedRow);
            EXPECT_EQ(f.rows, qint64(c.first + 3));
            EXPECT_EQ(f.diagnostic.sqlState, c.state);
        }
        if (c.readToTheEnd) {
            EXPECT_TRUE(answers.readToTheEnd());
        }
    }
}

} // namespace
