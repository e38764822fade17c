// The embedded server's files: opening a database or a folder, damaged and full files,
// three-part names across the folder, locking and syncing of a save, and how constraint
// errors are worded.

#include "support/DbLayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// ---- sibling databases, opening and error wording -----------------------------------------

TEST(ServerOpening, MissingDatabaseOrFolderFailsAndCreatesNothing) {
    TempServer server({QStringLiteral("NVKDC")});
    const QStringList before = QDir(server.folder()).entryList(QDir::Files);
    // Each of the three names, including the empty one, names no database in the folder; each must
    // fail with the same wording and leave the connection closed.
    for (const char* name : {"NOPE", "nope", ""}) {
        auto c = server.connect(QStringLiteral("Missing"), QString::fromUtf8(name));
        const QString error = dbErrorMessageOf([&] { c->open(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open database"))) << str(error);
        EXPECT_FALSE(c->connected());
    }
    // The folder listing taken before the loop must be unchanged, so a failed open never creates a
    // database file as a side effect.
    EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), before);

    // The path sits inside the temporary folder but is never created, so the server name points at
    // a folder that does not exist.
    const QString absent = QDir(server.folder()).filePath(QStringLiteral("absent"));
    db::Connection c(QStringLiteral("NoFolder"));
    c.params() << QStringLiteral("SERVER NAME=sqlite:") + absent
               << QStringLiteral("DATABASE NAME=NVKDC");
    // The error must quote the path it tried, and the failed open must not create that folder.
    const QString error = dbErrorMessageOf([&] { c.open(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("SQL Server does not exist or access denied.")))
        << str(error);
    EXPECT_TRUE(error.contains(absent)) << str(error);
    EXPECT_FALSE(QFileInfo::exists(absent));

    // Once the name is right the same connection opens.
    c.params() << QStringLiteral("SERVER NAME=") + server.serverName();
    // The second SERVER NAME entry is appended rather than replacing the first, and the test
    // expects the later entry to take effect on the same Connection object.
    EXPECT_NO_DB_ERROR(c.open());
    EXPECT_TRUE(c.connected());
}

TEST(ServerOpening, DamagedFilesReadAsDamageNotAsANetworkFault) {
    TempServer server({QStringLiteral("NVKDC"), QStringLiteral("TORN")});
    // Not a database at all, and a database whose table pages were overwritten.
    QFile garbage(server.fileOf(QStringLiteral("DAMAGED")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'z'));
    garbage.close();
    // With journal_mode DELETE the rows end up in the main file itself. Fifty rows of 1000 hex
    // characters each span several pages after the first.
    server.exec("TORN",
                "PRAGMA journal_mode=DELETE; create table T(x TEXT); "
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
                "insert into T select hex(randomblob(500)) from n");
    QFile torn(server.fileOf(QStringLiteral("TORN")));
    ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
    // Starts 16 bytes into the second 4096-byte page and overwrites 12288 bytes. The header page
    // stays intact, so the open succeeds and the damage shows only when T is read.
    torn.seek(4096 + 16);
    torn.write(QByteArray(4096 * 3, '\xff'));
    torn.close();

    auto notADatabase = server.connect(QStringLiteral("Damaged"), QStringLiteral("DAMAGED"));
    auto tornDatabase = server.connect(QStringLiteral("Torn"), QStringLiteral("TORN"));
    // Each case pairs an action with the SQLite text that must survive inside the server-style
    // wording.
    const struct {
        std::function<void()> use;
        const char* native;
    } cases[] = {
        {[&] { notADatabase->open(); }, "file is not a database"},
        {[&] {
             // count(*) and max(x) make SQLite walk every page of T, so the overwritten pages are
             // reached.
             db::Query(QStringLiteral("Torn"), db::SqlSource("select count(*), max(x) from T"))
                 .open();
         },
         "database disk image is malformed"},
    };
    for (const auto& c : cases) {
        const QString error = dbErrorMessageOf(c.use);
        EXPECT_TRUE(error.startsWith(QStringLiteral("The database file is damaged"))) << str(error);
        EXPECT_TRUE(error.contains(QLatin1String(c.native))) << str(error);
        EXPECT_FALSE(error.contains(QStringLiteral("network"))) << str(error);
        // The action runs again because dbErrorMessageOf yields only the text, and the kind must
        // be read from the thrown DbError.
        try {
            c.use();
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.kind(), db::DbErrorKind::Damaged) << str(e.message());
        }
    }
}

// A full disk, a failing one or a file-size limit is the server's own fault: worded so, with
// SQLite's text kept, never as a network fault; the session stays and the next save goes.
TEST(ServerOpening, AFullOrFailingDiskReadsAsAFaultOfTheServersFiles) {
    TempServer server({QStringLiteral("NVKDC")});
    server.exec("NVKDC", "create table Blob(Id INTEGER PRIMARY KEY, B TEXT)");
    auto main = server.connect(QStringLiteral("Main"), QStringLiteral("NVKDC"));
    // Each row is the hex of 400000 zero bytes, that is 800000 characters, far beyond both the
    // 20-page cap and the 64 KiB limit below.
    const auto insertLarge = [](int id) {
        db::Query q(QStringLiteral("Main"),
                    db::SqlSource("insert into Blob(Id, B) values (:Id, hex(zeroblob(400000)))"));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    // The current file-size limit is saved so the second case can put it back afterwards.
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    const struct {
        const char* fault;
        std::function<void()> provoke;
        std::function<void()> mend;
        const char* native;
    } cases[] = {
        {"no page left in the file",
         [] {
             // Caps the main database at 20 pages, so the large insert cannot find room.
             db::Query(QStringLiteral("Main"), db::SqlSource("PRAGMA main.max_page_count = 20"))
                 .open();
         },
         [] {
             // Lifts the page cap again so the follow-up insert fits.
             db::Query(QStringLiteral("Main"),
                       db::SqlSource("PRAGMA main.max_page_count = 1073741823"))
                 .open();
         },
         "database or disk is full"},
        // Writing past the limit fails with EFBIG instead of a signal once SIGXFSZ is ignored.
        {"a file-size limit",
         [&] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limited = unlimited;
             // Only the soft limit drops, to 64 KiB; the hard limit stays as saved, so the mend
             // can raise the soft limit back.
             limited.rlim_cur = 64 * 1024;
             setrlimit(RLIMIT_FSIZE, &limited);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &unlimited);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "disk I/O error"},
    };
    // The failing inserts use Ids 1 and 2. Each follow-up uses 100 plus that Id, which the final
    // check expects as 101 and 102.
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        c.provoke();
        std::optional<db::DbError> e;
        try {
            insertLarge(++id);
        } catch (const db::DbError& error) {
            e = error;
        }
        // Mend runs before any ASSERT can leave the test, so a failure never leaves the page cap
        // or the size limit in force for later tests.
        c.mend();
        ASSERT_TRUE(e) << "the write did not fail";
        EXPECT_EQ(e->kind(), db::DbErrorKind::Storage) << str(e->message());
        EXPECT_TRUE(e->message().startsWith(
            QStringLiteral("The server's database files cannot be read or written")))
            << str(e->message());
        EXPECT_TRUE(e->message().contains(QLatin1String(c.native))) << str(e->message());
        EXPECT_FALSE(e->message().contains(QStringLiteral("network"), Qt::CaseInsensitive))
            << str(e->message());
        // The failed insert must leave no partial row behind.
        EXPECT_EQ(
            server.rows("NVKDC", "select count(*) from Blob where Id = " + QString::number(id)),
            Rows{"0"});
        EXPECT_TRUE(main->connected());
        // The same session must still be connected and able to save once the fault is removed.
        EXPECT_NO_DB_ERROR(insertLarge(100 + id));
    }
    EXPECT_EQ(server.rows("NVKDC", "select Id from Blob order by Id"), (Rows{"101", "102"}));
}

TEST(ServerOpening, AFolderOfTwelveDatabasesIsReachedByThreePartNames) {
    // NVKDC plus SIB01 to SIB11, zero-padded to two digits, gives twelve databases in one folder.
    QStringList names{QStringLiteral("NVKDC")};
    for (int i = 1; i <= 11; ++i) {
        names << QStringLiteral("SIB%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    TempServer server(names);
    for (const QString& name : names.mid(1)) {
        // Each sibling's T holds its own name, so the value read shows which file answered.
        server.exec(
            name, QStringLiteral("create table T(x TEXT); insert into T values ('%1')").arg(name));
    }
    auto c = server.connect(QStringLiteral("Many"), QStringLiteral("NVKDC"));
    auto first = [](const QString& sql) {
        db::Query q(QStringLiteral("Many"), db::SqlSource(sql));
        q.open();
        return q.fields()[0]->asString();
    };
    // All eleven reads run twice, so databases already reached once are reached again by name.
    for (int round = 0; round < 2; ++round) {
        for (const QString& name : names.mid(1)) {
            QString value;
            EXPECT_NO_DB_ERROR(value = first(QStringLiteral("select x from %1.dbo.T").arg(name)));
            EXPECT_EQ(value, name);
        }
    }
    QString joined;
    // One statement reads from three different files at once.
    EXPECT_NO_DB_ERROR(
        joined = first(QStringLiteral("select a.x || b.x || c.x from SIB01.dbo.T a, SIB06.dbo.T b, "
                                      "SIB11.dbo.T c")));
    EXPECT_EQ(joined, QStringLiteral("SIB01SIB06SIB11"));

    // A name without a database fails clearly, never as a missing table.
    const QString missing =
        dbErrorMessageOf([&] { first(QStringLiteral("select x from NoSuch.dbo.T")); });
    // The message names the missing database in upper case.
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Database 'NOSUCH' does not exist.")))
        << str(missing);
}

TEST(ServerOpening, ASaveLocksOnlyTheDatabaseItWritesAndSyncsEachCommit) {
    TempServer server;
    server.exec("NVKDC", "create table Doc(x INTEGER)");
    server.exec("QRV_CONFIG_NVK", "create table Log(x INTEGER)");
    auto business = server.connect(QStringLiteral("Business"), QStringLiteral("NVKDC"));
    auto config = server.connect(QStringLiteral("Config"), QStringLiteral("QRV_CONFIG_NVK"));
    // The business connection reads the configuration database by its three-part name.
    db::Query readsConfig(QStringLiteral("Business"),
                          db::SqlSource("select count(*) from QRV_CONFIG_NVK.dbo.Log"));
    ASSERT_NO_DB_ERROR(readsConfig.open());

    // The Unit holds a transaction on the business connection, so the insert below keeps NVKDC
    // locked until commit.
    db::Unit save(*business);
    db::Query(QStringLiteral("Business"), db::SqlSource("insert into Doc values (1)")).execSQL();
    // The timer checks that the configuration insert on the other connection does not wait behind
    // the open save; one second is the allowed bound.
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_DB_ERROR(
        db::Query(QStringLiteral("Config"), db::SqlSource("insert into Log values (1)")).execSQL());
    EXPECT_LT(clock.elapsed(), 1000) << "the configuration database was locked by the save";
    save.commit();

    // SQLite reports synchronous as a number, where 2 means FULL.
    db::Query sync(QStringLiteral("Business"), db::SqlSource("PRAGMA main.synchronous"));
    ASSERT_NO_DB_ERROR(sync.open());
    EXPECT_EQ(sync.fields()[0]->asInteger(), 2) << "FULL: a commit is on disk when it returns";
}

TEST_F(DbLayer, ConstraintErrorsAreWordedAsTheServerDoesAndKeepTheNativeText) {
    server_.exec("NVKDC", "create table Priced(Code VARCHAR(10) UNIQUE, Price FLOAT NOT NULL);"
                          "insert into Priced values ('A', 1)");
    const struct {
        const char* sql;
        // Each case needs both the server-style sentence and SQLite's native constraint text in
        // one message.
        std::vector<const char*> fragments;
    } cases[] = {
        {"insert into Priced values ('A', 2)",
         {"Cannot insert duplicate key row in object 'Priced'.",
          "UNIQUE constraint failed: Priced.Code"}},
        {"insert into Priced values ('B', NULL)",
         {"Cannot insert the value NULL into column 'Price', table 'Priced'",
          "NOT NULL constraint failed: Priced.Price"}},
        {"update Priced set Price = NULL",
         {"Cannot insert the value NULL into column 'Price'",
          "NOT NULL constraint failed: Priced.Price"}},
    };
    for (const auto& c : cases) {
        auto q = query(QString::fromUtf8(c.sql));
        // The statement is named so the error can be checked to carry that name.
        q->setObjectName(QStringLiteral("qrySave"));
        try {
            q->execSQL();
            // This line is reached only if execSQL returned instead of throwing.
            ADD_FAILURE() << c.sql << " did not fail";
        } catch (const db::DbError& e) {
            for (const char* f : c.fragments) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(f))) << str(e.message());
            }
            EXPECT_EQ(e.statementName(), QStringLiteral("qrySave"));
            EXPECT_NE(e.nativeCode(), 0);
        }
    }
    // Only the seeded row remains. Its Price of 1 shows as 1.0 because the FLOAT column stores a
    // real.
    EXPECT_EQ(server_.rows("NVKDC", "select Code, Price from Priced"), (Rows{"A|1.0"}));
}

} // namespace
