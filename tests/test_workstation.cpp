// Workstation identity helpers for every answer the system can give.
#include "util/OdbcDrivers.h"
#include "util/Workstation.h"

#include <gtest/gtest.h>

TEST(Workstation, IdentityTextsFromTheSystemsAnswers) {
    using namespace workstation;
    // Spaces, tabs and the line ending around the name are trimmed; with no answer the name is
    // empty.
    EXPECT_EQ(computerNameFrom(QStringLiteral(" \tHO-PC07\r\n")), QStringLiteral("HO-PC07"));
    EXPECT_EQ(computerNameFrom(std::nullopt), QString());
    // Login names are upper-cased, and with no answer the name becomes "UNKNOWN".
    EXPECT_EQ(loginNameFrom(QStringLiteral("somchai.k")), QStringLiteral("SOMCHAI.K"));
    EXPECT_EQ(loginNameFrom(QStringLiteral("ผู้ใช้ä")), QStringLiteral("ผู้ใช้ä")); // a to z only
    EXPECT_EQ(loginNameFrom(std::nullopt), QStringLiteral("UNKNOWN"));
    // Two adapters: the address the resolver lists last.
    EXPECT_EQ(localIpFrom(QStringList{"10.0.0.5", "192.168.1.20"}), QStringLiteral("192.168.1.20"));
    // No answer and an empty list both give an empty address.
    EXPECT_EQ(localIpFrom(std::nullopt), QString());
    EXPECT_EQ(localIpFrom(QStringList{}), QString());
}

TEST(Workstation, YearOfTakesTheCalendarYear) {
    // The year comes from the date itself, checked on both sides of midnight at the turn of the
    // year.
    EXPECT_EQ(YearOf(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), 2024);
    EXPECT_EQ(YearOf(QDateTime(QDate(2025, 1, 1), QTime(0, 0))), 2025);
}

TEST(Workstation, LiveCallsAnswerWithoutFailing) {
    EXPECT_FALSE(GetLoginUserName().isEmpty());
    EXPECT_EQ(GetLoginUserName(), GetLoginUserName().toUpper());
    // Fifty calls in a row, each giving an empty address or one with three dots.
    for (int i = 0; i < 50; ++i) {
        const QString ip = GetLocalIP(); // repeatable, no resource left behind
        EXPECT_TRUE(ip.isEmpty() || ip.count(QLatin1Char('.')) == 3) << ip.toStdString();
    }
}

TEST(Workstation, SqlServerDriverIsTheNewestInstalled) {
    using odbc::preferredSqlServerDriver;
    const QString fallback = QStringLiteral("SQL Server");
    // An empty list, or one whose only SQL Server driver is the plain one, gives the fallback.
    EXPECT_EQ(preferredSqlServerDriver({}, fallback), fallback);
    EXPECT_EQ(preferredSqlServerDriver({"SQL Server", "Microsoft Access Driver (*.mdb)"}, fallback),
              fallback);
    // A numbered ODBC Driver outranks the plain one.
    EXPECT_EQ(preferredSqlServerDriver({"SQL Server", "ODBC Driver 17 for SQL Server"}, fallback),
              QStringLiteral("ODBC Driver 17 for SQL Server"));
    // Listed in any order and case, 18 wins over 17.
    const QString v17 = QStringLiteral("odbc driver 17 for sql server");
    const QString v18 = QStringLiteral("ODBC Driver 18 for SQL Server");
    EXPECT_EQ(preferredSqlServerDriver({v18, v17}, fallback), v18);
    EXPECT_EQ(preferredSqlServerDriver({v17, v18}, fallback), v18);
    // The system's own answer (on Windows from the driver manager's list).
    const QString chosen = os::defaultSqlServerOdbcDriver();
    // Whatever drivers this machine has, the answer is one of these names.
    EXPECT_TRUE(chosen == "FreeTDS" || chosen == "SQL Server" ||
                chosen.startsWith("ODBC Driver 1"))
        << chosen.toStdString();
}
