// Runs the ordertool-db tool into temporary folders and checks the servers it creates with
// plain sqlite3 queries: file layout, schema rules the runtime depends on, demo invariants,
// the sizes of a scale server and that the documents' statements are served by indexes.

#include "orders/PickLists.h"
#include "orders/ShareOrder.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSave.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/SqliteDialect.h"
#include "platform/db/SqliteSession.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every test that walks all databases iterates this list, and the layout test expects exactly
// these names, each with a ".sqlite" suffix, as the folder's only files. NVKDC is the company
// database that Server opens as main unless told otherwise.
const QStringList kDatabases = {"QRV_CONFIG_NVK", "NVKDC",     "NVK",
                                "NVKTRANSFER",    "NVKBRANCH", "MASTER"};

using testing_support::runTool;
using testing_support::ToolRun;

// Options follow the server argument, so each case lists only what differs: initArgs("/tmp/s",
// {"--demo"}) gives init --server sqlite:/tmp/s --demo.
QStringList initArgs(const QString& folder, const QStringList& more) {
    return QStringList{"init", "--server", "sqlite:" + folder} + more;
}

// The local calendar year, against which DocYear rows are checked, together with the year before
// it. localtime_r fills a caller-owned tm, so no shared static buffer is involved.
int currentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// A server opened as the runtime sees it: the company database with every other database of
// the folder attached under its name.
class Server {
public:
    // The file is opened read-write without SQLITE_OPEN_CREATE, so a missing company file fails
    // here instead of silently creating an empty database. On failure the test is marked failed
    // and the constructor returns before attaching anything.
    explicit Server(const QString& folder, const QString& main = "NVKDC") {
        const QByteArray path = QDir(folder).filePath(main + ".sqlite").toUtf8();
        if (sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.constData();
            return;
        }
        // Every other database is attached under its own list name, so statements can address
        // MASTER.ServerInfo or NVK.Product directly. The main file is skipped because it is
        // already reachable as "main".
        for (const QString& name : kDatabases) {
            if (name != main) {
                exec("ATTACH '" + QDir(folder).filePath(name + ".sqlite").toStdString() + "' AS " +
                     name.toStdString());
            }
        }
    }
    // Closing the connection also drops its attachments. Copying is deleted because two objects
    // holding one handle would close it twice.
    ~Server() { sqlite3_close_v2(db_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Gives access to SQLite calls the helpers do not wrap, such as sqlite3_table_column_metadata.
    sqlite3* handle() const { return db_; }

    // Runs statements whose rows are not needed, such as ATTACH or INSERT. An error becomes a
    // non-fatal failure showing the SQL and SQLite's message, and the test carries on.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (message ? message : "");
        }
        // sqlite3_free of a null pointer does nothing, so the message is freed on every path.
        sqlite3_free(message);
    }

    // All rows as texts; NULL reads as "<null>".
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // Filled row by row. If preparing fails, it is returned empty, which text() then reports
        // as "<no row>".
        std::vector<std::vector<std::string>> result;
        sqlite3_stmt* stmt = nullptr;
        // A length of -1 reads the SQL up to its terminator. Only the first statement in sql is
        // prepared; any text after it is ignored.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return result;
        }
        // Stepping stops at the first result other than SQLITE_ROW, so an error in the middle of a
        // query just ends the rows early without reporting a failure.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // sqlite3_column_text renders numbers as text: an INTEGER 3000 reads "3000" and a
                // REAL 2.5 reads "2.5". Only SQL NULL yields a null pointer.
                const auto* text = sqlite3_column_text(stmt, i);
                row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
            }
            result.push_back(std::move(row));
        }
        // Reached after every successful prepare, so no statement is left open on the attached
        // databases.
        sqlite3_finalize(stmt);
        return result;
    }

    // Returns the first column of the first row. "<no row>" for an empty result stays distinct
    // from a NULL value, which reads "<null>".
    std::string text(const std::string& sql) {
        const auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
    }
    // std::stoll throws on "<no row>" or "<null>", and gtest reports that as an exception in the
    // test. Use it only on queries that always yield a number, such as count(*).
    long long number(const std::string& sql) { return std::stoll(text(sql)); }

    // Distinct first-column values in sorted order. Duplicates collapse, so this suits set
    // comparisons, like the CloseOrder codes, but not counting rows.
    std::set<std::string> column(const std::string& sql) {
        std::set<std::string> values;
        for (const auto& row : rows(sql)) {
            values.insert(row.at(0));
        }
        return values;
    }

    // The query plan of a statement as its detail lines.
    std::vector<std::string> plan(const std::string& sql) {
        // Each EXPLAIN QUERY PLAN row has the columns id, parent, notused and detail. Only the
        // detail text is kept, e.g. "SCAN u USING INDEX ProductUnits_SmallBarcode".
        std::vector<std::string> lines;
        for (const auto& row : rows("EXPLAIN QUERY PLAN " + sql)) {
            lines.push_back(row.at(3));
        }
        return lines;
    }

private:
    // Null until sqlite3_open_v2 assigns it. Owned by this object alone and released by the
    // destructor.
    sqlite3* db_ = nullptr;
};

// Shared by the demo and scale suites, each of which builds one server through create() before its
// first test.
class ServerFixture : public ::testing::Test {
protected:
    // Replacing dir deletes any earlier temporary folder and its contents. The returned "server"
    // subfolder does not exist yet, so the tool has to create it. A failed run is only an EXPECT,
    // so the folder is still returned and later queries fail on their own.
    static QString create(std::unique_ptr<QTemporaryDir>& dir, const QStringList& options) {
        dir = std::make_unique<QTemporaryDir>();
        const QString folder = dir->filePath("server");
        const ToolRun run = runTool(initArgs(folder, options));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return folder;
    }
};

// ---------------------------------------------------------------------------------------------
// Command line and folder handling

TEST(OrderToolDbCommandLine, RejectsBadUsageWithExitCode1) {
    // The temporary directory exists, but "never" inside it must not; the final check shows that
    // no refused command created it.
    QTemporaryDir dir;
    const QString folder = dir.filePath("never");
    // Each case pairs a command line with a fragment the error output must contain, so the reason
    // for refusing is checked as well as the exit code.
    struct Case {
        QStringList args;
        QString message;
    };
    // All cases point at the same missing folder. For example, "--demo --scale" must fail with
    // "exactly one", and --branches without --scale must name "--scale".
    const std::vector<Case> cases = {
        {{}, "no command"},
        {{"create", "--server", "sqlite:" + folder, "--demo"}, "unknown command"},
        {{"init", "--demo"}, "--server"},
        {initArgs(folder, {}), "--demo"},
        {initArgs(folder, {"--demo", "--scale"}), "exactly one"},
        {{"init", "--server", "postgres:host", "--demo"}, "not supported"},
        {{"init", "--server", "pgsql://host-without-database", "--demo"}, "pgsql://"},
        {{"init", "--server", "sqlite:", "--demo"}, "folder"},
        {initArgs(folder, {"--demo", "--branches", "10"}), "--scale"},
        {initArgs(folder, {"--scale", "--units", "12x"}), "whole number"},
        {initArgs(folder, {"--scale", "--branches", "2"}), "at least 5"},
        {initArgs(folder, {"--scale", "--tranbranch"}), "needs a value"},
        {initArgs(folder, {"--demo", "--colour"}), "unknown option"},
    };
    // Each case runs the tool as a separate process. Any exit code other than 1, including 0,
    // fails that case.
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message))
            << c.args.join(' ').toStdString() << " said: " << run.err.toStdString();
    }
    // Checked once after all cases, since any single case that created the folder would leave it
    // behind.
    EXPECT_FALSE(QDir(folder).exists()) << "a refused command must not create the folder";
}

TEST(OrderToolDbFolder, RefusesToReplaceAServerWithoutForce) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("server");
    // Builds a first demo server, which the later runs must either leave alone or replace.
    ASSERT_EQ(runTool(initArgs(folder, {"--demo"})).exitCode, 0);
    {
        // Scoped so the connection closes before the tool runs on the folder again.
        Server server(folder);
        // A row the tool never writes. If it survives, the refused run left MASTER untouched; if
        // it is gone after --force, the server was rebuilt.
        server.exec("INSERT INTO MASTER.ServerInfo (Created, Description) "
                    "VALUES ('2000-01-01 00:00:00.000', 'marker')");
    }
    // An empty .sqlite file that is not in kDatabases, used to see what the forced run does with
    // files the tool did not create.
    QFile stale(QDir(folder).filePath("OLD.sqlite"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    // With a server already present and no --force, the run must fail with exit code 1 and an
    // error that names the option.
    const ToolRun refused = runTool(initArgs(folder, {"--demo"}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--force")) << refused.err.toStdString();
    {
        Server server(folder);
        EXPECT_EQ(server.number("SELECT count(*) FROM MASTER.ServerInfo WHERE Description = "
                                "'marker'"),
                  1)
            << "the refused run changed the server";
    }

    const ToolRun forced = runTool(initArgs(folder, {"--demo", "--force"}));
    ASSERT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    // After the forced run, OLD.sqlite must no longer exist in the folder.
    EXPECT_FALSE(QFile::exists(stale.fileName())) << "--force keeps foreign database files";
    // A fresh connection reads the rebuilt MASTER, where the marker count must be 0.
    Server server(folder);
    EXPECT_EQ(server.number("SELECT count(*) FROM MASTER.ServerInfo WHERE Description = 'marker'"),
              0);
}

TEST(OrderToolDbFolder, CreatesMissingFoldersAndUsesFoldersWithoutDatabases) {
    QTemporaryDir dir;
    // Three levels of this path are missing, and the tool must create all of them.
    const QString nested = dir.filePath("a/b/server");
    EXPECT_EQ(runTool(initArgs(nested, {"--demo"})).exitCode, 0);
    EXPECT_TRUE(QFile::exists(QDir(nested).filePath("NVKDC.sqlite")));

    // An existing folder that holds a file which is not one of the databases.
    const QString used = dir.filePath("used");
    ASSERT_TRUE(QDir().mkpath(used));
    QFile note(QDir(used).filePath("Server.Dat"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("sqlite:.\n");
    note.close();
    // A folder with no database files does not count as an existing server, so this run needs no
    // --force. The unrelated Server.Dat must still be there afterwards.
    EXPECT_EQ(runTool(initArgs(used, {"--demo"})).exitCode, 0);
    EXPECT_TRUE(QFile::exists(note.fileName()));
}

// ---------------------------------------------------------------------------------------------
// The demo server

class DemoServer : public ServerFixture {
protected:
    // One demo server is built before the suite's first test and shared by every DemoServer test.
    // The tests here only query it, so their order does not matter.
    static void SetUpTestSuite() { folder_ = create(dir_, {"--demo"}); }
    // Resetting the pointer deletes the temporary folder and everything the tool wrote into it.
    static void TearDownTestSuite() { dir_.reset(); }

    // Static state shared across the suite; defined at namespace scope just after the class.
    static std::unique_ptr<QTemporaryDir> dir_;
    static QString folder_;
};
std::unique_ptr<QTemporaryDir> DemoServer::dir_;
QString DemoServer::folder_;

TEST_F(DemoServer, CreatesOneUpperCaseFilePerDatabaseInWalMode) {
    QStringList expected;
    for (const QString& name : kDatabases) {
        expected << name + ".sqlite";
    }
    // entryList with QDir::Name returns sorted names, so the expected list is sorted too, making
    // the comparison independent of kDatabases order.
    expected.sort();
    // Checked before any connection opens: the tool leaves no WAL companions behind.
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files, QDir::Name), expected);
    for (const QString& name : kDatabases) {
        // Each file is opened as main in turn. WAL is a persistent journal mode stored in the
        // file, so reading "wal" shows the tool set it there.
        Server db(folder_, name);
        EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal") << name.toStdString();
    }
}

// Declared types, collations and date texts of every column of every database.
TEST_F(DemoServer, EveryColumnFollowsTheTypeRules) {
    Server server(folder_);
    // regex_match must match the whole declared type: VARCHAR(40) passes, while VARCHAR, TEXT or
    // DECIMAL(18,2) fail.
    const std::regex allowed(R"(INTEGER|VARCHAR\([0-9]+\)|DECIMAL\(20,2\)|FLOAT|DATETIME)");
    int columns = 0;
    for (const QString& qdb : kDatabases) {
        // The company database is open as main rather than under its own name, so its schema is
        // addressed as main.
        const std::string db = qdb == "NVKDC" ? "main" : qdb.toStdString();
        for (const std::string& table :
             server.column("SELECT name FROM " + db +
                           ".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")) {
            // In table_info rows, column 1 holds the column name.
            for (const auto& info : server.rows("PRAGMA " + db + ".table_info(" + table + ")")) {
                const std::string& name = info.at(1);
                const std::string where = qdb.toStdString() + "." + table + "." + name;
                const char* type = nullptr;
                const char* collation = nullptr;
                // ASSERT ends the test at the first column whose metadata cannot be read, because
                // its type and collation pointers would stay null.
                ASSERT_EQ(sqlite3_table_column_metadata(server.handle(), db.c_str(), table.c_str(),
                                                        name.c_str(), &type, &collation, nullptr,
                                                        nullptr, nullptr),
                          SQLITE_OK)
                    << where;
                // Counted so that an empty walk, which would pass every rule without checking
                // anything, fails the later check of more than 150 columns.
                ++columns;
                EXPECT_TRUE(std::regex_match(type, allowed)) << where << " is " << type;
                // rfind at position 0 tests for a prefix, so only VARCHAR(n) columns must use
                // NOCASE collation.
                if (std::string(type).rfind("VARCHAR", 0) == 0) {
                    EXPECT_STREQ(collation, "NOCASE") << where;
                }
                if (std::string(type) == "DATETIME") {
                    // Any non-NULL value that is not text, or whose text does not fit the pattern,
                    // is counted. An integer timestamp fails on typeof, and a value missing its
                    // three millisecond digits fails the GLOB, in which "." is a literal
                    // character.
                    EXPECT_EQ(server.number("SELECT count(*) FROM " + db + "." + table + " WHERE " +
                                            name + " IS NOT NULL AND (typeof(" + name +
                                            ") <> 'text' OR " + name +
                                            " NOT GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] "
                                            "[0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]')"),
                              0)
                        << where << " holds dates not stored as yyyy-MM-dd hh:mm:ss.zzz";
                }
            }
        }
    }
    // Guards against a walk that silently found no tables or columns.
    EXPECT_GT(columns, 150);
    // The AUTOINCREMENT rowid is found as text in each stored CREATE statement. AUTOINCREMENT
    // stops SQLite from reusing the ids of deleted rows.
    for (const char* table : {"TranBranch", "OrderShereHd", "OrderShereDt", "ProductUnits"}) {
        EXPECT_NE(
            server.text(std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'")
                .find("Id INTEGER PRIMARY KEY AUTOINCREMENT"),
            std::string::npos)
            << table;
    }
}

TEST_F(DemoServer, HasTheColumnsTheProgramReadsButNotThoseItsUpgradeAdds) {
    Server server(folder_);
    auto columnsOf = [&](const std::string& db, const std::string& table) {
        return server.column("SELECT lower(name) FROM pragma_table_info('" + table + "', '" + db +
                             "')");
    };
    struct Expected {
        std::string db, table, columns;
    };
    // Columns in each entry are separated by spaces. Only presence is checked, so tables may have
    // extra columns.
    const std::vector<Expected> expected = {
        {"QRV_CONFIG_NVK", "Branch",
         "BranchNo BranchCode BranchName StopDatabase ServerName "
         "Serverbranch"},
        {"QRV_CONFIG_NVK", "username",
         "Id Code fullname languageno Saleman EditSalePrice Approve_Quo Approve_SO Approve_IV "
         "Approve_PO Approved_PORQ ApproveTranWH ApproveTranBranch ApproveWorkOrder CanSeeCost "
         "CanSeeSalePrice CanModifyCusSale Approve_PreIs ApproveCustomerDropUse "
         "ApproveCustomerDropCredit CanModifyCredit CanSetProductBlock CanSetProductMinus "
         "CanSaleCreditOnReturnCheque CanSetOtherUserPass Approve_PoLevel1 Approve_PoLevel2 "
         "Approve_PoLevel3"},
        {"QRV_CONFIG_NVK", "CompanyConfig",
         "Company PicturePath Public_Price_IE DefaultWh POS1_Wh POS1_TaxCode POS1_Price_IE "
         "POS1_PriceType POS1_SumDetail DefaultPosComPort DefaultTax DefaultPosMenuId"},
        {"QRV_CONFIG_NVK", "DatabaseList", "Company DatabaseName Description YearNo"},
        {"QRV_CONFIG_NVK", "Company",
         "Id Code Password NameThai NameEng ShortName Address1 Address2 Address3 Address4 "
         "Province Zip Telephone Fax EMail Logo TaxNo InstallDate RunYear LocalServer FUNDNAME "
         "TaxBranchHead TaxBranchCode TaxBranchName"},
        {"QRV_CONFIG_NVK", "Menu", "Id Caption Command MenuOption"},
        {"QRV_CONFIG_NVK", "MenuRight", "MenuId UserId Access_R Add_R Modify_R Delete_R"},
        {"QRV_CONFIG_NVK", "ErrorLog", "Id LogTime CompName LogName UserId MenuId ErrorMsg"},
        {"main", "TranBranch",
         "Id OrderNo OrderDate OrderType OrderBranchId ProdCode BarCode BranchCode OrderQnty "
         "SendQnty TransendQnty CloseOrder Transfer UpdateBranch Locations CreateDate PickNo "
         "PickDate UserPick ResponsProdGroup ProductManageNo BoxNo Remark"},
        {"main", "OrderShereHd",
         "Id OrderNO OrderDate ProdCode BarCode UserCode Delflag Approved UserApproced "
         "UpToTranBranch Version LocalIP"},
        {"main", "OrderShereDt",
         "Id OrderShereHd BranchCode OrderQnty Remark MinStock MaxStock BackOrder ProductRoute"},
        {"main", "Product", "Id Code ThaiName UnitPicking BuyingCode Negative"},
        {"main", "ProductUnits", "Id Product Barcode UnitName SmallUnitFlag"},
        {"main", "ProductManageBranch", "BranchCode BarCode ReOrderQnty MinQnty MaxQnty"},
        {"main", "ProductOnhandSend", "ProdCode WhCode WhZone Onhand"},
        {"main", "DocumentNo", "Code DocYear Description Prefix LastNo DocumentLength AutoRun"},
        {"NVK", "Product", "Id Code ThaiName UnitPicking BuyingCode Negative"},
        {"NVK", "ProductUnits", "Id Product Barcode UnitName SmallUnitFlag"},
        {"NVK", "productprice", "Product ProductUnits price pricetype"},
        {"NVK", "ProductManageBranch", "BranchCode BarCode ReOrderQnty MinQnty MaxQnty"},
        {"NVKTRANSFER", "TranAllBranchHd", "Id ToBranch Delflag TranINOK"},
        {"NVKTRANSFER", "TranAllBranchDt", "TranAllBranchhd ProdCode BarCode QtyOut QtyIN"},
        {"NVKBRANCH", "ProductOnhandAllBranch", "BranchCode ProdCode Barcode Onhand"},
    };
    for (const Expected& e : expected) {
        const auto present = columnsOf(e.db, e.table);
        std::istringstream names(e.columns);
        // Stream extraction splits on whitespace, yielding one column name per loop.
        for (std::string name; names >> name;) {
            std::string lower;
            for (char ch : name) {
                // Passing each byte as unsigned char keeps std::tolower defined for every byte
                // value.
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            EXPECT_TRUE(present.count(lower)) << e.db << "." << e.table << " lacks " << name;
        }
    }
    // The program's schema upgrade adds these on its first connection.
    EXPECT_FALSE(columnsOf("QRV_CONFIG_NVK", "Menu").count("version"));
    // The two username columns join the Menu version column that the upgrade is expected to add;
    // none of them may exist yet.
    EXPECT_FALSE(columnsOf("QRV_CONFIG_NVK", "username").count("userseeimport"));
    EXPECT_FALSE(columnsOf("QRV_CONFIG_NVK", "username").count("userseecost"));
}

TEST_F(DemoServer, ProductsHaveOneSmallUnitAndAreTheSameInBothDatabases) {
    Server server(folder_);
    // Both databases are checked in turn, the company one by its main schema name.
    for (const std::string db : {"main", "NVK"}) {
        // Counts products whose units do not include exactly one 'Y' small unit, so a product with
        // none or with two both count.
        EXPECT_EQ(server.number("SELECT count(*) FROM " + db +
                                ".Product P WHERE (SELECT count(*) "
                                "FROM " +
                                db +
                                ".ProductUnits U WHERE U.Product = P.Id AND "
                                "U.SmallUnitFlag = 'Y') <> 1"),
                  0)
            << db;
        // Flags must be exactly Y or N, and no unit may point at a product id that does not exist.
        EXPECT_EQ(server.number("SELECT count(*) FROM " + db +
                                ".ProductUnits WHERE SmallUnitFlag "
                                "NOT IN ('Y', 'N') OR Product NOT IN (SELECT Id FROM " +
                                db + ".Product)"),
                  0)
            << db;
    }
    // The demo must be large enough that lookups have many rows, including over 100 products with
    // three or more units each.
    EXPECT_GE(server.number("SELECT count(*) FROM Product"), 250);
    EXPECT_GT(server.number("SELECT count(*) FROM Product P WHERE (SELECT count(*) FROM "
                            "ProductUnits U WHERE U.Product = P.Id) >= 3"),
              100);
    // Each EXCEPT lists rows on one side that are missing on the other, so both directions are
    // needed to show equality; for example, an extra NVK product appears only in the second query.
    // Only the listed columns are compared.
    const char* differences[] = {
        "SELECT Id, Code, ThaiName, UnitPicking, Negative FROM Product EXCEPT "
        "SELECT Id, Code, ThaiName, UnitPicking, Negative FROM NVK.Product",
        "SELECT Id, Code FROM NVK.Product EXCEPT SELECT Id, Code FROM Product",
        "SELECT Id, Product, Barcode, SmallUnitFlag FROM ProductUnits EXCEPT "
        "SELECT Id, Product, Barcode, SmallUnitFlag FROM NVK.ProductUnits",
        "SELECT Id FROM NVK.ProductUnits EXCEPT SELECT Id FROM ProductUnits",
    };
    for (const char* sql : differences) {
        EXPECT_EQ(server.rows(sql).size(), 0u) << sql;
    }
    // The casts show every distinct UnitPicking value, including 0 and the fraction 2.5.
    EXPECT_EQ(server.column("SELECT CAST(UnitPicking AS TEXT) FROM Product"),
              (std::set<std::string>{"0", "1", "12", "2.5", "24", "6"}));
    EXPECT_EQ(server.column("SELECT Negative FROM Product"), (std::set<std::string>{"N", "Y"}));
}

TEST_F(DemoServer, BarcodesAreValidEan13) {
    Server server(folder_);
    const auto barcodes = server.column("SELECT Barcode FROM ProductUnits");
    ASSERT_FALSE(barcodes.empty());
    for (const std::string& code : barcodes) {
        // ASSERT stops the test at the first barcode of the wrong length or with a non-digit.
        ASSERT_EQ(code.size(), 13u) << code;
        int sum = 0;
        // Weights alternate 1, 3, 1, 3 and so on from the first digit, and the 13th digit must
        // bring the weighted sum to a multiple of 10. A sum of 57 needs (10 - 7) % 10 = 3, and a
        // sum of 60 needs (10 - 0) % 10 = 0.
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(code[i]))) << code;
            sum += (code[i] - '0') * (i % 2 ? 3 : 1);
        }
        EXPECT_EQ(code[12] - '0', (10 - sum % 10) % 10) << code;
    }
}

TEST_F(DemoServer, BranchesHaveTheirFixedRoles) {
    Server server(folder_);
    // About 40 branches, with three either way allowed.
    EXPECT_NEAR(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.Branch"), 40, 3);
    EXPECT_EQ(server.text("SELECT StopDatabase FROM QRV_CONFIG_NVK.Branch WHERE BranchCode = "
                          "'DC001'"),
              "N");
    // Exactly two active branches have codes starting with FS, and exactly one branch in all is
    // stopped.
    EXPECT_EQ(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.Branch WHERE BranchCode LIKE "
                            "'FS%' AND StopDatabase = 'N'"),
              2);
    EXPECT_EQ(server.column("SELECT StopDatabase FROM QRV_CONFIG_NVK.Branch"),
              (std::set<std::string>{"N", "Y"}));
    EXPECT_EQ(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.Branch WHERE StopDatabase = "
                            "'Y'"),
              1);
    // The comparison yields 1 only when every BranchNo is distinct.
    EXPECT_EQ(server.number("SELECT count(DISTINCT BranchNo) = count(*) FROM "
                            "QRV_CONFIG_NVK.Branch"),
              1);
}

TEST_F(DemoServer, TransferRowsCoverEveryStatusAndBothOrderTypes) {
    Server server(folder_);
    const auto codes = server.column("SELECT CloseOrder FROM TranBranch");
    // Each status the program handles must appear on at least one row.
    for (const char* code : {"N", "B", "A", "O", "P", "S", "X", "C", "W", "T", "Y"}) {
        EXPECT_TRUE(codes.count(code)) << "no TranBranch row with CloseOrder " << code;
    }
    // More than the 11 listed codes among the distinct values means at least one row carries a
    // code outside that list.
    EXPECT_GT(codes.size(), 11u) << "no row with a status the program does not know";
    // Only the two order types, L and S, may occur.
    EXPECT_EQ(server.column("SELECT OrderType FROM TranBranch"), (std::set<std::string>{"L", "S"}));
    // Outstanding rows of product 1 give the share order back orders to show.
    EXPECT_GT(server.number("SELECT count(*) FROM TranBranch WHERE ProdCode = 'P000001' AND "
                            "CloseOrder NOT IN ('Y','W','T','C','X')"),
              0);
}

TEST_F(DemoServer, ShareOrdersMatchTheirTransferRows) {
    Server server(folder_);
    // Every share-order row comes from a line of an approved, transferred order.
    EXPECT_EQ(server.number(
                  "SELECT count(*) FROM TranBranch T WHERE T.OrderType = 'S' AND NOT EXISTS ("
                  " SELECT 1 FROM OrderShereDt D JOIN OrderShereHd H ON H.Id = D.OrderShereHd"
                  " WHERE D.Id = T.OrderBranchId AND D.BranchCode = T.BranchCode AND"
                  " D.OrderQnty = T.OrderQnty AND H.OrderNO = T.OrderNo AND H.BarCode = T.BarCode"
                  " AND H.Approved = 'Y' AND H.UpToTranBranch = 'Y')"),
              0);
    // ... and every positive line of such an order became one.
    EXPECT_EQ(server.number(
                  "SELECT count(*) FROM OrderShereDt D JOIN OrderShereHd H ON H.Id = "
                  "D.OrderShereHd WHERE H.UpToTranBranch = 'Y' AND D.OrderQnty > 0 AND NOT EXISTS"
                  " (SELECT 1 FROM TranBranch T WHERE T.OrderType = 'S' AND T.OrderBranchId = "
                  "D.Id)"),
              0);
    // No transfer row, matched by order number, may belong to a share order that is unapproved or
    // deleted.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch T JOIN OrderShereHd H ON H.OrderNO "
                            "= T.OrderNo WHERE H.Approved <> 'Y' OR H.Delflag = 'Y'"),
              0);
    // The demo also needs an open draft, a deleted order and at least two approved ones, so each
    // state can be loaded.
    EXPECT_GE(server.number("SELECT count(*) FROM OrderShereHd WHERE Approved = 'N' AND "
                            "UpToTranBranch = 'N' AND Delflag = 'N'"),
              1);
    EXPECT_GE(server.number("SELECT count(*) FROM OrderShereHd WHERE Delflag = 'Y'"), 1);
    EXPECT_GE(server.number("SELECT count(*) FROM OrderShereHd WHERE Approved = 'Y'"), 2);
    // The DC001 branch never appears as a target of share-order lines, and every header names a
    // small-unit barcode.
    EXPECT_EQ(server.number("SELECT count(*) FROM OrderShereDt WHERE BranchCode = 'DC001'"), 0);
    EXPECT_EQ(server.number("SELECT count(*) FROM OrderShereHd H WHERE NOT EXISTS (SELECT 1 FROM "
                            "ProductUnits U WHERE U.Barcode = H.BarCode AND U.SmallUnitFlag = "
                            "'Y')"),
              0);
}

TEST_F(DemoServer, SpecialOrdersSendToOneBranchEach) {
    Server server(folder_);
    // At least three special orders, each sent to one branch on one date.
    EXPECT_GE(server.number("SELECT count(DISTINCT OrderNo) FROM TranBranch WHERE OrderType = "
                            "'L'"),
              3);
    EXPECT_EQ(server.number("SELECT count(*) FROM (SELECT OrderNo FROM TranBranch WHERE OrderType "
                            "= 'L' GROUP BY OrderNo HAVING count(DISTINCT BranchCode) > 1 OR "
                            "count(DISTINCT OrderDate) > 1)"),
              0);
    // Special-order rows carry OrderBranchId 0 and use their own order number as PickNo.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch WHERE OrderType = 'L' AND "
                            "(OrderBranchId <> 0 OR PickNo <> OrderNo)"),
              0);
    // In LIKE, each underscore matches exactly one character, so ResponsProdGroup must end in "#0"
    // followed by two more characters.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch WHERE OrderType = 'L' AND "
                            "CloseOrder = 'P' AND (ProductManageNo IS NULL OR ResponsProdGroup "
                            "NOT LIKE '%#0__')"),
              0);
    // Rows with status S belong to the SPECIAL responsible group.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch WHERE OrderType = 'L' AND "
                            "CloseOrder = 'S' AND ResponsProdGroup <> 'SPECIAL'"),
              0);
    // A freshly saved order whose rows are all being picked (its cancel button is enabled).
    EXPECT_GE(server.number("SELECT count(*) FROM (SELECT OrderNo FROM TranBranch WHERE OrderType "
                            "= 'L' GROUP BY OrderNo HAVING sum(CloseOrder NOT IN ('P','N')) = 0)"),
              1);
}

TEST_F(DemoServer, DocumentNumbersRunOnFromTheStoredDocuments) {
    Server server(folder_);
    const std::string year = std::to_string(currentYear());
    const std::string last = std::to_string(currentYear() - 1);
    // The current year holds exactly these three auto-run codes, and the previous year holds three
    // rows too.
    EXPECT_EQ(
        server.column("SELECT Code FROM DocumentNo WHERE DocYear = " + year + " AND AutoRun = 'Y'"),
        (std::set<std::string>{"ORD-SHARE", "PICKSPECIA", "PRODUCTMANAGE"}));
    EXPECT_EQ(server.number("SELECT count(*) FROM DocumentNo WHERE DocYear = " + last), 3);

    struct Numbered {
        const char* code;
        const char* numbers; // a query of stored numbers of that code
    };
    const Numbered documents[] = {
        {"ORD-SHARE", "SELECT OrderNO FROM OrderShereHd"},
        {"PICKSPECIA", "SELECT OrderNo FROM TranBranch WHERE OrderType = 'L'"},
        {"PRODUCTMANAGE", "SELECT ProductManageNo FROM TranBranch WHERE ProductManageNo IS NOT "
                          "NULL"},
    };
    // Every year's row for the code is checked against all stored numbers of that code.
    for (const Numbered& d : documents) {
        for (const auto& row : server.rows(std::string("SELECT DocYear, Prefix, LastNo, "
                                                       "DocumentLength FROM DocumentNo WHERE "
                                                       "Code = '") +
                                           d.code + "'")) {
            // Numbers are issued as Prefix, two-digit year, zero-padded running number.
            const std::string prefix = row.at(1) + row.at(0).substr(2);
            // The stored numbers are re-read for each year row because the prefix differs per
            // year.
            const auto numbers = server.column(std::string(d.numbers));
            long long highest = 0;
            for (const std::string& number : numbers) {
                // Every stored number, whatever its year, must have the row's DocumentLength. Only
                // numbers with this year's prefix count toward the highest: with prefix P and year
                // yy, the number Pyy0017 counts as 17.
                EXPECT_EQ(number.size(), std::stoul(row.at(3))) << d.code << " " << number;
                if (number.rfind(prefix, 0) == 0) {
                    highest = std::max(highest, std::stoll(number.substr(prefix.size())));
                }
            }
            // Each year row must match at least one stored number, so LastNo is compared with
            // something real.
            EXPECT_GT(highest, 0) << d.code << " " << row.at(0) << ": no stored number";
            // LastNo may run ahead of the highest stored number but never fall behind it.
            EXPECT_GE(std::stoll(row.at(2)), highest)
                << d.code << " " << row.at(0) << " would issue a stored number again";
        }
    }
}

TEST_F(DemoServer, CompanyUsersAndMenuRightsAreRegistered) {
    Server server(folder_);
    // The company lookup of the program: one row for the upper-cased database name.
    const auto company =
        server.rows("SELECT C.POS1_PriceType, M.Command FROM QRV_CONFIG_NVK.CompanyConfig C "
                    "JOIN QRV_CONFIG_NVK.DatabaseList O ON O.Company = C.Company "
                    "JOIN QRV_CONFIG_NVK.Company P ON P.Id = O.Company "
                    "LEFT JOIN QRV_CONFIG_NVK.Menu M ON M.Id = C.DefaultPosMenuId "
                    "WHERE O.DatabaseName = 'NVKDC'");
    // The join must yield exactly one company row for the database name NVKDC.
    ASSERT_EQ(company.size(), 1u);
    // The company's POS1 price type is 1.
    EXPECT_EQ(company[0][0], "1");

    // Four users with ids 1 to 4; only user 2 has languageno 2.
    EXPECT_EQ(
        server.rows("SELECT Id, languageno FROM QRV_CONFIG_NVK.username ORDER BY Id"),
        (std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"}}));
    // Identical rights for both menus: users 1 and 2 have access and add, user 3 has access only,
    // and user 4 has neither.
    const std::vector<std::vector<std::string>> rights = {
        {"1", "Y", "Y"}, {"2", "Y", "Y"}, {"3", "Y", "N"}, {"4", "N", "N"}};
    for (const char* menu : {"101", "102"}) {
        EXPECT_EQ(server.rows(std::string("SELECT UserId, Access_R, Add_R FROM "
                                          "QRV_CONFIG_NVK.MenuRight WHERE MenuId = ") +
                              menu + " ORDER BY UserId"),
                  rights)
            << "menu " << menu;
        // A NULL command reads as "<null>", so this demands a command for each menu.
        EXPECT_NE(
            server.text(std::string("SELECT Command FROM QRV_CONFIG_NVK.Menu WHERE Id = ") + menu),
            "<null>");
    }
    const std::string caption =
        server.text("SELECT Caption FROM QRV_CONFIG_NVK.Menu WHERE Id = 102");
    // The caption of menu 102 must keep a leading and a trailing space, shown between brackets
    // when the check fails.
    EXPECT_TRUE(caption.front() == ' ' && caption.back() == ' ') << "[" << caption << "]";
    // A menu group without a command keeps its version empty after the program's upgrade.
    EXPECT_GE(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.Menu WHERE Command IS NULL"), 1);
}

TEST_F(DemoServer, PricesCoverWhatTheUnitLookupFiltersOut) {
    Server server(folder_);
    // Price types 1 and 2 both occur.
    EXPECT_EQ(server.column("SELECT pricetype FROM NVK.productprice"),
              (std::set<std::string>{"1", "2"}));
    // At least one unit has no price row and at least one type-1 price is 0, so the lookup's join
    // and its price > 0 filter each have rows to drop.
    EXPECT_GE(server.number("SELECT count(*) FROM NVK.ProductUnits U WHERE NOT EXISTS (SELECT 1 "
                            "FROM NVK.productprice X WHERE X.ProductUnits = U.Id)"),
              1);
    EXPECT_GE(server.number("SELECT count(*) FROM NVK.productprice WHERE price = 0 AND pricetype "
                            "= 1"),
              1);
    // Every price row's product must match the product of the unit it prices.
    EXPECT_EQ(server.number("SELECT count(*) FROM NVK.productprice X JOIN NVK.ProductUnits U ON "
                            "U.Id = X.ProductUnits WHERE X.Product <> U.Product"),
              0);
}

TEST_F(DemoServer, StockTransitAndLevelsIncludeTheCasesThatMustNotCount) {
    Server server(folder_);
    // Stock must include a warehouse code starting with W and at least five zones, to cover the
    // cases the stock reading must leave out.
    EXPECT_GE(server.column("SELECT substr(WhCode, 1, 1) FROM ProductOnhandSend").count("W"), 1u);
    EXPECT_GE(server.number("SELECT count(DISTINCT WhZone) FROM ProductOnhandSend"), 5);
    // Both a deleted transfer and one already received must exist, and every detail row must have
    // its header.
    EXPECT_GE(server.number("SELECT count(*) FROM NVKTRANSFER.TranAllBranchHd WHERE Delflag = "
                            "'Y'"),
              1);
    EXPECT_GE(server.number("SELECT count(*) FROM NVKTRANSFER.TranAllBranchHd WHERE TranINOK = "
                            "'Y'"),
              1);
    EXPECT_EQ(server.number("SELECT count(*) FROM NVKTRANSFER.TranAllBranchDt D WHERE NOT EXISTS "
                            "(SELECT 1 FROM NVKTRANSFER.TranAllBranchHd H WHERE H.Id = "
                            "D.TranAllBranchhd)"),
              0);
    EXPECT_GT(server.number("SELECT count(*) FROM NVKBRANCH.ProductOnhandAllBranch"), 0);
    // Stock levels are the same in the company database and in NVK.
    EXPECT_GT(server.number("SELECT count(*) FROM ProductManageBranch"), 0);
    // One EXCEPT direction is enough here: every company stock level must also exist in NVK with
    // the same minimum and maximum.
    EXPECT_EQ(server
                  .rows("SELECT BranchCode, BarCode, MinQnty, MaxQnty FROM ProductManageBranch "
                        "EXCEPT SELECT BranchCode, BarCode, MinQnty, MaxQnty FROM "
                        "NVK.ProductManageBranch")
                  .size(),
              0u);
}

// The barcodes the help offers behave as it says.
TEST_F(DemoServer, HelpDescribesBarcodesOfTheDemo) {
    // The tool's help text is the source of the barcodes under test.
    const ToolRun help = runTool({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    QStringList barcodes;
    // \b\d{13}\b picks out standalone 13-digit runs in order of appearance, and the checks below
    // give each position its own role.
    for (const auto& match : QRegularExpression(R"(\b\d{13}\b)").globalMatch(help.out)) {
        barcodes << match.captured(0);
    }
    ASSERT_GE(barcodes.size(), 4);
    Server server(folder_);
    // Evaluates column for the unit with that barcode, joined to its product. An unknown barcode
    // reads "<no row>".
    auto unit = [&](const QString& barcode, const std::string& column) {
        return server.text("SELECT " + column +
                           " FROM ProductUnits U JOIN Product P ON P.Id = U.Product WHERE "
                           "U.Barcode = '" +
                           barcode.toStdString() + "'");
    };
    // The first barcode is a small unit picked in twelves with stock on hand; the second is not a
    // small unit.
    EXPECT_EQ(unit(barcodes[0], "U.SmallUnitFlag || ' ' || CAST(P.UnitPicking AS TEXT)"), "Y 12");
    EXPECT_GT(std::stod(unit(barcodes[0], "(SELECT sum(Onhand) FROM ProductOnhandSend O WHERE "
                                          "O.ProdCode = P.Code)")),
              0);
    EXPECT_EQ(unit(barcodes[1], "U.SmallUnitFlag"), "N");
    // The third and fourth barcodes are small units with UnitPicking 2.5 and 0.
    EXPECT_EQ(unit(barcodes[2], "U.SmallUnitFlag || ' ' || CAST(P.UnitPicking AS TEXT)"), "Y 2.5");
    EXPECT_EQ(unit(barcodes[3], "U.SmallUnitFlag || ' ' || CAST(P.UnitPicking AS TEXT)"), "Y 0");
    // Every barcode in the help must exist as a unit.
    for (const QString& barcode : barcodes) {
        EXPECT_NE(unit(barcode, "U.Id"), "<no row>") << barcode.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// A small scale server

class ScaleServer : public ServerFixture {
protected:
    // 50 branches meets the minimum of 5 that --scale requires. The sizes are small enough to
    // build once per suite.
    static void SetUpTestSuite() {
        folder_ = create(
            dir_, {"--scale", "--branches", "50", "--units", "3000", "--tranbranch", "20000"});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<QTemporaryDir> dir_;
    static QString folder_;
};
std::unique_ptr<QTemporaryDir> ScaleServer::dir_;
QString ScaleServer::folder_;

TEST_F(ScaleServer, HasTheRequestedSizes) {
    Server server(folder_);
    EXPECT_EQ(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.Branch"), 50);
    EXPECT_EQ(server.number("SELECT count(*) FROM ProductUnits"), 3000);
    EXPECT_EQ(server.number("SELECT count(*) FROM NVK.ProductUnits"), 3000);
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch"), 20000);
    EXPECT_EQ(server.number("SELECT count(*) FROM Product P WHERE (SELECT count(*) FROM "
                            "ProductUnits U WHERE U.Product = P.Id AND U.SmallUnitFlag = 'Y') <> "
                            "1"),
              0);
    // 3000 units over the product count: 1000 products give 3.0, which lies inside the bounds of
    // 2.5 and 3.5.
    const double unitsPerProduct = 3000.0 / server.number("SELECT count(*) FROM Product");
    EXPECT_GT(unitsPerProduct, 2.5);
    EXPECT_LT(unitsPerProduct, 3.5);
    // The scale build must also leave every file in WAL mode.
    for (const QString& name : kDatabases) {
        Server db(folder_, name);
        EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal") << name.toStdString();
    }
}

TEST_F(ScaleServer, TransferRowsAreARealisticAndConsistentMix) {
    Server server(folder_);
    // Share-order rows must make up between 40% and 80% of the 20000, so more than 8000 and fewer
    // than 16000.
    const double share =
        server.number("SELECT count(*) FROM TranBranch WHERE OrderType = 'S'") / 20000.0;
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.8);
    // Rows with Y, W or T status must exceed half of all rows, and at least nine distinct statuses
    // must occur.
    const double delivered =
        server.number("SELECT count(*) FROM TranBranch WHERE CloseOrder IN ('Y','W','T')") /
        20000.0;
    EXPECT_GT(delivered, 0.5);
    EXPECT_GE(server.column("SELECT CloseOrder FROM TranBranch").size(), 9u);
    // Rows spread over more than 40 of the 50 branches, and none goes to DC001.
    EXPECT_GT(server.number("SELECT count(DISTINCT BranchCode) FROM TranBranch"), 40);
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch WHERE BranchCode = 'DC001'"), 0);
    // Every share-order transfer row must point at a detail line of the same branch.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch T WHERE T.OrderType = 'S' AND NOT "
                            "EXISTS (SELECT 1 FROM OrderShereDt D WHERE D.Id = T.OrderBranchId "
                            "AND D.BranchCode = T.BranchCode)"),
              0);
    EXPECT_EQ(server.number("SELECT count(*) FROM (SELECT OrderNo FROM TranBranch WHERE OrderType "
                            "= 'L' GROUP BY OrderNo HAVING count(DISTINCT BranchCode) > 1)"),
              0);
    // Every transfer row names a small-unit barcode.
    EXPECT_EQ(server.number("SELECT count(*) FROM TranBranch T WHERE NOT EXISTS (SELECT 1 FROM "
                            "ProductUnits U WHERE U.Barcode = T.BarCode AND U.SmallUnitFlag = "
                            "'Y')"),
              0);
    // Special orders of a whole range: the first takes every product this small company has
    // (fewer than the 2,000 lines a large company's first one gets). Every order names a
    // product once, and a picking number never covers more than 20 barcodes.
    const long long products = server.number("SELECT count(*) FROM Product");
    // The largest special order has one line per product, so its size equals the product count.
    EXPECT_EQ(server.number("SELECT max(n) FROM (SELECT count(*) n FROM TranBranch WHERE "
                            "OrderType = 'L' GROUP BY OrderNo)"),
              products);
    EXPECT_EQ(server.number("SELECT count(*) FROM (SELECT OrderNo FROM TranBranch WHERE OrderType "
                            "= 'L' GROUP BY OrderNo HAVING count(*) <> count(DISTINCT BarCode))"),
              0);
    // ProductManageNo <> '' also leaves out NULLs, because that comparison yields NULL.
    EXPECT_LE(server.number("SELECT max(n) FROM (SELECT count(*) n FROM TranBranch WHERE "
                            "OrderType = 'L' AND ProductManageNo <> '' GROUP BY "
                            "ProductManageNo)"),
              20);
    // Numbering continues after the highest stored number of each year.
    for (const auto& row : server.rows("SELECT DocYear, Prefix, LastNo FROM DocumentNo WHERE Code "
                                       "IN ('ORD-SHARE', 'PICKSPECIA')")) {
        // The prefix is Prefix plus the last two digits of DocYear.
        const std::string prefix = row[1] + row[0].substr(2);
        // substr is 1-based, so starting at the prefix length plus one yields the running number.
        // coalesce gives 0 when no stored number has the prefix, and UNION pools both tables'
        // numbers.
        const long long stored = server.number(
            "SELECT coalesce(max(CAST(substr(n, " + std::to_string(prefix.size() + 1) +
            ") AS INTEGER)), 0) FROM (SELECT OrderNO n FROM OrderShereHd UNION SELECT OrderNo "
            "FROM TranBranch) WHERE n LIKE '" +
            prefix + "%'");
        EXPECT_GE(std::stoll(row[2]), stored) << prefix;
    }
    EXPECT_EQ(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.DatabaseList WHERE DatabaseName "
                            "= 'NVKDC'"),
              1);
    // 8 rights rows: two menus times four users.
    EXPECT_EQ(server.number("SELECT count(*) FROM QRV_CONFIG_NVK.MenuRight"), 8);
}

// The lookups' statements, with three-part names reduced to database.table, must reach the
// large tables through indexes: a plan line that scans is allowed only where listed.
TEST_F(ScaleServer, LookupStatementsUseIndexes) {
    Server server(folder_);
    struct Statement {
        const char* name;
        std::string sql;
        // An empty list allows no scanning plan line at all.
        std::vector<std::string> allowed; // prefixes of plan lines that may scan
    };
    const std::vector<Statement> statements = {
        {"special order lookup",
         "SELECT OrderNo, OrderDate, BranchCode FROM TranBranch WHERE OrderType = 'L' AND OrderNo "
         "LIKE :DocNo GROUP BY OrderNo, OrderDate, BranchCode ORDER BY OrderNo DESC",
         {"SCAN TranBranch USING COVERING INDEX TranBranch_SpecialOrder"}},
        {"product unit lookup by part of a barcode",
         "SELECT u.id, u.barcode, u.unitname, p.thainame, x.price, P.Code ProdCode, P.BuyingCode "
         "FROM Nvk.productunits u INNER JOIN Nvk.product p ON p.id = u.product INNER JOIN "
         "Nvk.productprice x ON x.product = u.product AND x.productunits = u.id WHERE x.price > 0 "
         "AND x.pricetype = :PriceType AND SmallUnitFlag = 'Y' AND (U.Barcode LIKE "
         ":BarcodePattern) ORDER BY BarCode",
         {"SCAN u USING INDEX ProductUnits_SmallBarcode"}},
        {"product unit lookup by whole name",
         "SELECT u.id, u.barcode, u.unitname, p.thainame, x.price, P.Code ProdCode, P.BuyingCode "
         "FROM Nvk.productunits u INNER JOIN Nvk.product p ON p.id = u.product INNER JOIN "
         "Nvk.productprice x ON x.product = u.product AND x.productunits = u.id WHERE p.thainame "
         "= :Name AND (x.price > 0) AND x.pricetype = :PriceType AND SmallUnitFlag = 'Y' ORDER BY "
         "BarCode",
         {}},
    };
    for (const Statement& s : statements) {
        const auto plan = server.plan(s.sql);
        // An empty plan means preparing failed and the failure is already reported; ASSERT then
        // stops the test.
        ASSERT_FALSE(plan.empty()) << s.name;
        for (const std::string& line : plan) {
            // Only lines that start with "SCAN " or mention an AUTOMATIC index are checked. A
            // SEARCH line through a named index or a primary key passes without being listed.
            if (line.rfind("SCAN ", 0) != 0 && line.find("AUTOMATIC") == std::string::npos) {
                continue;
            }
            // A checked line passes only if it starts with one of the statement's allowed
            // prefixes, so the whole-name lookup, with an empty list, may not scan at all.
            const bool allowed =
                std::any_of(s.allowed.begin(), s.allowed.end(),
                            [&](const std::string& prefix) { return line.rfind(prefix, 0) == 0; });
            EXPECT_TRUE(allowed) << s.name << " reads without an index: " << line;
        }
    }
}

// The statements the documents run, as they run them on the embedded server (three-part
// names become schema names), must reach the large tables through indexes: a plan line that
// scans or builds an automatic index is allowed only where listed (the branch lists, the
// materialised subqueries, the back-order subquery of the special order's load, which groups
// every open row by barcode through an index of the open rows alone, and the rounding
// statement, which reads no table). The statements come from the documents' database work,
// so one added or changed there is planned here without a copy to keep in step.
TEST_F(ScaleServer, DocumentStatementsUseIndexes) {
    // The application object is set up before any document object is built.
    testing_support::guiApp();
    // The modules are bound to the scale server's folder, so statements are planned against its
    // row counts and indexes.
    testing_support::DemoModules modules(1, 101, folder_);
    orders::ShareOrder share(modules.services());
    orders::SpecialOrder special(modules.services());
    // The save object works on the special order constructed just before it.
    orders::SpecialOrderSave saving(special);
    orders::PickLists pickLists;
    // Keyed by statement name. A statement missing from the map may not scan at all, and documents
    // whose statements share a name share one entry.
    const std::map<QString, std::vector<std::string>> allowed = {
        {"QLoadN",
         {"SCAN B USING INDEX Branch_BranchNo", "SEARCH T USING AUTOMATIC",
          "SEARCH Ob USING AUTOMATIC"}},
        {"QDt", {"SCAN B USING INDEX Branch_BranchNo", "SEARCH Ob USING AUTOMATIC"}},
        {"QChkOnHand", {"SCAN M"}},
        {"QLoad",
         {"SCAN TranBranch USING COVERING INDEX TranBranch_OpenByBarCode",
          "SEARCH B USING AUTOMATIC"}},
        {"QRoundup", {"SCAN CONSTANT ROW"}},
    };

    // Counts the pieces actually planned; a piece that failed is not counted.
    int planned = 0;
    for (const orders::OwnedStatements& owned :
         {share.statements(), special.statements(), saving.statements(), pickLists.statements()}) {
        for (const orders::OwnedStatement& s : owned) {
            // A dynamic_cast to a reference throws std::bad_cast if the named connection's session
            // is not a SQLite one.
            auto& session =
                dynamic_cast<db::SqliteSession&>(db::Connection::byName(s.connection).session());
            // A statement's SQLite text may hold several statements; each piece is adapted and
            // planned on its own.
            for (const QString& piece : db::splitScript(s.sql.textFor(db::BackendKind::Sqlite))) {
                const db::SqlText text(piece);
                session.reach(s.name, text);
                // positional() fills names with the placeholders it replaced, and the query passes
                // one default QVariant per placeholder, which is enough to plan the statement.
                QStringList names;
                db::ResultSet plan;
                try {
                    plan = session.query(QStringLiteral("EXPLAIN QUERY PLAN ") +
                                             db::SqliteDialect(session.databaseName())
                                                 .adapt(text)
                                                 .positional(&names),
                                         QList<QVariant>(names.size()));
                } catch (const db::DbError& e) {
                    // The failing statement is reported and skipped, so one broken statement does
                    // not hide the plans of the rest.
                    ADD_FAILURE() << s.name.toStdString() << ": " << e.message().toStdString();
                    continue;
                }
                ++planned;
                const auto listed = allowed.find(s.name);
                for (const auto& row : plan.rows) {
                    const std::string line = row.at(3).toString().toStdString();
                    if (line.rfind("SCAN ", 0) != 0 &&
                        line.find("AUTOMATIC") == std::string::npos) {
                        continue;
                    }
                    // A scanning line passes only when the statement is listed and the line starts
                    // with one of its prefixes.
                    const bool ok = listed != allowed.end() &&
                                    std::any_of(listed->second.begin(), listed->second.end(),
                                                [&](const std::string& prefix) {
                                                    return line.rfind(prefix, 0) == 0;
                                                });
                    EXPECT_TRUE(ok) << s.name.toStdString() << " reads without an index: " << line;
                }
            }
        }
    }
    // Ensures the lists really produced statements, so an empty set of statements cannot pass
    // unnoticed.
    EXPECT_GT(planned, 10);
}

} // namespace
