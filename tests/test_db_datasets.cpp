// Datasets: queries with cached updates, memory tables and their index, and the default
// cursor of a backend without streaming.

#include "platform/db/MemTable.h"
#include "support/DbLayer.h"
#include "support/StubSession.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <vector>

namespace {

using testing_support::Bindings;
using testing_support::dbErrorMessageOf;
using testing_support::DbLayer;
using testing_support::Rows;
using testing_support::str;
using testing_support::TempServer;

// ---- cached updates -----------------------------------------------------------------------

// Items 1..3 read by a cached query. Every update counts its sends in Sends, so a row
// sent twice or not at all shows.
class CachedUpdates : public DbLayer {
protected:
    void SetUp() override {
        DbLayer::SetUp();
        // Sends starts at 0 for the three loaded rows, so a row that no statement reached still
        // reads 0 after an apply.
        server_.exec("NVKDC", "create table Item(Id INTEGER PRIMARY KEY, Name VARCHAR(20), "
                              "Price FLOAT NOT NULL, Sends INTEGER NOT NULL DEFAULT 0);"
                              "insert into Item(Id, Name, Price) values (1, 'a', 1), (2, 'b', 2), "
                              "(3, 'c', 3)");
        // Id is set as well as the other columns, so an edited key is sent too; the row is found
        // by :OLD_Id, the key as loaded, which still matches after the key was edited in the
        // query.
        update_.modifySql = "update Item set Id = :Id, Name = :Name, Price = :Price, "
                            "Sends = Sends + 1 where Id = :OLD_Id";
        // Inserted rows are written with Sends already at 1, so a row inserted once reads the same
        // as a row updated once.
        update_.insertSql = "insert into Item(Id, Name, Price, Sends) values (:Id, :Name, "
                            ":Price, 1)";
        update_.deleteSql = "delete from Item where Id = :OLD_Id";
        items_ = cachedItems();
    }

    // Opens a fresh cached query bound to update_. Tests that rewrite update_ or reload the table
    // call it again, so the new query sees the current rows and statements. Ordering by Id makes
    // the row positions follow the keys 1, 2, 3.
    std::unique_ptr<db::Query> cachedItems() {
        auto q = query(QStringLiteral("select Id, Name, Price from Item order by Id"));
        q->setObjectName(QStringLiteral("qryItem"));
        q->setCachedUpdates(true);
        q->setUpdateObject(&update_);
        EXPECT_NO_DB_ERROR(q->open());
        return q;
    }

    // Reads through server_ rather than through the query, so it shows what the database holds, as
    // "Id|Name|Price|Sends" strings; Price is FLOAT, so 12 reads as 12.0.
    Rows stored() const {
        return server_.rows("NVKDC", "select Id, Name, Price, Sends from Item order by Id");
    }

    // The caller must first put the query into insert or append state; all three columns are set
    // and the row is posted.
    void setRow(db::Query& q, int id, const QString& name, const QVariant& price) {
        q.fieldByName("Id").setValue(id);
        q.fieldByName("Name").setValue(name);
        q.fieldByName("Price").setValue(price);
        q.post();
    }

    // An ASSERT failing in this helper returns only from the helper, not from the calling test, so
    // the caller keeps running with the row not edited.
    void editPrice(db::Query& q, int id, const QVariant& price) {
        ASSERT_TRUE(q.locate("Id", id)) << id;
        q.edit();
        q.fieldByName("Price").setValue(price);
        q.post();
    }

    // One letter a row: Unmodified, Modified, Inserted.
    std::string statuses(const db::Query& q) const {
        // Deleted rows are not counted by recordCount, so they have no letter: after deleting the
        // second of three rows and appending one, three letters remain.
        std::string out;
        for (int r = 0; r < q.recordCount(); ++r) {
            // The status value indexes the three letters, so this only reads right while the
            // statuses keep the order Unmodified, Modified, Inserted.
            out += "UMI"[int(q.statusAt(r))];
        }
        return out;
    }

    // Declared before items_, so items_ is destroyed first and the query never outlives the update
    // object it points to.
    db::UpdateSql update_;
    std::unique_ptr<db::Query> items_;
};

// The rows as SetUp inserts them, all with Sends 0; a test comparing against it shows nothing
// reached the database.
const Rows kUntouched = {"1|a|1.0|0", "2|b|2.0|0", "3|c|3.0|0"};

TEST_F(CachedUpdates, SendsInRowOrderWithTheLoadedValues) {
    db::Query& q = *items_;
    // Each step only succeeds after the one before it: the key 1 is freed by the update
    // of the first row, the key 2 by the delete of the second.
    ASSERT_TRUE(q.locate("Id", 1));
    // The key 1 is kept as :OLD_Id while the row now carries 10.
    q.edit();
    q.fieldByName("Id").setValue(10);
    q.fieldByName("Name").setValue(QStringLiteral("a moved"));
    q.post();
    ASSERT_TRUE(q.locate("Id", 2));
    q.insert(); // lands between the first and second rows
    setRow(q, 1, QStringLiteral("new 1"), 11.5);
    ASSERT_TRUE(q.locate("Id", 2));
    // The original second row is found again, since the inserted row holds key 1.
    q.deleteRecord();
    // Appending puts the new key-2 row after the deleted one, so its insert is sent after that
    // delete.
    q.append();
    setRow(q, 2, QStringLiteral("new 2"), 12);
    editPrice(q, 3, 33);
    EXPECT_TRUE(q.updatesPending());

    // Sent in row order: update 1 to 10, insert 1, delete 2, update 3, insert 2. Every surviving
    // row reads Sends 1, so each was sent exactly once.
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    EXPECT_FALSE(q.updatesPending());
    EXPECT_EQ(stored(),
              (Rows{"1|new 1|11.5|1", "2|new 2|12.0|1", "3|c|33.0|1", "10|a moved|1.0|1"}));

    // What was sent now reads as loaded: a second round is keyed by the new values.
    editPrice(q, 10, 100);
    // Sends reaching 2 shows the second apply sent only the row edited since, keyed by 10 rather
    // than 1.
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    EXPECT_EQ(server_.scalar("NVKDC", "select Price || '/' || Sends from Item where Id = 10"),
              QStringLiteral("100.0/2"));
}

TEST_F(CachedUpdates, RowInsertedWhereOneWasDeletedGoesAfterTheDelete) {
    db::Query& q = *items_;
    ASSERT_TRUE(q.locate("Id", 2));
    q.deleteRecord(); // the third row is current now
    q.insert();       // in the place of the deleted one
    setRow(q, 2, QStringLiteral("again"), 22);
    // The delete of key 2 goes first and frees the key for the insert; rows 1 and 3 keep Sends 0,
    // so unchanged rows are not sent.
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

    // Update 1 and delete 2 are sent before update 3 fails; the apply undoes them all, so the
    // table stays as loaded.
    const QString error = dbErrorMessageOf([&] { q.applyUpdates(); });
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot insert the value NULL into column 'Price'")))
        << str(error);
    EXPECT_EQ(stored(), kUntouched);
    EXPECT_TRUE(q.updatesPending());
    // Rows 1 and 3 stay Modified and row 4 Inserted; the delete of row 2 stays pending without a
    // letter.
    EXPECT_EQ(statuses(q), "MMI");
    // The apply ran in a transaction of its own and ended it when the send failed.
    EXPECT_FALSE(main_->inTransaction());

    editPrice(q, 3, 30);
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    // After the retry every surviving row reads Sends 1, so the changes undone by the failed apply
    // were sent once more and no more.
    EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|30.0|1", "4|d|4.0|1"}));
    EXPECT_FALSE(q.updatesPending());
    ASSERT_NO_DB_ERROR(q.applyUpdates()); // nothing left to send
    EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|30.0|1", "4|d|4.0|1"}));
}

TEST_F(CachedUpdates, CallersRollbackRestoresThePendingChanges) {
    enum class End { Rollback, ScopeExit, Close };
    // Three ways a caller's transaction can end without a commit: an explicit rollback, the Unit
    // leaving its scope, and the connection being closed.
    for (End end : {End::Rollback, End::ScopeExit, End::Close}) {
        SCOPED_TRACE(int(end));
        // Reset for each pass, since the previous pass ended with a successful apply.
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
            // Inside the caller's transaction the apply marks everything as loaded, though nothing
            // is committed yet.
            ASSERT_NO_DB_ERROR(q->applyUpdates());
            EXPECT_FALSE(q->updatesPending());
            if (end == End::Rollback) {
                t.rollback();
            } else if (end == End::Close) {
                main_->close();
            }
        }
        // Once the transaction ends without a commit, the query takes back the changes it had
        // sent: row 1 Modified, row 3 Unmodified, row 4 Inserted, and the delete of row 2 pending
        // again.
        EXPECT_EQ(stored(), kUntouched);
        EXPECT_TRUE(q->updatesPending());
        EXPECT_EQ(statuses(*q), "MUI");
        ASSERT_NO_DB_ERROR(q->applyUpdates());
        // Row 3 keeps Sends 0, so the restored state sends only what was really changed.
        EXPECT_EQ(stored(), (Rows{"1|a|10.0|1", "3|c|3.0|0", "4|d|4.0|1"}));
    }
}

TEST_F(CachedUpdates, CommittedTransactionKeepsTheChangesSent) {
    editPrice(*items_, 2, 20);
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(items_->applyUpdates());
        // Only the commit makes the sent state final; after it nothing becomes pending again.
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
    // Declared before lines, so it outlives the query that points to it.
    db::UpdateSql lineUpdate;
    lineUpdate.modifySql = "update Line set Qty = :Qty where Id = :OLD_Id";
    auto lines = query(QStringLiteral("select Id, Qty from Line"));
    lines->setCachedUpdates(true);
    lines->setUpdateObject(&lineUpdate);
    ASSERT_NO_DB_ERROR(lines->open());

    editPrice(*items_, 1, 10);
    // Edits the current row, which right after opening is the only row of Line.
    lines->edit();
    // A null Qty breaks NOT NULL, so the second apply fails.
    lines->fieldByName("Qty").clear();
    lines->post();
    {
        db::Unit t(*main_);
        ASSERT_NO_DB_ERROR(items_->applyUpdates());
        EXPECT_FALSE(dbErrorMessageOf([&] { lines->applyUpdates(); }).isEmpty());
        // A failing apply inside a caller's transaction leaves that transaction open; leaving the
        // scope is what rolls it back.
        EXPECT_TRUE(t.active());
    }
    EXPECT_EQ(stored(), kUntouched);
    // items_ sent its update successfully, yet it is pending again because the transaction it went
    // out in was rolled back.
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
        // The first apply inside the transaction sends 4, 5 and the edit of 1; what it sent now
        // reads as loaded.
        ASSERT_NO_DB_ERROR(q.applyUpdates());
        // Rows sent a moment ago are edited and deleted, and sent again.
        editPrice(q, 4, 40);
        editPrice(q, 1, 100);
        ASSERT_TRUE(q.locate("Id", 5));
        q.deleteRecord();
        // The second apply sends the new edits of 1 and 4 as updates and the delete of 5.
        ASSERT_NO_DB_ERROR(q.applyUpdates());
    }
    EXPECT_EQ(stored(), kUntouched);
    // The statuses return to those before the first apply, while the values edited since are kept.
    // Row 5, inserted and then deleted, is gone entirely, so nothing is sent for it.
    EXPECT_EQ(statuses(q), "MUUI");
    ASSERT_NO_DB_ERROR(q.applyUpdates());
    // Sends 1 on rows 1 and 4 shows that the rolled-back sends left no trace, and the retry sent
    // each row once with its latest values.
    EXPECT_EQ(stored(), (Rows{"1|a|100.0|1", "2|b|2.0|0", "3|c|3.0|0", "4|d|40.0|1"}));
}

TEST_F(CachedUpdates, RowChangedOrRemovedElsewhereFailsTheApply) {
    // The update also checks the name read, so a row renamed elsewhere is not overwritten.
    update_.modifySql = "update Item set Name = :Name, Price = :Price, Sends = Sends + 1 "
                        "where Id = :OLD_Id and Name = :OLD_Name";
    // A second connection to the same database, so the changes below come from another session.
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
    // The first two cases leave the local edit of row 2 matching nothing by name or id. The last
    // two delete row 2 locally, and the delete, keyed by id only, matches nothing.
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
        // execSQL returns the count of rows touched; 1 confirms the outside change really
        // happened.
        EXPECT_EQ(query(QString::fromUtf8(c.elsewhere), {}, QStringLiteral("Other"))->execSQL(), 1);
        const Rows before = stored();

        const QString error = dbErrorMessageOf([&] { q->applyUpdates(); });
        EXPECT_TRUE(error.contains(QStringLiteral("changed or removed by another user")))
            << str(error);
        // The update of row 1, sent before the failing statement, is undone along with it.
        EXPECT_EQ(stored(), before); // the first row's update went back too
        EXPECT_TRUE(q->updatesPending());
    }
}

// ---- memory tables ------------------------------------------------------------------------

TEST(MemTable, TextIsCutToTheFieldSize) {
    db::MemTable t;
    // Size 5, so longer text is cut to its first five characters.
    t.addField(QStringLiteral("Code"), db::FieldType::Text, 5);
    // With no size given, text is not cut: the 300 characters below are kept whole.
    t.addField(QStringLiteral("Note"), db::FieldType::Text);
    t.open();
    t.append();
    t.fieldByName("Code").setValue(QStringLiteral("ABCDEFGH"));
    t.fieldByName("Note").setValue(QString(300, QLatin1Char('x')));
    t.post();
    t.append();
    // A number becomes the text 1234567.5 first and is then cut to five characters, giving 12345.
    t.fieldByName("Code").setValue(1234567.5);
    t.post();
    t.first();
    EXPECT_EQ(t.fieldByName("Code").asString(), QStringLiteral("ABCDE"));
    EXPECT_EQ(t.fieldByName("Note").asString().size(), 300);
    t.next();
    EXPECT_EQ(t.fieldByName("Code").asString(), QStringLiteral("12345"));
}

TEST(MemTable, SortsTextInLocaleOrderAndNumbersByValueKeepingTheCurrentRow) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    // The destructor puts the saved default back even when a failed ASSERT leaves the test early.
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
    auto column = [&](const char* field) {
        QStringList out;
        for (t.first(); !t.eof(); t.next()) {
            out << t.fieldByName(field).asString();
        }
        return out;
    };

    ASSERT_TRUE(t.locate("Name", QStringLiteral("banana")));
    // The current row follows its record through the sort: banana, first appended, ends last, at
    // recNo 6 of 6.
    t.sortOn(QStringLiteral("Name"));
    EXPECT_EQ(t.fieldByName("Name").asString(), QStringLiteral("banana"));
    EXPECT_EQ(t.recNo(), 6);
    // In this locale Thai text sorts before Latin text. Apple comes before apple2, and both before
    // banana.
    EXPECT_EQ(column("Name"), (QStringList{"กา", "ไข่", "คน", "Apple", "apple2", "banana"}));

    ASSERT_TRUE(t.locate("Name", QStringLiteral("ไข่")));
    t.sortOn(QStringLiteral("Qty"));
    EXPECT_EQ(t.fieldByName("Name").asString(), QStringLiteral("ไข่"));
    // A null Qty sorts first and reads as empty text; numbers sort by value, so -1 comes before
    // 2.5 and 9 before 10.
    EXPECT_EQ(column("Qty"), (QStringList{"", "-1", "2.5", "9", "10", "100"}));

    // The second argument reverses the order, which also moves the null to the end.
    t.sortOn(QStringLiteral("Qty"), true);
    EXPECT_EQ(column("Qty"), (QStringList{"100", "10", "9", "2.5", "-1", ""}));

    // Closing drops the rows; a reopened table starts empty.
    t.close();
    t.open();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_TRUE(t.isEmpty());
}

TEST(MemTableRows, ManyInsertsAtOnePlaceKeepOrderAndDistinctBookmarks) {
    db::MemTable t;
    t.addField(QStringLiteral("N"), db::FieldType::Integer);
    t.open();
    // Two rows, 1 and 1000, give a gap the inserts below all land in.
    for (int n : {1, 1000}) {
        t.append();
        t.fieldByName(QStringLiteral("N")).setValue(n);
        t.post();
    }
    // Each new row goes in just before the last one, halving the same gap every time.
    for (int i = 0; i < 120; ++i) {
        // recNo counts from 1, so this is the last row and each insert goes just before the 1000
        // row; N rises from 2 to 121, so an ascending N proves the order.
        t.setRecNo(t.recordCount());
        t.insert();
        t.fieldByName(QStringLiteral("N")).setValue(2 + i);
        t.post();
    }
    std::vector<db::Dataset::Bookmark> marks;
    qint64 previous = 0;
    for (t.first(); !t.eof(); t.next()) {
        marks.push_back(t.bookmark());
        const qint64 n = t.fieldByName(QStringLiteral("N")).asInteger();
        EXPECT_GT(n, previous) << "row order kept";
        previous = n;
    }
    std::sort(marks.begin(), marks.end());
    // After sorting, any two equal bookmarks would sit next to each other, so finding no adjacent
    // pair proves all 122 are distinct.
    EXPECT_EQ(std::adjacent_find(marks.begin(), marks.end()), marks.end()) << "bookmarks distinct";
}

// The index must follow every way a row's text changes, and bookmarks found by bisection
// must stay right when inserts renumber the rows or a sort reorders them.
TEST(MemTableIndex, FollowsEditsDeletesInsertsSortsAndReopening) {
    db::MemTable t;
    t.addField(QStringLiteral("Code"), db::FieldType::Text, 10);
    t.addField(QStringLiteral("N"), db::FieldType::Integer);
    // The index field is set before open.
    t.setIndexField(QStringLiteral("Code"));
    t.open();
    auto add = [&t](const QString& code, int n) {
        t.append();
        t[QStringLiteral("Code")].setValue(code);
        t[QStringLiteral("N")].setValue(n);
        t.post();
    };
    auto found = [&t](const QString& code) {
        // findIndexed moves the current row to the match, so N is read from the row found; 0
        // stands for no match.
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
    EXPECT_EQ(found(QStringLiteral("A")), 3) << "a pending edit counts once posted";
    EXPECT_EQ(found(QStringLiteral("C")), 1);
    t.edit();
    t[QStringLiteral("Code")].setValue(QStringLiteral("X"));
    t.cancel();
    // The cancelled text X never reached the index, and row 1 still holds C.
    EXPECT_EQ(found(QStringLiteral("X")), 0) << "a cancelled edit leaves the index alone";

    t.setRecNo(2);
    // Row 2 is B; the rows are now C then A.
    t.deleteRecord();
    EXPECT_EQ(found(QStringLiteral("B")), 0);
    // Inserts at one place until the rows are numbered afresh.
    for (int i = 0; i < 80; ++i) {
        // Each insert goes before the row now at position 2, so the rows read C, I79 down to I0,
        // then A.
        t.setRecNo(2);
        t.insert();
        t[QStringLiteral("Code")].setValue(QStringLiteral("I%1").arg(i));
        t[QStringLiteral("N")].setValue(100 + i);
        t.post();
    }
    EXPECT_EQ(found(QStringLiteral("I0")), 100);
    EXPECT_EQ(found(QStringLiteral("I79")), 179);
    EXPECT_EQ(found(QStringLiteral("A")), 3);
    // Finding A moved to the last row, so a found bookmark still gives the right row number after
    // 80 inserts.
    EXPECT_EQ(t.recNo(), t.recordCount());

    // Descending by N puts C, with N 1, last, below A with 3.
    t.sortOn(QStringLiteral("N"), true);
    EXPECT_EQ(found(QStringLiteral("C")), 1);
    EXPECT_EQ(t.recNo(), t.recordCount()) << "the smallest number sorts last";
    // The row reached through the index is still right after the sort reordered every row.
    EXPECT_EQ(found(QStringLiteral("I40")), 140);

    t.close();
    t.open();
    // Reopening empties the index as well as the rows.
    EXPECT_EQ(found(QStringLiteral("C")), 0) << "reopened empty";
    add(QStringLiteral("C"), 7);
    EXPECT_EQ(found(QStringLiteral("C")), 7);
}

// A backend without streaming of its own: the session's default cursor hands out the rows
// of execute() in slices, in order, and reads as at its end once they are all out.
TEST(DefaultCursor, HandsOutTheMaterialisedResultInSlices) {
    class Materialising : public testing_support::StubSession {
    public:
        db::BackendKind kind() const override { return db::BackendKind::Mssql; }
        // Every run counts in runs and returns the same ten rows, 1 to 10, in order.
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
        int runs = 0;
    } session;
    auto cursor =
        session.openCursor(QStringLiteral("s"), db::SqlText(QStringLiteral("select N")), {});
    // The query runs once, when the cursor is opened, before any fetch.
    EXPECT_EQ(session.runs, 1);
    ASSERT_EQ(cursor->columns().size(), 1u);
    EXPECT_EQ(cursor->columns()[0].type, db::FieldType::Integer);
    std::vector<qint64> seen;
    std::vector<size_t> slices;
    while (!cursor->atEnd()) {
        // Slices of 4 over ten rows come out as 4, 4 and 2; after the third slice atEnd holds and
        // the loop stops.
        const auto part = cursor->fetch(4);
        slices.push_back(part.size());
        for (const auto& row : part) {
            seen.push_back(row[0].toLongLong());
        }
    }
    EXPECT_EQ(slices, (std::vector<size_t>{4, 4, 2}));
    EXPECT_EQ(seen, (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Once all rows are out, further fetches return nothing; asking for 0 rows does too.
    EXPECT_TRUE(cursor->fetch(4).empty());
    EXPECT_TRUE(cursor->fetch(0).empty());
}

} // namespace
