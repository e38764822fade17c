// The database layer on the embedded server, beyond the contract every engine holds (in
// test_db_contract.cpp, run on each engine): statement texts and their named parameters,
// queries with cached updates, memory tables, number reading, the decimal helpers, the
// embedded server's files, error wording, the catalogue, the numbering procedure under
// concurrent use and connection opening.

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Decimal.h"
#include "platform/db/MemTable.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "platform/db/SqlText.h"
#include "platform/db/SqliteProcedures.h"
#include "platform/db/Value.h"
#include "support/DbChecks.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <sys/resource.h>

// Lets Google Test print a QString in a failed expectation as quoted text; static keeps it local
// to this test file.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using testing_support::Bindings;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// The message of the DbError the call throws; empty when it throws none.
template <typename F> QString dbErrorOf(F&& call) {
    // Only a DbError is caught, so any other exception still fails the test. An error thrown with
    // an empty message comes back as "<empty message>", because an empty result is kept to mean
    // that nothing was thrown.
    try {
        call();
    } catch (const db::DbError& e) {
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return {};
}

// A server with the company database NVKDC (the one connected to), its sibling NVK and the
// configuration database, and the connection "Main" on NVKDC.
class DbLayer : public ::testing::Test {
protected:
    // Runs before each test; other queries find this connection by its name "Main", and main_
    // keeps it alive for the length of the test.
    void SetUp() override { main_ = server_.connect(QStringLiteral("Main"), "NVKDC"); }

    // Builds the query without opening it and sets each binding through paramByName, so bindings
    // are matched to the text's :names by name, not by position.
    std::unique_ptr<db::Query> query(const QString& sql, const Bindings& bindings = {},
                                     const QString& connection = QStringLiteral("Main")) {
        auto q = std::make_unique<db::Query>(connection, db::SqlSource(sql));
        for (const auto& [name, value] : bindings) {
            q->paramByName(name).setValue(value);
        }
        return q;
    }
    // Opens a select; a DbError fails the test with its message.
    std::unique_ptr<db::Query> open(const QString& sql, const Bindings& bindings = {},
                                    const QString& connection = QStringLiteral("Main")) {
        auto q = query(sql, bindings, connection);
        EXPECT_NO_DB_ERROR(q->open());
        return q;
    }
    // Returns the affected row count, or -1 when execSQL threw, because the assignment inside the
    // check then never happened.
    qint64 exec(const QString& sql, const Bindings& bindings = {}) {
        qint64 affected = -1;
        EXPECT_NO_DB_ERROR(affected = query(sql, bindings)->execSQL());
        return affected;
    }

    // Declared before main_, so members are destroyed in reverse order and the connection goes
    // before the server it uses.
    TempServer server_;
    std::unique_ptr<db::Connection> main_;
};

// ---- named parameters ---------------------------------------------------------------------

TEST(SqlTextParameters, OnlyColonNamesInCodeAreParameters) {
    // Names are listed once each, in the order first met, and matched without regard to case, so
    // ":A" after ":a" adds nothing. Colons inside quotes, double-quoted or bracketed names,
    // comments, a "::" cast and a bare colon are not parameters, and an unterminated quote hides
    // the rest of the text.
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
    for (const auto& c : cases) {
        const db::SqlText text(QString::fromUtf8(c.sql));
        EXPECT_EQ(text.parameterNames(), c.names) << c.sql;
        QStringList occurrences;
        // Every occurrence becomes one "?", repeats included, so the first case yields four marks
        // and four occurrences though it has only two names.
        const QString positional = text.positional(&occurrences);
        EXPECT_EQ(positional.count(QLatin1Char('?')), occurrences.size()) << c.sql;
    }
    // Literals, comments and "::" reach the server untouched.
    const db::SqlText text(QStringLiteral("select 'a:b' /* :y */, x::int -- :x\n, :p"));
    // A null pointer says the occurrences are not wanted; only the parameter itself is replaced.
    EXPECT_EQ(text.positional(nullptr), QStringLiteral("select 'a:b' /* :y */, x::int -- :x\n, ?"));
}

TEST_F(DbLayer, ParameterTypesRoundTrip) {
    server_.exec("NVKDC", "create table Typed(Id INTEGER PRIMARY KEY, T VARCHAR(40), I INTEGER, "
                          "F FLOAT, D DATETIME)");
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 123));
    const QDateTime midnight(QDate(2024, 3, 7), QTime(0, 0));
    const char* insert = "insert into Typed(Id, T, I, F, D) values (:Id, :T, :I, :F, :D)";
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so reading it back unchanged
    // shows that integers travel as 64-bit integers rather than through a double.
    exec(insert, {{"Id", 1},
                  {"T", QStringLiteral("text")},
                  {"I", QVariant::fromValue<qint64>(9007199254740993LL)},
                  {"F", 2.25},
                  {"D", when}});
    // An empty QVariant binds as SQL NULL, while row 3 below binds an empty string and zeros,
    // which stay text and numbers.
    exec(insert, {{"Id", 2}, {"T", {}}, {"I", {}}, {"F", {}}, {"D", {}}});
    exec(insert, {{"Id", 3}, {"T", ""}, {"I", 0}, {"F", 0.0}, {"D", midnight}});

    // Each value reaches the server with its own storage class.
    EXPECT_EQ(server_.rows("NVKDC", "select typeof(T), typeof(I), typeof(F), typeof(D), D "
                                    "from Typed order by Id"),
              (Rows{"text|integer|real|text|2024-02-29 13:45:07.123", "null|null|null|null|NULL",
                    "text|integer|real|text|2024-03-07 00:00:00.000"}));

    auto q = open(QStringLiteral("select T, I, F, D from Typed order by Id"));
    ASSERT_EQ(q->recordCount(), 3);
    // Field types follow the declared column types, and the text field's size comes from
    // VARCHAR(40).
    EXPECT_EQ(q->fieldByName("T").type(), db::FieldType::Text);
    EXPECT_EQ(q->fieldByName("I").type(), db::FieldType::Integer);
    EXPECT_EQ(q->fieldByName("F").type(), db::FieldType::Float);
    EXPECT_EQ(q->fieldByName("D").type(), db::FieldType::DateTime);
    EXPECT_EQ(q->fieldByName("T").size(), 40);

    EXPECT_EQ(q->fieldByName("T").asString(), QStringLiteral("text"));
    EXPECT_EQ(q->fieldByName("I").asInteger(), 9007199254740993LL);
    EXPECT_EQ(q->fieldByName("F").asFloat(), 2.25);
    EXPECT_EQ(q->fieldByName("D").asDateTime(), when);

    q->next();
    for (const char* f : {"T", "I", "F", "D"}) {
        EXPECT_TRUE(q->fieldByName(f).isNull()) << f;
    }
    // A NULL reads as 0 when asked for a number and as an invalid date-time, so reading NULL
    // throws nothing.
    EXPECT_EQ(q->fieldByName("I").asInteger(), 0);
    EXPECT_EQ(q->fieldByName("F").asFloat(), 0.0);
    EXPECT_FALSE(q->fieldByName("D").asDateTime().isValid());

    q->next();
    EXPECT_FALSE(q->fieldByName("T").isNull());
    // A date-time at midnight reads as text with the day first and no time part: 7 March 2024
    // gives "07/03/2024".
    EXPECT_EQ(q->fieldByName("D").asString(), QStringLiteral("07/03/2024"));

    // A date-time parameter also compares with what was stored.
    auto found = open(QStringLiteral("select Id from Typed where D = :D"), {{"D", when}});
    // One row matches, so the bound date-time is sent in the same text form it was stored in,
    // milliseconds included.
    EXPECT_EQ(found->recordCount(), 1);
}

// ---- cached updates -----------------------------------------------------------------------

// Items 1..3 read by a cached query. Every update counts its sends in Sends, so a row
// sent twice or not at all shows.
class CachedUpdates : public DbLayer {
protected:
    // These statements are what applyUpdates sends: :OLD_Id is the key as loaded, while :Id and
    // the other names carry the current values. Each modify adds 1 to Sends and each insert sets
    // it to 1, so Sends counts the statements that reached a row.
    void SetUp() override {
        DbLayer::SetUp();
        server_.exec("NVKDC", "create table Item(Id INTEGER PRIMARY KEY, Name VARCHAR(20), "
                              "Price FLOAT NOT NULL, Sends INTEGER NOT NULL DEFAULT 0);"
                              "insert into Item(Id, Name, Price) values (1, 'a', 1), (2, 'b', 2), "
                              "(3, 'c', 3)");
        update_.modifySql = "update Item set Id = :Id, Name = :Name, Price = :Price, "
                            "Sends = Sends + 1 where Id = :OLD_Id";
        update_.insertSql = "insert into Item(Id, Name, Price, Sends) values (:Id, :Name, "
                            ":Price, 1)";
        update_.deleteSql = "delete from Item where Id = :OLD_Id";
        // Opened only after the table is filled and update_ is set, so every test starts from
        // items 1 to 3, all unmodified.
        items_ = cachedItems();
    }

    // With cached updates on, edits, inserts and deletes stay in the dataset until applyUpdates
    // sends them through update_. The object name is what a DbError reports as the statement's
    // name.
    std::unique_ptr<db::Query> cachedItems() {
        auto q = query(QStringLiteral("select Id, Name, Price from Item order by Id"));
        q->setObjectName(QStringLiteral("qryItem"));
        q->setCachedUpdates(true);
        q->setUpdateObject(&update_);
        EXPECT_NO_DB_ERROR(q->open());
        return q;
    }

    // Reads through the test server's own access, not through the query under test.
    Rows stored() const {
        return server_.rows("NVKDC", "select Id, Name, Price, Sends from Item order by Id");
    }

    // Only fills and posts; the caller must first put the dataset into insert, append or edit
    // state.
    void setRow(db::Query& q, int id, const QString& name, const QVariant& price) {
        q.fieldByName("Id").setValue(id);
        q.fieldByName("Name").setValue(name);
        q.fieldByName("Price").setValue(price);
        q.post();
    }

    void editPrice(db::Query& q, int id, const QVariant& price) {
        ASSERT_TRUE(q.locate("Id", id)) << id;
        q.edit();
        q.fieldByName("Price").setValue(price);
        q.post();
    }

    // One letter a row: Unmodified, Modified, Inserted.
    std::string statuses(const db::Query& q) const {
        std::string out;
        for (int r = 0; r < q.recordCount(); ++r) {
            out += "UMI"[int(q.statusAt(r))];
        }
        return out;
    }

    db::UpdateSql update_;
    std::unique_ptr<db::Query> items_;
};

// Prices read back as 1.0 and so on because Price is FLOAT, and Sends 0 means no statement has
// reached the row.
const Rows kUntouched = {"1|a|1.0|0", "2|b|2.0|0", "3|c|3.0|0"};

TEST_F(CachedUpdates, SendsInRowOrderWithTheLoadedValues) {
    db::Query& q = *items_;
    // Each step only succeeds after the one before it: the key 1 is freed by the update
    // of the first row, the key 2 by the delete of the second.
    ASSERT_TRUE(q.locate("Id", 1));
    q.edit();
    q.fieldByName("Id").setValue(10);
    q.fieldByName("Name").setValue(QStringLiteral("a moved"));
    q.post();
    ASSERT_TRUE(q.locate("Id", 2));
    q.insert(); // lands between the first and second rows
    setRow(q, 1, QStringLiteral("new 1"), 11.5);
    // After the post the inserted row is current, so row 2 has to be found again before it is
    // deleted.
    ASSERT_TRUE(q.locate("Id", 2));
    q.deleteRecord();
    // Appended after row 3, so its insert of key 2 follows the delete of the old row 2 in row
    // order.
    q.append();
    setRow(q, 2, QStringLiteral("new 2"), 12);
    editPrice(q, 3, 33);
    EXPECT_TRUE(q.updatesPending());

    // Row order gives: update 1 to 10, insert 1, delete 2, update 3, insert 2; Sends of 1 on every
    // stored row shows each was sent exactly once.
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    EXPECT_FALSE(q.updatesPending());
    EXPECT_EQ(stored(),
              (Rows{"1|new 1|11.5|1", "2|new 2|12.0|1", "3|c|33.0|1", "10|a moved|1.0|1"}));

    // What was sent now reads as loaded: a second round is keyed by the new values.
    editPrice(q, 10, 100);
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    // Sends 2 and price 100 show that the second modify used :OLD_Id = 10, the key sent in the
    // first round, not the 1 first loaded.
    EXPECT_EQ(server_.scalar("NVKDC", "select Price || '/' || Sends from Item where Id = 10"),
              QStringLiteral("100.0/2"));
}

TEST_F(CachedUpdates, RowInsertedWhereOneWasDeletedGoesAfterTheDelete) {
    db::Query& q = *items_;
    ASSERT_TRUE(q.locate("Id", 2));
    q.deleteRecord(); // the third row is current now
    q.insert();       // in the place of the deleted one
    setRow(q, 2, QStringLiteral("again"), 22);
    // The new row takes the deleted row's place, so the delete of key 2 is sent before the insert
    // of key 2 and no duplicate key arises; its Sends of 1 comes from the insert statement.
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    EXPECT_EQ(stored(), (Rows{"1|a|1.0|0", "2|again|22.0|1", "3|c|3.0|0"}));
}

TEST_F(CachedUpdates, FailureKeepsEveryChangeAndRetrySendsEachOnce) {
    db::Query& q = *items_;
    editPrice(q, 1, 10);
    ASSERT_TRUE(q.locate("Id", 2));
    q.deleteRecord();
    editPrice(q, 3, QVariant()); // violates NOT NULL
    q.append();
    setRow(q, 4, QStringLiteral("d"), 4);

    // Row 1 is updated and row 2 deleted before row 3's update fails, so the check that nothing is
    // stored shows the whole apply is undone, not just the failing statement.
    const QString error = dbErrorOf([&] { q.applyUpdates(); });
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot insert the value NULL into column 'Price'")))
        << str(error);
    EXPECT_EQ(stored(), kUntouched);
    EXPECT_TRUE(q.updatesPending());
    // Rows 1 and 3 stay Modified and the appended row Inserted; the deleted row 2 stays out of the
    // visible rows, and its delete is sent by the retry.
    EXPECT_EQ(statuses(q), "MMI");
    // Whatever transaction the apply used has ended after the failure.
    EXPECT_FALSE(main_->inTransaction());

    editPrice(q, 3, 30);
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    // Sends of 1 on rows 1 and 4 shows that the sends made before the failure were undone and that
    // the retry sent each change once.
    EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|30.0|1", "4|d|4.0|1"}));
    EXPECT_FALSE(q.updatesPending());
    ASSERT_NO_DB_ERROR(q.applyUpdates()); // nothing left to send
    EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|30.0|1", "4|d|4.0|1"}));
}

// The caller's transaction ends without commit in three ways: an explicit rollback, the unit
// leaving its block uncommitted, and the connection closing inside the unit. Each time the query's
// changes must be pending again.
TEST_F(CachedUpdates, CallersRollbackRestoresThePendingChanges) {
    enum class End { Rollback, ScopeExit, Close };
    for (End end : {End::Rollback, End::ScopeExit, End::Close}) {
        SCOPED_TRACE(int(end));
        // Each round restores the three items and opens a fresh query, so earlier rounds leave no
        // state behind.
        server_.exec("NVKDC", "delete from Item; insert into Item(Id, Name, Price) values "
                              "(1, 'a', 1), (2, 'b', 2), (3, 'c', 3)");
        auto q = cachedItems();
        editPrice(*q, 1, 10);
        ASSERT_TRUE(q->locate("Id", 2));
        q->deleteRecord();
        q->append();
        setRow(*q, 4, QStringLiteral("d"), 4);
        {
            db::Unit t(*main_);
            ASSERT_NO_DB_ERROR(q->applyUpdates());
            // Inside the unit the apply reports nothing pending; that is undone when the unit ends
            // without commit.
            EXPECT_FALSE(q->updatesPending());
            if (end == End::Rollback) {
                t.rollback();
            } else if (end == End::Close) {
                // Closing the connection ends the transaction along with it; the apply further
                // down has to open Main again.
                main_->close();
            }
        }
        EXPECT_EQ(stored(), kUntouched);
        EXPECT_TRUE(q->updatesPending());
        // Row 1 Modified, row 3 Unmodified, row 4 Inserted; row 2 is deleted and so not listed.
        EXPECT_EQ(statuses(*q), "MUI");
        ASSERT_NO_DB_ERROR(q->applyUpdates());
        // Row 3 keeps Sends 0 because it was never changed, and rows 1 and 4 show 1 because the
        // rolled-back sends did not count.
        EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|3.0|0", "4|d|4.0|1"}));
    }
}

// A commit by the caller keeps the sent change and leaves nothing pending; the row shows Sends 1.
TEST_F(CachedUpdates, CommittedTransactionKeepsTheChangesSent) {
    editPrice(*items_, 2, 20);
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(items_->applyUpdates());
        ASSERT_NO_DB_ERROR(t.commit());
    }
    EXPECT_FALSE(items_->updatesPending());
    EXPECT_EQ(stored(), (Rows{"1|a|1.0|0", "2|b|20.0|1", "3|c|3.0|0"}));
}

TEST_F(CachedUpdates, SaveOfTwoDatasetsIsAllOrNothing) {
    // A header and its lines saved in one transaction: the lines fail, so the header, sent
    // already, must be pending again for the retry.
    server_.exec("NVKDC", "create table Line(Id INTEGER PRIMARY KEY, Qty FLOAT NOT NULL);"
                          "insert into Line values (1, 5)");
    // Only a modify statement is given, because the lines dataset is only edited here.
    db::UpdateSql lineUpdate;
    lineUpdate.modifySql = "update Line set Qty = :Qty where Id = :OLD_Id";
    auto lines = query(QStringLiteral("select Id, Qty from Line"));
    lines->setCachedUpdates(true);
    lines->setUpdateObject(&lineUpdate);
    ASSERT_NO_DB_ERROR(lines->open());

    editPrice(*items_, 1, 10);
    // The lines query has just been opened, so its only row, Id 1, is current; clearing Qty makes
    // the modify break Qty's NOT NULL.
    lines->edit();
    lines->fieldByName("Qty").clear();
    lines->post();
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(items_->applyUpdates());
        EXPECT_FALSE(dbErrorOf([&] { lines->applyUpdates(); }).isEmpty());
        // The failing apply leaves the caller's unit active: ending it is up to the caller, and
        // here leaving the block rolls it back, which returns the header's change to pending.
        EXPECT_TRUE(t.active());
    }
    EXPECT_EQ(stored(), kUntouched);
    EXPECT_TRUE(items_->updatesPending());
    EXPECT_TRUE(lines->updatesPending());

    lines->edit();
    lines->fieldByName("Qty").setValue(6);
    lines->post();
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(items_->applyUpdates());
        ASSERT_NO_DB_ERROR(lines->applyUpdates());
        ASSERT_NO_DB_ERROR(t.commit());
    }
    // Only row 1 changed and it was sent once; items 2 and 3 were never modified.
    EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "2|b|2.0|0", "3|c|3.0|0"}));
    EXPECT_EQ(server_.rows("NVKDC", "select Id, Qty from Line"), (Rows{"1|6.0"}));
}

TEST_F(CachedUpdates, TwoAppliesInOneTransactionRollBackToTheFirstState) {
    db::Query& q = *items_;
    q.append();
    setRow(q, 4, QStringLiteral("d"), 4);
    q.append();
    setRow(q, 5, QStringLiteral("e"), 5);
    editPrice(q, 1, 10);
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(q.applyUpdates());
        // Rows sent a moment ago are edited and deleted, and sent again.
        editPrice(q, 4, 40);
        editPrice(q, 1, 100);
        ASSERT_TRUE(q.locate("Id", 5));
        q.deleteRecord();
        ASSERT_NO_DB_ERROR(q.applyUpdates());
    }
    EXPECT_EQ(stored(), kUntouched);
    // Row 5 was inserted by the first apply and deleted before the second, so after the rollback
    // it never existed and leaves no row; rows 1 and 4 keep their latest prices as Modified and
    // Inserted.
    EXPECT_EQ(statuses(q), "MUUI");
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    // Row 1 reads Sends 1: one modify carrying price 100, not two; row 4 is inserted once, with
    // price 40.
    EXPECT_EQ(stored(), (Rows{"1|a|100.0|1", "2|b|2.0|0", "3|c|3.0|0", "4|d|40.0|1"}));
}

TEST_F(CachedUpdates, RowChangedOrRemovedElsewhereFailsTheApply) {
    // The update also checks the name read, so a row renamed elsewhere is not overwritten.
    update_.modifySql = "update Item set Name = :Name, Price = :Price, Sends = Sends + 1 "
                        "where Id = :OLD_Id and Name = :OLD_Name";
    // A second connection on the same database makes the change elsewhere, so it is in place
    // before the apply runs.
    auto other = server_.connect(QStringLiteral("Other"), "NVKDC");
    const struct {
        const char* elsewhere;
        bool deleteHere;
    } cases[] = {
        {"update Item set Name = 'renamed' where Id = 2", false},
        {"delete from Item where Id = 2", false},
        {"update Item set Id = 20 where Id = 2", true},
        {"delete from Item where Id = 2", true},
    };
    // A rename or delete elsewhere makes the modify of row 2 match no row, and a key change or
    // delete elsewhere makes the delete of row 2 match none; in every case row 1's update, sent
    // first, must go back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elsewhere);
        server_.exec("NVKDC", "delete from Item; insert into Item(Id, Name, Price) values "
                              "(1, 'a', 1), (2, 'b', 2), (3, 'c', 3)");
        auto q = cachedItems();
        editPrice(*q, 1, 10);
        ASSERT_TRUE(q->locate("Id", 2));
        if (c.deleteHere) {
            q->deleteRecord();
        } else {
            editPrice(*q, 2, 20);
        }
        // Exactly one row changes elsewhere, so the failure below comes from the apply, not from
        // this statement.
        EXPECT_EQ(query(QString::fromUtf8(c.elsewhere), {}, QStringLiteral("Other"))->execSQL(), 1);
        const Rows before = stored();

        const QString error = dbErrorOf([&] { q->applyUpdates(); });
        // A statement that affects no row is reported as the row having been changed or removed by
        // another user.
        EXPECT_TRUE(error.contains(QStringLiteral("changed or removed by another user")))
            << str(error);
        EXPECT_EQ(stored(), before); // the first row's update went back too
        EXPECT_TRUE(q->updatesPending());
    }
}

// ---- scripts ------------------------------------------------------------------------------

TEST(ScriptSplit, OnlyLinesHoldingASlashSeparate) {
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
        QStringList got = db::splitScript(QString::fromUtf8(c.script));
        for (QString& s : got) {
            // Statements are trimmed here before comparing, since the split may keep the line
            // breaks around them.
            s = s.trimmed();
        }
        EXPECT_EQ(got, c.statements) << c.script;
    }
}

// ---- memory tables and number reading -----------------------------------------------------

TEST(MemTable, TextIsCutToTheFieldSize) {
    // A size of 5 cuts text to five characters, a field with no size keeps all 300, and a number
    // put into a text field is made text first: 1234567.5 gives "1234567.5", cut to "12345".
    db::MemTable t;
    t.addField(QStringLiteral("Code"), db::FieldType::Text, 5);
    t.addField(QStringLiteral("Note"), db::FieldType::Text);
    t.open();
    t.append();
    t.fieldByName("Code").setValue(QStringLiteral("ABCDEFGH"));
    t.fieldByName("Note").setValue(QString(300, QLatin1Char('x')));
    t.post();
    t.append();
    t.fieldByName("Code").setValue(1234567.5);
    t.post();
    t.first();
    EXPECT_EQ(t.fieldByName("Code").asString(), QStringLiteral("ABCDE"));
    EXPECT_EQ(t.fieldByName("Note").asString().size(), 300);
    t.next();
    EXPECT_EQ(t.fieldByName("Code").asString(), QStringLiteral("12345"));
}

TEST(MemTable, SortsTextInLocaleOrderAndNumbersByValueKeepingTheCurrentRow) {
    // The default locale is process-wide; the guard object below restores it however the test
    // ends, failed assertions included.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    struct RestoreLocale {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restore{saved};

    db::MemTable t;
    t.addField(QStringLiteral("Name"), db::FieldType::Text, 20);
    t.addField(QStringLiteral("Qty"), db::FieldType::Float);
    t.open();
    // Thai words sort by consonant, not by a leading vowel; case does not count.
    const std::vector<std::pair<QString, QVariant>> rows = {
        {QStringLiteral("คน"), 10},         {QStringLiteral("banana"), 9},
        {QStringLiteral("ไข่"), 100},        {QStringLiteral("Apple"), -1},
        {QStringLiteral("กา"), QVariant()}, {QStringLiteral("apple2"), 2.5}};
    for (const auto& [name, qty] : rows) {
        t.append();
        t.fieldByName("Name").setValue(name);
        t.fieldByName("Qty").setValue(qty);
        t.post();
    }
    // Walks from the first row to the end, leaving the cursor past the last row, so the test
    // locates a row again before each sort.
    auto column = [&](const char* field) {
        QStringList out;
        for (t.first(); !t.eof(); t.next()) {
            out << t.fieldByName(field).asString();
        }
        return out;
    };

    ASSERT_TRUE(t.locate("Name", QStringLiteral("banana")));
    t.sortOn(QStringLiteral("Name"));
    // The sort keeps the current row: banana stays current and is now the sixth and last row. In
    // this locale Thai words come before Latin ones, and ไข่ sorts by ข, between ก and ค.
    EXPECT_EQ(t.fieldByName("Name").asString(), QStringLiteral("banana"));
    EXPECT_EQ(t.recNo(), 6);
    EXPECT_EQ(column("Name"), (QStringList{"กา", "ไข่", "คน", "Apple", "apple2", "banana"}));

    ASSERT_TRUE(t.locate("Name", QStringLiteral("ไข่")));
    t.sortOn(QStringLiteral("Qty"));
    EXPECT_EQ(t.fieldByName("Name").asString(), QStringLiteral("ไข่"));
    // Numbers sort by value, not as text, so 9 and 10 come before 100, and the empty Qty, a NULL,
    // comes first when ascending.
    EXPECT_EQ(column("Qty"), (QStringList{"", "-1", "2.5", "9", "10", "100"}));

    t.sortOn(QStringLiteral("Qty"), true);
    // Descending reverses the whole order and puts the NULL last.
    EXPECT_EQ(column("Qty"), (QStringList{"100", "10", "9", "2.5", "-1", ""}));

    t.close();
    t.open();
    // Closing and opening again empties the rows.
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_TRUE(t.isEmpty());
}

// Ties go to the even neighbour: 10.5 gives 10, 11.5 gives 12, -2.5 gives -2 and 1e12 + 0.5 gives
// 1e12; values off the half, such as 2.51 and -7.51, go to the nearest, 3 and -8.
TEST(NumberReading, HalfGoesToTheEvenNeighbour) {
    const struct {
        double value;
        qint64 expected;
    } cases[] = {{10.5, 10}, {11.5, 12}, {-2.5, -2},  {0.5, 0},
                 {1.5, 2},   {2.5, 2},   {-0.5, 0},   {-1.5, -2},
                 {2.49, 2},  {2.51, 3},  {-7.51, -8}, {1e12 + 0.5, 1000000000000}};
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.addField(QStringLiteral("T"), db::FieldType::Text);
    t.open();
    for (const auto& c : cases) {
        EXPECT_EQ(db::roundHalfEven(c.value), c.expected) << c.value;
        t.append();
        t.fieldByName("F").setValue(c.value);
        // The same value as text with two decimals, such as "2.49" or "-7.51", must round the same
        // way when read as an integer.
        t.fieldByName("T").setValue(QString::number(c.value, 'f', 2));
        t.post();
        EXPECT_EQ(t.fieldByName("F").asInteger(), c.expected) << c.value;
        EXPECT_EQ(t.fieldByName("T").asInteger(), c.expected) << c.value;
    }
}

TEST(NumberReading, EmptyNumbersReadAsZeroAndDatesAsDayMonthYear) {
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.addField(QStringLiteral("I"), db::FieldType::Integer);
    t.addField(QStringLiteral("T"), db::FieldType::Text);
    t.addField(QStringLiteral("D"), db::FieldType::DateTime);
    t.open();
    t.append();
    // An empty string in a number field and spaces in an integer field are stored as NULL; all
    // three fields still read as 0 when taken as numbers.
    t.fieldByName("F").setValue(QString());
    t.fieldByName("I").setValue(QStringLiteral("  "));
    t.fieldByName("T").setValue(QString());
    t.post();
    for (const char* f : {"F", "I", "T"}) {
        EXPECT_EQ(t.fieldByName(f).asFloat(), 0.0) << f;
        EXPECT_EQ(t.fieldByName(f).asInteger(), 0) << f;
    }
    EXPECT_TRUE(t.fieldByName("F").isNull());
    EXPECT_TRUE(t.fieldByName("I").isNull());

    const struct {
        QVariant input;
        QDateTime expected;
        const char* shown;
    } dates[] = {
        {QDate(2024, 3, 7), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("07/03/2024"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("7/3/2024"), QDateTime(QDate(2024, 3, 7), QTime(0, 0)), "07/03/2024"},
        {QStringLiteral("31/12/2023 23:59:58"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)),
         "31/12/2023 23:59:58"},
        {QStringLiteral("2024-03-07 10:11:12.000"), QDateTime(QDate(2024, 3, 7), QTime(10, 11, 12)),
         "07/03/2024 10:11:12"},
    };
    // One row is edited each time. Day-first text with or without leading zeros, text with a time
    // and the server's ISO form all parse; reading back shows day/month/year and adds the time
    // only when it is not midnight.
    for (const auto& d : dates) {
        t.edit();
        t.fieldByName("D").setValue(d.input);
        t.post();
        EXPECT_EQ(t.fieldByName("D").asDateTime(), d.expected) << d.shown;
        EXPECT_EQ(t.fieldByName("D").asString(), QString::fromUtf8(d.shown));
    }
}

// 0.1 + 0.2 is not exactly 0.3 as a double, yet it reads as "0.3", so the text is rounded rather
// than written to full precision; -0.0 reads "0" and a large whole value has no exponent.
TEST(NumberReading, FloatsReadAsPlainTextWithoutDrift) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {8850999320014.0, "8850999320014"}, // a barcode kept as a number
        {0.1 + 0.2, "0.3"},
        {2.5, "2.5"},
        {-0.0, "0"},
        {1234567.125, "1234567.125"},
        {-42, "-42"},
    };
    db::MemTable t;
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.open();
    t.append();
    for (const auto& c : cases) {
        t.fieldByName("F").setValue(c.value);
        EXPECT_EQ(t.fieldByName("F").asString(), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(NumberReading, IntegersOutsideTheirRangeFailAndChangeNothing) {
    // The same wording as the server's bigint overflow is used for every value that cannot be a
    // 64-bit integer.
    const QString bigint =
        QStringLiteral("Arithmetic overflow error converting expression to data type bigint.");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        QVariant value;
        std::optional<qint64> expected; // nullopt: out of range
    } cases[] = {
        {"1e19", 1e19, std::nullopt},
        {"-1e19", -1e19, std::nullopt},
        {"1e300", 1e300, std::nullopt},
        {"2^63 as a double", 9223372036854775807.0, std::nullopt},
        {"2^63 - 0.5 rounds up to 2^63", 9223372036854775807.5, std::nullopt},
        {"infinity", inf, std::nullopt},
        {"-infinity", -inf, std::nullopt},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"text 1e19", QStringLiteral("1e19"), std::nullopt},
        {"text 2^63", QStringLiteral("9223372036854775808"), std::nullopt},
        {"unsigned 2^63", QVariant::fromValue<quint64>(9223372036854775808ULL), std::nullopt},
        {"-2^63 as a double", -9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784LL},
        {"text 2^63 - 1, exactly", QStringLiteral(" 9223372036854775807 "),
         std::numeric_limits<qint64>::max()},
        {"unsigned 2^63 - 1", QVariant::fromValue<quint64>(9223372036854775807ULL),
         std::numeric_limits<qint64>::max()},
        {"1e18", 1e18, 1000000000000000000LL},
    };
    // As doubles, 9223372036854775807.0 and 9223372036854775807.5 both become exactly 2^63, one
    // past the largest integer, so they fail; -2^63 fits exactly, and 2^63 - 1024 is the largest
    // double below 2^63. Text is parsed without a double, so " 9223372036854775807 " with spaces
    // reads exactly.
    db::MemTable t;
    t.addField(QStringLiteral("I"), db::FieldType::Integer);
    t.addField(QStringLiteral("F"), db::FieldType::Float);
    t.open();
    t.append();
    t.fieldByName("I").setValue(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected) {
            EXPECT_EQ(dbErrorOf([&] { db::variantToInteger(c.value); }), bigint);
            EXPECT_EQ(dbErrorOf([&] { t.fieldByName("I").setValue(c.value); }), bigint);
            EXPECT_EQ(t.fieldByName("I").asInteger(), 7) << "the field keeps its value";
        } else {
            EXPECT_EQ(db::variantToInteger(c.value), *c.expected);
            t.fieldByName("I").setValue(c.value);
            EXPECT_EQ(t.fieldByName("I").asInteger(), *c.expected);
            t.fieldByName("I").setValue(7);
        }
    }

    // A float field holds what the server's float holds; reading it as an integer is checked.
    t.fieldByName("F").setValue(1e19);
    // 1e19 is a valid float but too large for an integer, so the failure comes on reading, not on
    // storing.
    EXPECT_EQ(dbErrorOf([&] { t.fieldByName("F").asInteger(); }), bigint);
    // Infinity and NaN are refused by a float field with the float overflow wording, and the field
    // keeps 1e19.
    for (double d : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(
            dbErrorOf([&] { t.fieldByName("F").setValue(d); }),
            QStringLiteral("Arithmetic overflow error converting expression to data type float."))
            << d;
        EXPECT_EQ(t.fieldByName("F").asFloat(), 1e19);
    }
}

// ---- rounding up to a pack ----------------------------------------------------------------

TEST_F(DbLayer, RoundUpToWholePacksIsExact) {
    // Rounds a quantity up to whole packs: the pack is rounded to 2 decimals, the quantity divided
    // by it, the quotient raised with CEILING and multiplied back. 13 by 12: 13 / 12 is about
    // 1.08, ceiling 2, result 24; 10 by 0.3 gives 34 packs and 10.2.
    auto q = query(QStringLiteral("select DecMul(CEILING(DecDiv(:Qty, DecRound(:UnitPicking, 2))), "
                                  "DecRound(:UnitPicking, 2)) RoundupQty"));
    const struct {
        qint64 qty;
        QVariant pack;
        double expected;
    } cases[] = {
        {13, 12, 24},        {7, 0.07, 7},
        {6, 2.5, 7.5},       {-13, 12, -12},
        {-5, 12, 0},         {12, 12, 12},
        {1, 12, 12},         {0, 12, 0},
        {3, 0.1, 3},         {10, 0.3, 10.2},
        {1, 0.07, 1.05},     {13, 12.004, 24},
        {13, 12.005, 24.02}, {7, QStringLiteral("0.07"), 7},
        {100, 0.01, 100},
    };
    // In decimal 7 / 0.07 is exactly 100, so the ceiling stays 100 and the result is 7. 12.004
    // rounds to a pack of 12 and gives 24, while 12.005 rounds to 12.01, so 13 needs two packs,
    // 24.02. Negatives go toward zero: -13 by 12 gives -12 and -5 gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.qty << " by " << str(c.pack.toString()));
        // Closed so each case opens the statement anew with its own values.
        q->close();
        q->paramByName(QStringLiteral("Qty")).setValue(QVariant::fromValue(c.qty));
        q->paramByName(QStringLiteral("UnitPicking")).setValue(c.pack);
        ASSERT_NO_DB_ERROR(q->open());
        EXPECT_EQ(q->fieldByName("RoundupQty").asFloat(), c.expected);
    }

    q->close();
    q->paramByName(QStringLiteral("UnitPicking")).setValue(0);
    // A pack of 0 fails with the server's divide-by-zero wording.
    EXPECT_EQ(dbErrorOf([&] { q->open(); }), QStringLiteral("Divide by zero error encountered."));
    q->paramByName(QStringLiteral("UnitPicking")).setValue(0.004); // rounds to a pack of 0
    EXPECT_EQ(dbErrorOf([&] { q->open(); }), QStringLiteral("Divide by zero error encountered."));
}

TEST_F(DbLayer, DecimalsBeyondThirtyEightDigitsOverflowAndTinyOnesRoundAway) {
    const QString overflow =
        QStringLiteral("Arithmetic overflow error converting expression to data type numeric.");
    const QString byZero = QStringLiteral("Divide by zero error encountered.");
    const struct {
        const char* expression;
        const QString* error; // nullptr: the value below
        double value;
    } cases[] = {
        {"DecMul(1e300, 2)", &overflow, 0},      {"DecMul(:Big, :Big)", &overflow, 0}, // 39 digits
        {"DecRound(1e38, 2)", &overflow, 0},     {"DecDiv(1e300, 3)", &overflow, 0},
        {"DecDiv(1, 1e-300)", &byZero, 0}, // 1e-300 has no digit within 38 decimals
        {"DecRound(:Big, 0)", nullptr, 1e19},    {"DecDiv(1e36, 0.1)", nullptr, 1e37},
        {"DecRound(1e-300, 2)", nullptr, 0},     {"DecMul(1e-30, 1e-30)", nullptr, 0},
        {"DecRound(2.5, 400)", nullptr, 2.5},    {"DecRound(-2.5, -400)", nullptr, 0},
        {"DecRound(1234.5, -2)", nullptr, 1200}, {"DecRound(-1250, -2)", nullptr, -1300},
    };
    // Results hold at most 38 digits: :Big is 10^19, twenty digits, so its square, 10^38, has 39
    // and overflows, as does rounding 1e38; 1e36 / 0.1 gives 10^37, 38 digits, which fits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        auto q = query(QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression)));
        // Only expressions naming :Big get the value, bound as text so all twenty digits arrive
        // exactly.
        if (q->params().find(QStringLiteral("Big"))) {
            q->paramByName(QStringLiteral("Big")).setValue(QStringLiteral("10000000000000000000"));
        }
        if (c.error) {
            EXPECT_EQ(dbErrorOf([&] { q->open(); }), *c.error);
        } else {
            ASSERT_NO_DB_ERROR(q->open());
            // A huge positive digit count leaves 2.5 as it is, a huge negative count gives 0, and
            // a negative count rounds to tens or hundreds with halves away from zero: 1234.5 gives
            // 1200, -1250 gives -1300.
            EXPECT_EQ(q->fieldByName("v").asFloat(), c.value);
        }
    }
    // Parsing text keeps the same limit; an exponent as low as -2147483648 underflows to zero
    // instead of failing, and a bare "1e" or non-ASCII digits give no value.
    EXPECT_EQ(dbErrorOf([] { db::Decimal::fromText(QStringLiteral("1e38")); }), overflow);
    const auto tiny = db::Decimal::fromText(QStringLiteral("-2e-2147483648"));
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(tiny->isZero());
    EXPECT_FALSE(db::Decimal::fromText(QStringLiteral("1e")));
    EXPECT_FALSE(db::Decimal::fromText(QStringLiteral("๑๒"))) << "ASCII digits only";
}

// ---- sibling databases, opening and error wording -----------------------------------------

TEST(ServerOpening, MissingDatabaseOrFolderFailsAndCreatesNothing) {
    // Neither a wrong name in any case nor an empty name opens, and the folder's files are
    // compared before and after to show that no database file is created.
    TempServer server({QStringLiteral("NVKDC")});
    const QStringList before = QDir(server.folder()).entryList(QDir::Files);
    for (const char* name : {"NOPE", "nope", ""}) {
        auto c = server.connect(QStringLiteral("Missing"), QString::fromUtf8(name));
        const QString error = dbErrorOf([&] { c->open(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open database"))) << str(error);
        EXPECT_FALSE(c->connected());
    }
    EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), before);

    const QString absent = QDir(server.folder()).filePath(QStringLiteral("absent"));
    db::Connection c(QStringLiteral("NoFolder"));
    c.params() << QStringLiteral("SERVER NAME=sqlite:") + absent
               << QStringLiteral("DATABASE NAME=NVKDC");
    const QString error = dbErrorOf([&] { c.open(); });
    // A missing server folder is reported as the server being unreachable, with the path in the
    // text, and the folder is not created.
    EXPECT_TRUE(error.startsWith(QStringLiteral("SQL Server does not exist or access denied.")))
        << str(error);
    EXPECT_TRUE(error.contains(absent)) << str(error);
    EXPECT_FALSE(QFileInfo::exists(absent));

    // Once the name is right the same connection opens.
    c.params() << QStringLiteral("SERVER NAME=") + server.serverName();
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
    // With journal mode DELETE the rows are written into the database file itself. The overwrite
    // starts 16 bytes after the first 4096 bytes, which stay intact with the file header, so the
    // file still opens and the failure comes on reading the table.
    server.exec("TORN",
                "PRAGMA journal_mode=DELETE; create table T(x TEXT); "
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
                "insert into T select hex(randomblob(500)) from n");
    QFile torn(server.fileOf(QStringLiteral("TORN")));
    ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
    torn.seek(4096 + 16);
    torn.write(QByteArray(4096 * 3, '\xff'));
    torn.close();

    auto notADatabase = server.connect(QStringLiteral("Damaged"), QStringLiteral("DAMAGED"));
    auto tornDatabase = server.connect(QStringLiteral("Torn"), QStringLiteral("TORN"));
    const struct {
        std::function<void()> use;
        const char* native;
    } cases[] = {
        {[&] { notADatabase->open(); }, "file is not a database"},
        {[&] {
             db::Query(QStringLiteral("Torn"), db::SqlSource("select count(*), max(x) from T"))
                 .open();
         },
         "database disk image is malformed"},
    };
    // Both damage cases keep SQLite's own text after the layer's wording, never mention the
    // network, and carry the Damaged kind.
    for (const auto& c : cases) {
        const QString error = dbErrorOf(c.use);
        EXPECT_TRUE(error.startsWith(QStringLiteral("The database file is damaged"))) << str(error);
        EXPECT_TRUE(error.contains(QLatin1String(c.native))) << str(error);
        EXPECT_FALSE(error.contains(QStringLiteral("network"))) << str(error);
        // Runs the same use again to catch the DbError itself and read its kind.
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
    const auto insertLarge = [](int id) {
        db::Query q(QStringLiteral("Main"),
                    db::SqlSource("insert into Blob(Id, B) values (:Id, hex(zeroblob(400000)))"));
        q.paramByName(QStringLiteral("Id")).setValue(id);
        q.execSQL();
    };
    // The current file-size limit is saved so the second case can put it back.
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
             // Capping the file at 20 pages makes the 800000-character insert fail with "database
             // or disk is full".
             db::Query(QStringLiteral("Main"), db::SqlSource("PRAGMA main.max_page_count = 20"))
                 .open();
         },
         [] {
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
             // The 64 KiB limit is far below the 800000 characters of one insert, so the write
             // crosses it.
             limited.rlim_cur = 64 * 1024;
             setrlimit(RLIMIT_FSIZE, &limited);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &unlimited);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "disk I/O error"},
    };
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
        // mend runs before any assertion, so a failed check cannot leave the page cap or the
        // file-size limit in place for later tests.
        c.mend();
        ASSERT_TRUE(e) << "the write did not fail";
        EXPECT_EQ(e->kind(), db::DbErrorKind::Storage) << str(e->message());
        EXPECT_TRUE(e->message().startsWith(
            QStringLiteral("The server's database files cannot be read or written")))
            << str(e->message());
        EXPECT_TRUE(e->message().contains(QLatin1String(c.native))) << str(e->message());
        EXPECT_FALSE(e->message().contains(QStringLiteral("network"), Qt::CaseInsensitive))
            << str(e->message());
        // The failed insert left no row, Main is still connected, and an insert under 100 + id
        // succeeds, so the rows end as 101 and 102.
        EXPECT_EQ(
            server.rows("NVKDC", "select count(*) from Blob where Id = " + QString::number(id)),
            Rows{"0"});
        EXPECT_TRUE(main->connected());
        EXPECT_NO_DB_ERROR(insertLarge(100 + id));
    }
    EXPECT_EQ(server.rows("NVKDC", "select Id from Blob order by Id"), (Rows{"101", "102"}));
}

TEST(ServerOpening, AFolderOfTwelveDatabasesIsReachedByThreePartNames) {
    QStringList names{QStringLiteral("NVKDC")};
    // NVKDC plus eleven siblings, SIB01 to SIB11, each given one row holding its own name.
    for (int i = 1; i <= 11; ++i) {
        names << QStringLiteral("SIB%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    TempServer server(names);
    for (const QString& name : names.mid(1)) {
        server.exec(
            name, QStringLiteral("create table T(x TEXT); insert into T values ('%1')").arg(name));
    }
    auto c = server.connect(QStringLiteral("Many"), QStringLiteral("NVKDC"));
    auto first = [](const QString& sql) {
        db::Query q(QStringLiteral("Many"), db::SqlSource(sql));
        q.open();
        return q.fields()[0]->asString();
    };
    // Two rounds read every sibling again after all have been reached once, each by a
    // database.dbo.table name from a connection on NVKDC.
    for (int round = 0; round < 2; ++round) {
        for (const QString& name : names.mid(1)) {
            QString value;
            EXPECT_NO_DB_ERROR(value = first(QStringLiteral("select x from %1.dbo.T").arg(name)));
            EXPECT_EQ(value, name);
        }
    }
    QString joined;
    // One statement can join tables from three different siblings.
    EXPECT_NO_DB_ERROR(
        joined = first(QStringLiteral("select a.x || b.x || c.x from SIB01.dbo.T a, SIB06.dbo.T b, "
                                      "SIB11.dbo.T c")));
    EXPECT_EQ(joined, QStringLiteral("SIB01SIB06SIB11"));

    // A name without a database fails clearly, never as a missing table.
    const QString missing = dbErrorOf([&] { first(QStringLiteral("select x from NoSuch.dbo.T")); });
    // The unknown name is reported upper-cased, as a missing database.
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

    // The business connection has read the configuration database and now holds an open write on
    // NVKDC; the configuration connection must still write within a second, so the save locks
    // NVKDC only.
    db::Unit save(*business);
    db::Query(QStringLiteral("Business"), db::SqlSource("insert into Doc values (1)")).execSQL();
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_DB_ERROR(
        db::Query(QStringLiteral("Config"), db::SqlSource("insert into Log values (1)")).execSQL());
    EXPECT_LT(clock.elapsed(), 1000) << "the configuration database was locked by the save";
    save.commit();

    db::Query sync(QStringLiteral("Business"), db::SqlSource("PRAGMA main.synchronous"));
    ASSERT_NO_DB_ERROR(sync.open());
    EXPECT_EQ(sync.fields()[0]->asInteger(), 2) << "FULL: a commit is on disk when it returns";
}

TEST_F(DbLayer, ConstraintErrorsAreWordedAsTheServerDoesAndKeepTheNativeText) {
    server_.exec("NVKDC", "create table Priced(Code VARCHAR(10) UNIQUE, Price FLOAT NOT NULL);"
                          "insert into Priced values ('A', 1)");
    const struct {
        const char* sql;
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
    // Each failure carries the server-style wording and SQLite's own text, the query's object name
    // as its statement name and a non-zero native code; the last check shows that no failed
    // statement changed the table.
    for (const auto& c : cases) {
        auto q = query(QString::fromUtf8(c.sql));
        q->setObjectName(QStringLiteral("qrySave"));
        try {
            q->execSQL();
            ADD_FAILURE() << c.sql << " did not fail";
        } catch (const db::DbError& e) {
            for (const char* f : c.fragments) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(f))) << str(e.message());
            }
            EXPECT_EQ(e.statementName(), QStringLiteral("qrySave"));
            EXPECT_NE(e.nativeCode(), 0);
        }
    }
    EXPECT_EQ(server_.rows("NVKDC", "select Code, Price from Priced"), (Rows{"A|1.0"}));
}

// ---- catalogue and client-side If -------------------------------------------------------------

TEST_F(DbLayer, UpgradeStatementAddsTheColumnOnce) {
    // The If runs on the client against the SysObjects and SysColumns catalogue: the first run
    // finds no VERSION column and alters the table, the second finds it and skips the alter, so no
    // duplicate-column error comes.
    server_.exec("NVKDC", "create table Menu(Id INTEGER PRIMARY KEY, Caption VARCHAR(50))");
    const QString upgrade = QStringLiteral(
        "If (Not Exists(Select Name From SysColumns Where Id = (Select Id From SysObjects Where "
        "Ltrim(Rtrim(Upper(Name))) = 'MENU') And Ltrim(Rtrim(Upper(Name)))='VERSION')) Begin "
        "Alter Table Menu Add Version Integer End");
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
    // Database names compare without regard to case, so 'QRV_Config_NVK' matches and is read back
    // as stored, in upper case; a name that is only a prefix matches nothing.
    auto q = open(QStringLiteral("Select * From SysDatabases Where Name = 'QRV_Config_NVK'"));
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->fieldByName("Name").asString(), QStringLiteral("QRV_CONFIG_NVK"));
    auto all = open(QStringLiteral("select Name from SysDatabases order by Name"));
    QStringList names;
    for (all->first(); !all->eof(); all->next()) {
        names << all->fieldByName("Name").asString();
    }
    // Only the three databases of the fixture's server are listed.
    EXPECT_EQ(names, (QStringList{"NVK", "NVKDC", "QRV_CONFIG_NVK"}));
    EXPECT_EQ(open(QStringLiteral("select Name from SysDatabases where Name = 'QRV_CONFIG'"))
                  ->recordCount(),
              0);
}

TEST_F(DbLayer, ServerFunctionsBehaveAsTheirNamesSay) {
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
    // Left counts characters, so the Thai text gives its first two, "สว"; Len drops trailing
    // spaces but counts leading ones; Ceiling of -1.2 is -1. DecRound rounds halves away from zero
    // in decimal, so 1.005 gives 1.01 and -2.345 gives -2.35.
    for (const auto& c : cases) {
        auto q = open(QStringLiteral("select %1 as v").arg(QString::fromUtf8(c.expression)));
        ASSERT_TRUE(q->isActive()) << c.expression;
        const db::Field& v = q->fieldByName("v");
        // A null expectation checks for NULL, a text one compares text, and any other is compared
        // as a float.
        if (c.expected.isNull()) {
            EXPECT_TRUE(v.isNull()) << c.expression;
        } else if (c.expected.typeId() == QMetaType::QString) {
            EXPECT_EQ(v.asString(), c.expected.toString()) << c.expression;
        } else {
            EXPECT_EQ(v.asFloat(), c.expected.toDouble()) << c.expression;
        }
    }
    auto now = open(QStringLiteral("select GetDate() as Now"));
    const QDateTime read = now->fieldByName("Now").asDateTime();
    // GetDate is compared with the local clock, allowing five seconds either way.
    EXPECT_LE(std::abs(read.secsTo(QDateTime::currentDateTime())), 5)
        << str(now->fieldByName("Now").asString());
}

// ---- document numbers ---------------------------------------------------------------------

constexpr const char* kDrawEnv = "ORDERTOOL_DRAW_NUMBERS";

// The Code column ignores case in comparisons, and (Code, DocYear) keeps one counter row for each
// code and year.
void createDocumentNo(const TempServer& server) {
    server.exec("NVKDC", "create table DocumentNo(Code VARCHAR(20) COLLATE NOCASE, DocYear "
                         "INTEGER, Description VARCHAR(100), Prefix VARCHAR(10), LastNo INTEGER, "
                         "DocumentLength INTEGER, AutoRun VARCHAR(1), PRIMARY KEY (Code, "
                         "DocYear))");
}

// One NewDocumentNo call on the named connection; the number, or the error's message.
QString drawNumber(const QString& connection, const QString& code, int year) {
    // NewDocumentNo takes the code and year as inputs and returns the number through the output
    // parameter @NewNo.
    db::StoredProc proc(connection, QStringLiteral("NewDocumentNo"));
    proc.addParam(QStringLiteral("@DocCode"), db::FieldType::Text, db::ParamDirection::Input)
        .setValue(code);
    proc.addParam(QStringLiteral("@DocYear"), db::FieldType::Integer, db::ParamDirection::Input)
        .setValue(year);
    proc.addParam(QStringLiteral("@NewNo"), db::FieldType::Text, db::ParamDirection::Output);
    try {
        // Errors come back as text starting with "error: ", which the drawer processes use to
        // choose stderr and their exit code.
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
    // Evaluated during static initialisation, before main and any test; unset in a normal run, so
    // it returns false there.
    const QString setting = qEnvironmentVariable(kDrawEnv);
    if (setting.isEmpty()) {
        return false;
    }
    const qsizetype colon = setting.indexOf(QLatin1Char(':'));
    const int count = setting.left(colon).toInt();
    const QString folder = setting.mid(colon + 1);
    // Waits in 1 ms steps; after more than 30000 of them it exits with code 2.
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
        // Stops at the first failed draw, leaving status 1 as the exit code.
        for (int i = 0; i < count && status == 0; ++i) {
            const QString number = drawNumber(QStringLiteral("Drawer"), QStringLiteral("SO"), 2024);
            std::fprintf(number.startsWith(QLatin1String("error")) ? stderr : stdout, "%s\n",
                         number.toUtf8().constData());
            status = number.startsWith(QLatin1String("error")) ? 1 : 0;
            QThread::msleep(1); // lets the others in between, so the draws interleave
        }
        c.close();
    }
    // std::_Exit runs no destructors or atexit handlers, so output is flushed by hand before it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}();

// With length 10, "SO" and "24" leave six digits, so 7 becomes "000007"; a year gives only its
// last two digits, an empty prefix leaves room for more digits, and a number wider than its room
// is not cut.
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

// Drawing 2025 for "so" copies the latest row of code SO, 2024, not the 2023 one, so prefix SO and
// length 10 are used and counting starts at 1.
TEST_F(DbLayer, NewYearStartsFromTheCodesLatestRow) {
    createDocumentNo(server_);
    server_.exec("NVKDC", "insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 41, 10, 'Y');"
                          "insert into DocumentNo values ('SO', 2023, 'Old', 'SX', 999, 8, 'N')");
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000042"));
    EXPECT_EQ(drawNumber("Main", "so", 2025), QStringLiteral("SO25000001"));
    EXPECT_EQ(drawNumber("Main", "SO", 2025), QStringLiteral("SO25000002"));
    EXPECT_EQ(server_.rows("NVKDC", "select * from DocumentNo where DocYear = 2025"),
              (Rows{"SO|2025|Sales|SO|2|10|Y"}));
    EXPECT_TRUE(drawNumber("Main", "XX", 2025).contains(QStringLiteral("no numbering row")));

    // Inside a caller's transaction the number is only taken once it commits.
    {
        // Leaving the block without commit rolls back the draw of 43, so the same number is handed
        // out again after it.
        db::Unit t(*main_);
        EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
    }
    EXPECT_FALSE(main_->inTransaction());
    EXPECT_EQ(drawNumber("Main", "SO", 2024), QStringLiteral("SO24000043"));
}

// 200 draws, 50 from each of four processes at once: the set's size shows no duplicate, equality
// with SO24000001 to SO24000200 shows no gap, and LastNo ends at 200.
TEST(DocumentNumbers, FourProcessesNeverDrawTheSameNumber) {
    TempServer server;
    createDocumentNo(server);
    server.exec("NVKDC", "insert into DocumentNo values ('SO', 2024, 'Sales', 'SO', 0, 10, 'Y')");
    constexpr int kProcesses = 4;
    constexpr int kEach = 50;
    // The children are this same test executable, found through Linux's /proc/self/exe link.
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
    // GO is created only after all four children have started, so they begin drawing together.
    QFile go(QDir(server.folder()).filePath(QStringLiteral("GO")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    std::set<QString> numbers;
    int drawn = 0;
    for (auto& p : drawers) {
        // Each child must end within two minutes, with exit code 0 and exactly 50 lines.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(p->readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), kEach);
        drawn += int(lines.size());
        numbers.insert(lines.begin(), lines.end());
    }
    EXPECT_EQ(drawn, kProcesses * kEach);
    EXPECT_EQ(numbers.size(), size_t(kProcesses * kEach));
    std::set<QString> expected;
    for (int n = 1; n <= kProcesses * kEach; ++n) {
        expected.insert(db::SqliteProcedures::formatDocumentNo("SO", 2024, n, 10));
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(server.scalar("NVKDC", "select LastNo from DocumentNo").toInt(), kProcesses * kEach);
}

// ---- connections --------------------------------------------------------------------------

TEST(Connections, OpenOnFirstUseThroughTheHooks) {
    TempServer server;
    int before = 0;
    int after = 0;
    db::Connection c(QStringLiteral("HookedConn"));
    // beforeConnect runs before each connect attempt and fills in the server and database;
    // afterConnect runs once connected, and its throw on the first attempt must fail that use.
    c.beforeConnect = [&](db::Connection& self) {
        ++before;
        self.params() << QStringLiteral("SERVER NAME=") + server.serverName()
                      << QStringLiteral("DATABASE NAME=NVKDC");
    };
    c.afterConnect = [&](db::Connection& self) {
        ++after;
        EXPECT_TRUE(self.connected());
        if (after == 1) {
            throw db::DbError(QStringLiteral("login refused"));
        }
    };
    // Connections are looked up by name without regard to case: find returns a pointer, while
    // byName throws a DbError for an unknown name.
    EXPECT_EQ(db::Connection::find(QStringLiteral("hookedCONN")), &c);
    EXPECT_EQ(&db::Connection::byName(QStringLiteral("HOOKEDCONN")), &c);
    EXPECT_FALSE(dbErrorOf([] { db::Connection::byName(QStringLiteral("NoSuch")); }).isEmpty());

    db::Query q(QStringLiteral("hookedconn"), db::SqlSource("select 1 as One"));
    EXPECT_FALSE(c.connected());
    // A failing after-connect step leaves the connection closed; the next use tries again.
    EXPECT_EQ(dbErrorOf([&] { q.open(); }), QStringLiteral("login refused"));
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(q.isActive());

    // The second open connects again, so both hooks have now run twice.
    ASSERT_NO_DB_ERROR(q.open());
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(q.fieldByName("One").asInteger(), 1);
    q.close();
    db::Query other(QStringLiteral("HOOKEDCONN"), db::SqlSource("select 2 as Two"));
    ASSERT_NO_DB_ERROR(q.open());
    ASSERT_NO_DB_ERROR(other.open());
    // Closing and reopening a query, and opening a second one, reuse the open connection: no
    // further connect happens, so both counters stay at 2.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    // Parameter names are looked up without regard to case.
    EXPECT_EQ(c.paramValue(QStringLiteral("database name")), QStringLiteral("NVKDC"));
}

// An embedded server whose sessions the test can end as a server does: once told, a session
// runs that many more statements, then fails and every call after fails too, as a dead one.
class EndingBackend : public db::Backend {
public:
    // Shared by every session of this backend; a test sets it just before the statements it wants
    // to cut off.
    static inline int statementsLeft = -1; // -1: the session lives on

    db::BackendKind kind() const override { return db::BackendKind::Sqlite; }
    // Claims server names beginning "ending:", so a connection picks this backend through its
    // SERVER NAME.
    bool handles(const QString& serverName) const override {
        return serverName.startsWith(QLatin1String("ending:"));
    }
    std::unique_ptr<db::Session> open(const db::ConnectionSettings& settings) override {
        db::ConnectionSettings embedded = settings;
        // mid(7) strips the seven characters of "ending:", so "ending:<folder>" becomes
        // "sqlite:<folder>", and the backend for that name opens the real session this one wraps.
        embedded.serverName = QStringLiteral("sqlite:") + settings.serverName.mid(7);
        return std::make_unique<Ending>(db::Backend::forServer(embedded.serverName).open(embedded));
    }

private:
    class Ending : public db::Session {
    public:
        explicit Ending(std::unique_ptr<db::Session> inner) : inner_(std::move(inner)) {}
        // kind, databaseName and inTransaction pass through without counting; every call that
        // reaches the server goes through alive first.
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
        void alive(const QString& name) {
            // Counts down: with statementsLeft at 2 the first two calls pass, taking it to 0, and
            // the third fails. ended_ then makes every later call fail as a dead session does,
            // while the count goes back to -1 so new sessions live.
            if (ended_ || (statementsLeft >= 0 && statementsLeft-- == 0)) {
                ended_ = true;
                statementsLeft = -1;
                // Worded and typed as a lost connection, carrying the failing statement's name.
                raise(db::DbError(QStringLiteral("Possible network error. (server closed the "
                                                 "connection)"),
                                  name, 0, db::DbErrorKind::Connection));
            }
        }
        std::unique_ptr<db::Session> inner_;
        bool ended_ = false;
    };
};

// A cached save whose session ends half-way: the clerk sees one network error, nothing of the
// save is stored and every change stays pending; the retry opens a new session through the
// connect hooks and sends each change once. The same between two saves.
TEST(Connections, AnEndedSessionIsReplacedAndTheRetrySendsEachChangeOnce) {
    // A function-local static registers the backend once per process, even when the test runs
    // repeatedly.
    static const bool registered = [] {
        db::Backend::registerBackend(std::make_unique<EndingBackend>());
        return true;
    }();
    ASSERT_TRUE(registered);
    TempServer server({QStringLiteral("NVKDC")});
    server.exec("NVKDC", "create table Item(Id INTEGER PRIMARY KEY, Price INTEGER, Sends INTEGER "
                         "NOT NULL DEFAULT 0); insert into Item(Id, Price) values (1, 1), (2, 2)");
    db::Connection c(QStringLiteral("Ending"));
    c.params() << QStringLiteral("SERVER NAME=ending:") + server.folder()
               << QStringLiteral("DATABASE NAME=NVKDC");
    int connects = 0;
    c.afterConnect = [&](db::Connection&) { ++connects; };
    db::UpdateSql update;
    update.modifySql = "update Item set Price = :Price, Sends = Sends + 1 where Id = :OLD_Id";
    db::Query q(QStringLiteral("Ending"), db::SqlSource("select Id, Price from Item order by Id"));
    q.setCachedUpdates(true);
    q.setUpdateObject(&update);
    ASSERT_NO_DB_ERROR(q.open());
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
        int statementsLeft; // BEGIN, one update per row, COMMIT
        int price;
        Rows after;
    } cases[] = {
        {"between two saves", 0, 10, {"1|10|1", "2|10|1"}},
        {"after the first row sent", 2, 20, {"1|20|2", "2|20|2"}},
        {"at the commit", 3, 30, {"1|30|3", "2|30|3"}},
    };
    // With 0 the save's BEGIN fails; with 2 BEGIN and the first update pass and the second fails;
    // with 3 both updates pass and COMMIT fails. Each time nothing is stored, every change stays
    // pending, the connection is closed, and the retry connects once more and adds exactly 1 to
    // each row's Sends.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.when);
        const int connectsBefore = connects;
        const Rows before = server.rows("NVKDC", stored);
        change(k.price);
        // Set only now, so the count covers the save alone.
        EndingBackend::statementsLeft = k.statementsLeft;
        const QString error = dbErrorOf([&] { q.applyUpdates(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Possible network error. (server closed")))
            << str(error);
        EXPECT_EQ(server.rows("NVKDC", stored), before);
        EXPECT_TRUE(q.updatesPending());
        EXPECT_FALSE(c.inTransaction());
        EXPECT_FALSE(c.connected());
        EXPECT_NO_DB_ERROR(q.applyUpdates());
        EXPECT_EQ(server.rows("NVKDC", stored), k.after);
        EXPECT_EQ(connects, connectsBefore + 1);
    }
}

TEST(Connections, MaxQueryTimeStopsARunawayStatement) {
    TempServer server;
    // MAX QUERY TIME=1 limits each statement; a recursive count to 500 million outlasts it.
    auto c = server.connect(QStringLiteral("Timed"), "NVKDC", {QStringLiteral("MAX QUERY TIME=1")});
    db::Query q(QStringLiteral("Timed"),
                db::SqlSource("with recursive n(x) as (select 1 union all select x + 1 from n "
                              "where x < 500000000) select count(*) as c from n"));
    const QString error = dbErrorOf([&] { q.open(); });
    EXPECT_TRUE(error.contains(QStringLiteral("timed out"))) << str(error);
    // The connection stays usable.
    db::Query quick(QStringLiteral("Timed"), db::SqlSource("select 1 as One"));
    EXPECT_NO_DB_ERROR(quick.open());
}

} // namespace

TEST(MemTableRows, ManyInsertsAtOnePlaceKeepOrderAndDistinctBookmarks) {
    db::MemTable t;
    t.addField(QStringLiteral("N"), db::FieldType::Integer);
    t.open();
    // Rows 1 and 1000 first; each insert then goes before the current last row, 1000, so the
    // values 2 to 121 land in ascending order and the rows read 1, 2, ..., 121, 1000.
    for (int n : {1, 1000}) {
        t.append();
        t.fieldByName(QStringLiteral("N")).setValue(n);
        t.post();
    }
    // Each new row goes in just before the last one, halving the same gap every time.
    for (int i = 0; i < 120; ++i) {
        t.setRecNo(t.recordCount());
        t.insert();
        t.fieldByName(QStringLiteral("N")).setValue(2 + i);
        t.post();
    }
    // std::sort and adjacent_find need Bookmark to order and compare; after sorting, equal
    // bookmarks would sit next to each other.
    std::vector<db::Dataset::Bookmark> marks;
    qint64 previous = 0;
    for (t.first(); !t.eof(); t.next()) {
        marks.push_back(t.bookmark());
        const qint64 n = t.fieldByName(QStringLiteral("N")).asInteger();
        EXPECT_GT(n, previous) << "row order kept";
        previous = n;
    }
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(std::adjacent_find(marks.begin(), marks.end()), marks.end()) << "bookmarks distinct";
}

// The index must follow every way a row's text changes, and bookmarks found by bisection
// must stay right when inserts renumber the rows or a sort reorders them.
TEST(MemTableIndex, FollowsEditsDeletesInsertsSortsAndReopening) {
    db::MemTable t;
    t.addField(QStringLiteral("Code"), db::FieldType::Text, 10);
    t.addField(QStringLiteral("N"), db::FieldType::Integer);
    // The index field is set before open, and findIndexed moves the cursor to the row it finds.
    t.setIndexField(QStringLiteral("Code"));
    t.open();
    auto add = [&t](const QString& code, int n) {
        t.append();
        t[QStringLiteral("Code")].setValue(code);
        t[QStringLiteral("N")].setValue(n);
        t.post();
    };
    auto found = [&t](const QString& code) {
        return t.findIndexed(code) ? int(t[QStringLiteral("N")].asInteger()) : 0;
    };
    add(QStringLiteral("A"), 1);
    add(QStringLiteral("B"), 2);
    add(QStringLiteral("A"), 3);
    EXPECT_EQ(found(QStringLiteral("A")), 1) << "the first in row order";
    EXPECT_EQ(found(QStringLiteral("a")), 0) << "exact";
    EXPECT_EQ(found(QString()), 0) << "empty texts are not indexed";

    t.setRecNo(1);
    t.edit();
    t[QStringLiteral("Code")].setValue(QStringLiteral("C"));
    // findIndexed sees row 1's edit to C, so A now finds row 3 and C finds row 1.
    EXPECT_EQ(found(QStringLiteral("A")), 3) << "a pending edit counts once posted";
    EXPECT_EQ(found(QStringLiteral("C")), 1);
    t.edit();
    t[QStringLiteral("Code")].setValue(QStringLiteral("X"));
    t.cancel();
    EXPECT_EQ(found(QStringLiteral("X")), 0) << "a cancelled edit leaves the index alone";

    t.setRecNo(2);
    t.deleteRecord();
    EXPECT_EQ(found(QStringLiteral("B")), 0);
    // Inserts at one place until the rows are numbered afresh.
    for (int i = 0; i < 80; ++i) {
        // Each insert at row 2 goes before the previous one, so after the loop the rows are C, I79
        // down to I0, then A: 82 rows.
        t.setRecNo(2);
        t.insert();
        t[QStringLiteral("Code")].setValue(QStringLiteral("I%1").arg(i));
        t[QStringLiteral("N")].setValue(100 + i);
        t.post();
    }
    EXPECT_EQ(found(QStringLiteral("I0")), 100);
    EXPECT_EQ(found(QStringLiteral("I79")), 179);
    EXPECT_EQ(found(QStringLiteral("A")), 3);
    // Finding A left the cursor on it, and it is the last row.
    EXPECT_EQ(t.recNo(), t.recordCount());

    // Sorted on N descending: 179 down to 100, then 3 and 1, so C is last.
    t.sortOn(QStringLiteral("N"), true);
    EXPECT_EQ(found(QStringLiteral("C")), 1);
    EXPECT_EQ(t.recNo(), t.recordCount()) << "the smallest number sorts last";
    EXPECT_EQ(found(QStringLiteral("I40")), 140);

    t.close();
    t.open();
    // Reopening clears the index along with the rows.
    EXPECT_EQ(found(QStringLiteral("C")), 0) << "reopened empty";
    add(QStringLiteral("C"), 7);
    EXPECT_EQ(found(QStringLiteral("C")), 7);
}

// A statement chooses its text by the backend's kind; one that no text of runs on a backend
// fails there before anything reaches the server.
TEST(SqlSourceVariants, TextForEachBackendOrALoudFailure) {
    db::SqlSource s("select a + b");
    // variant returns the source, so notOn chains on it; notOn Pgsql makes that backend's text a
    // DbError until a Pgsql variant is given.
    s.variant(db::BackendKind::Sqlite, QStringLiteral("select a || b"))
        .notOn(db::BackendKind::Pgsql);
    EXPECT_EQ(s.textFor(db::BackendKind::Sqlite), QStringLiteral("select a || b"));
    EXPECT_THROW(s.textFor(db::BackendKind::Pgsql), db::DbError);
    s.variant(db::BackendKind::Pgsql, QStringLiteral("select concat(a, b)"));
    EXPECT_EQ(s.textFor(db::BackendKind::Pgsql), QStringLiteral("select concat(a, b)"));
    // SQL Server runs the text as written, whatever the others need.
    EXPECT_EQ(s.textFor(db::BackendKind::Mssql), QStringLiteral("select a + b"));
    // Giving the Mssql kind a variant or notOn is a programming error, a std::logic_error rather
    // than a DbError.
    EXPECT_THROW(s.variant(db::BackendKind::Mssql, QStringLiteral("select 1")), std::logic_error);
    EXPECT_THROW(s.notOn(db::BackendKind::Mssql), std::logic_error);
}

// A backend without streaming of its own: the session's default cursor hands out the rows
// of execute() in slices, in order, and reads as at its end once they are all out.
TEST(DefaultCursor, HandsOutTheMaterialisedResultInSlices) {
    // A session that only has execute, which builds ten rows and counts its runs; every other call
    // does nothing.
    class Materialising : public db::Session {
    public:
        db::BackendKind kind() const override { return db::BackendKind::Mssql; }
        QString databaseName() const override { return QStringLiteral("X"); }
        db::ResultSet execute(const QString&, const db::SqlText&, const db::Params&) override {
            ++runs;
            db::ResultSet r;
            r.columns = {{QStringLiteral("N"), db::FieldType::Integer, 0}};
            for (qint64 i = 1; i <= 10; ++i) {
                r.rows.push_back({QVariant::fromValue(i)});
            }
            r.rowsAffected = 10;
            return r;
        }
        void callProcedure(const QString&, db::Params&) override {}
        void begin() override {}
        void commit() override {}
        void rollback() override {}
        bool inTransaction() const override { return false; }
        void savepoint(const QString&) override {}
        void releaseSavepoint(const QString&) override {}
        void rollbackToSavepoint(const QString&) override {}
        int runs = 0;
    } session;
    auto cursor =
        session.openCursor(QStringLiteral("s"), db::SqlText(QStringLiteral("select N")), {});
    // execute already ran once at opening, so the whole result is made then and fetch only hands
    // out parts of it.
    EXPECT_EQ(session.runs, 1);
    ASSERT_EQ(cursor->columns().size(), 1u);
    EXPECT_EQ(cursor->columns()[0].type, db::FieldType::Integer);
    std::vector<qint64> seen;
    std::vector<size_t> slices;
    while (!cursor->atEnd()) {
        const auto part = cursor->fetch(4);
        slices.push_back(part.size());
        for (const auto& row : part) {
            seen.push_back(row[0].toLongLong());
        }
    }
    // Ten rows in slices of 4 come out as 4, 4 and 2, in order; after the last, fetch returns
    // nothing for any count, 0 included.
    EXPECT_EQ(slices, (std::vector<size_t>{4, 4, 2}));
    EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(cursor->fetch(4).empty());
    EXPECT_TRUE(cursor->fetch(0).empty());
}
