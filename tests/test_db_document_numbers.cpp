// The numbering procedure: the number's format, a new year, and processes drawing at once.

#include "platform/db/Script.h"
#include "platform/db/SqliteProcedures.h"
#include "support/DbLayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// ---- document numbers ---------------------------------------------------------------------

constexpr const char* kDrawEnv = "ORDERTOOL_DRAW_NUMBERS";

// Code compares without regard to case, so a draw for "so" finds the row stored as "SO"; the key
// (Code, DocYear) keeps one counter row for each code and year.
void createDocumentNo(const TempServer& server) {
    server.exec("NVKDC", "create table DocumentNo(Code VARCHAR(20) COLLATE NOCASE, DocYear "
                         "INTEGER, Description VARCHAR(100), Prefix VARCHAR(10), LastNo INTEGER, "
                         "DocumentLength INTEGER, AutoRun VARCHAR(1), PRIMARY KEY (Code, "
                         "DocYear))");
}

// One NewDocumentNo call on the named connection; the number, or the error's message.
QString drawNumber(const QString& connection, const QString& code, int year) {
    db::StoredProc proc(connection, QStringLiteral("NewDocumentNo"));
    proc.addParam(QStringLiteral("@DocCode"), db::FieldType::Text, db::ParamDirection::Input)
        .setValue(code);
    proc.addParam(QStringLiteral("@DocYear"), db::FieldType::Integer, db::ParamDirection::Input)
        .setValue(year);
    proc.addParam(QStringLiteral("@NewNo"), db::FieldType::Text, db::ParamDirection::Output);
    try {
        // A DbError comes back as text starting with "error: ", so a drawer process can tell a
        // failure from a number by that prefix and the tests can search the message.
        proc.execute();
    } catch (const db::DbError& e) {
        return QStringLiteral("error: ") + e.message();
    }
    return proc.paramByName(QStringLiteral("NewNo")).asString();
}

// When the concurrency test starts this binary again with ORDERTOOL_DRAW_NUMBERS set to
// "<count>:<folder>", it draws that many SO numbers of 2024 on NVKDC, prints them one a
// line and ends before any test runs. It waits for <folder>/GO so all drawers start together.
[[maybe_unused]] const bool kDrawerProcess = [] {
    // Runs during static initialisation, before main and so before Google Test starts; in a normal
    // run the variable is unset and this returns false at once.
    const QString setting = qEnvironmentVariable(kDrawEnv);
    if (setting.isEmpty()) {
        return false;
    }
    // The setting reads "<count>:<folder>", for example "50:/some/folder" gives a count of 50 and
    // the folder of the temporary server's database files.
    const qsizetype colon = setting.indexOf(QLatin1Char(':'));
    const int count = setting.left(colon).toInt();
    const QString folder = setting.mid(colon + 1);
    // Polls once a millisecond; after more than 30000 polls, at least thirty seconds, it exits
    // with code 2, so a parent that never writes GO does not leave the child waiting forever.
    for (int waited = 0; !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("GO")));
         ++waited) {
        if (waited > 30000) {
            std::fprintf(stderr, "no start signal\n");
            std::_Exit(2);
        }
        QThread::msleep(1);
    }
    int status = 0;
    {
        db::Connection c(QStringLiteral("Drawer"));
        c.params() << QStringLiteral("SERVER NAME=sqlite:") + folder
                   << QStringLiteral("DATABASE NAME=NVKDC");
        // Stops at the first error, which has already gone to stderr; the parent then sees exit
        // code 1 and fewer lines than it asked for.
        for (int i = 0; i < count && status == 0; ++i) {
            const QString number = drawNumber(QStringLiteral("Drawer"), QStringLiteral("SO"), 2024);
            std::fprintf(number.startsWith(QLatin1String("error")) ? stderr : stdout, "%s\n",
                         number.toUtf8().constData());
            status = number.startsWith(QLatin1String("error")) ? 1 : 0;
            QThread::msleep(1); // lets the others in between, so the draws interleave
        }
        c.close();
    }
    // std::_Exit runs no static destructors or atexit handlers, so the buffered output is flushed
    // by hand first, or the parent could read nothing.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}();

// Worked example: prefix "SO" and year 2024 with length 10 leave 10 - 2 - 2 = 6 digits, so 7
// becomes "SO24000007". Only the year's last two digits are used, so 2100 gives "00", and a number
// wider than its room is kept whole, making "SO241234567" eleven characters long.
TEST(DocumentNumbers, FormatIsPrefixYearAndPaddedNumber) {
    const struct {
        const char* prefix;
        int year;
        qint64 number;
        int length;
        const char* expected;
    } cases[] = {
        {"SO", 2024, 7, 10, "SO24000007"},        {"PO", 2009, 123, 8, "PO090123"},
        {"SH", 2100, 1, 10, "SH00000001"},        {"", 2030, 5, 6, "300005"},
        {"SO", 2024, 1234567, 10, "SO241234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::SqliteProcedures::formatDocumentNo(QString::fromUtf8(c.prefix), c.year,
                                                         c.number, c.length),
                  QString::fromUtf8(c.expected));
    }
}

// The 2024 row holds LastNo 41, so the first draw gives 42. No 2025 row exists, so one is made
// from the code's latest row, 2024, taking its description, prefix, length and AutoRun but
// starting at 1; the older 2023 row with prefix SX and length 8 plays no part.
TEST_F(DbLayer, NewYearStartsFromTheCodesLatestRow) {
    createDocumentNo(server_);
    server_.exec("NVKDC", "insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 41, 10, 'Y');"
                          "insert into DocumentNo values ('SO', 2023, 'Old', 'SX', 999, 8, 'N')");
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000042"));
    EXPECT_EQ(drawNumber("Main", "so", 2025), QStringLiteral("SO25000001"));
    EXPECT_EQ(drawNumber("Main", "SO", 2025), QStringLiteral("SO25000002"));
    EXPECT_EQ(server_.rows("NVKDC", "select * from DocumentNo where DocYear = 2025"),
              (Rows{"SO|2025|Sales|SO|2|10|Y"}));
    // A code with no row in any year fails instead of creating one.
    EXPECT_TRUE(drawNumber("Main", "XX", 2025).contains(QStringLiteral("no numbering row")));

    // Inside a caller's transaction the number is only taken once it commits.
    {
        db::Unit t(*main_);
        EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
    }
    // The unit left its block without commit, so its transaction was rolled back with the draw of
    // 43, and the next draw hands out 43 again.
    EXPECT_FALSE(main_->inTransaction());
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
}

// Four child processes draw 50 numbers each at once from a single row starting at 0: all 200 must
// differ, together be exactly SO24000001 to SO24000200 with no gap, and LastNo must end at 200.
TEST(DocumentNumbers, FourProcessesNeverDrawTheSameNumber) {
    TempServer server;
    createDocumentNo(server);
    server.exec("NVKDC", "insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 0, 10, 'Y')");
    constexpr int kProcesses = 4;
    constexpr int kEach = 50;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    ASSERT_FALSE(self.isEmpty());

    std::vector<std::unique_ptr<QProcess>> drawers;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDrawEnv),
                   QStringLiteral("%1:%2").arg(kEach).arg(server.folder()));
        p->setProcessEnvironment(env);
        p->start(self, {});
        ASSERT_TRUE(p->waitForStarted(10000));
        drawers.push_back(std::move(p));
    }
    // Written only after every child has started, so they all leave their wait at about the same
    // time and their draws overlap.
    QFile go(QDir(server.folder()).filePath(QStringLiteral("GO")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    std::set<QString> numbers;
    int drawn = 0;
    for (auto& p : drawers) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), kEach);
        drawn += int(lines.size());
        numbers.insert(lines.begin(), lines.end());
    }
    EXPECT_EQ(drawn, kProcesses * kEach);
    // The set drops duplicates, so a size equal to the number of lines drawn shows that no number
    // was handed out twice.
    EXPECT_EQ(numbers.size(), size_t(kProcesses * kEach));
    std::set<QString> expected;
    for (int n = 1; n <= kProcesses * kEach; ++n) {
        expected.insert(db::SqliteProcedures::formatDocumentNo("SO", 2024, n, 10));
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(server.scalar("NVKDC", "select LastNo from DocumentNo").toInt(), kProcesses * kEach);
}

} // namespace
