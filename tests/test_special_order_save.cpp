// Saving a special order on the demo server: transfer rows, pick groups and picking
// numbers, all or nothing.
#include "data/Dm_Config.h"
#include "orders/Fr_OrderSpecial.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSave.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"
#include "support/TestProducts.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

using testing_support::bind;
using testing_support::exec;
using testing_support::scalar;

// Every save here uses this branch; two tests close it by setting its StopDatabase flag to Y.
const QString kBranch = QStringLiteral("B003");
// Ordered at 24, it needs no rounding and fits the centre's stock, so it saves with CloseOrder P.
const QString kPack12 = QStringLiteral("8850000000102"); // pack 12, stock at the centre

// This is one TranBranch row as read back, holding only the columns the tests check.
struct Row {
    QString barcode;
    double qty = 0;
    QString close, group, pickNo, managingNo, updateBranch, locations;
    qint64 userPick = 0;
};

// The stored rows of an order, by barcode.
std::map<QString, Row> storedRows(const QString& number) {
    // This reads the TranBranch rows of one order number from DMDATA, checks that each is of type
    // L, and keys them by barcode, so a second row with the same barcode would replace the first
    // in the map.
    db::Query q(QStringLiteral("DMDATA"),
                db::SqlSource("select BarCode, OrderQnty, CloseOrder, ResponsProdGroup, PickNo, "
                              "ProductManageNo, UpdateBranch, Locations, UserPick, OrderType "
                              "from TranBranch where OrderNo = :p0"));
    bind(q, {number});
    q.open();
    std::map<QString, Row> rows;
    for (q.first(); !q.eof(); q.next()) {
        Row r;
        r.barcode = q[QStringLiteral("BarCode")].asString();
        r.qty = q[QStringLiteral("OrderQnty")].asFloat();
        r.close = q[QStringLiteral("CloseOrder")].asString();
        r.group = q[QStringLiteral("ResponsProdGroup")].asString();
        r.pickNo = q[QStringLiteral("PickNo")].asString();
        r.managingNo = q[QStringLiteral("ProductManageNo")].asString();
        r.updateBranch = q[QStringLiteral("UpdateBranch")].asString();
        r.locations = q[QStringLiteral("Locations")].asString();
        r.userPick = q[QStringLiteral("UserPick")].asInteger();
        EXPECT_EQ(q[QStringLiteral("OrderType")].asString(), QStringLiteral("L"));
        rows[r.barcode] = r;
    }
    return rows;
}

// This returns the last number drawn from one DocumentNo series in the current year; tests compare
// it before and after a save to count the numbers used.
qint64 lastNo(const QString& code) {
    return scalar(
               QStringLiteral("select LastNo from DocumentNo where Code = :p0 and DocYear = :p1"),
               {code, QDate::currentDate().year()})
        .toLongLong();
}

using Stock = testing_support::ZoneStock;
using testing_support::addProduct;

// The save's core on the demo server, without a window.
class SpecialSave : public ::testing::Test {
protected:
    // Each test starts from an empty order; loading with an empty number gives one.
    void SetUp() override {
        testing_support::guiApp();
        order_.load(QString());
    }
    // This adds a line the way the window does: an empty row is posted first, enterBarcode then
    // fills the current row for the branch and must report Filled, and the quantity is set last.
    void line(const QString& barcode, const QVariant& qty) {
        order_.QMemOrder.append();
        order_.QMemOrder.post();
        ASSERT_EQ(order_.enterBarcode(barcode, kBranch), orders::BarcodeEntry::Filled)
            << barcode.toStdString();
        order_.QMemOrder.edit();
        order_.QMemOrder[QStringLiteral("OrderQnty")].setValue(qty);
        order_.QMemOrder.post();
    }
    // prepare must come before save and return no messages. save then gets the branch, the typed
    // number (empty for an automatic one), and the start of today.
    orders::SaveReport save(const QString& typedNumber = {}) {
        EXPECT_TRUE(saving_.prepare(kBranch).isEmpty());
        return saving_.save({kBranch, typedNumber, QDate::currentDate().startOfDay()});
    }

    // This is declared before order_, which takes its services when built.
    testing_support::DemoModules modules_{1, 102};
    orders::SpecialOrder order_{modules_.services()};
    // This holds order_, so it is declared after order_ and destroyed before it.
    orders::SpecialOrderSave saving_{order_};
};

// This is one product in a grouping case: its stock rows by zone, the quantity ordered, and the
// CloseOrder and ResponsProdGroup expected back.
struct Item {
    std::vector<Stock> stock;
    double qty;
    const char* close;
    const char* group; // stored ResponsProdGroup
};

// pickingNumbers is both the count of distinct ProductManageNo values expected and how far the
// PRODUCTMANAGE counter must move.
struct GroupCase {
    const char* name;
    std::vector<Item> items;
    int pickingNumbers;
};

std::vector<GroupCase> groupCases() {
    // These are 25 products with 100 each in A01. The first 20 take group A01#001 and the last 5
    // take A01#002, so one zone is split at 20 and draws two numbers.
    std::vector<Item> twentyFive(25, Item{{{"A01", 100}}, 1, "P", ""});
    for (int i = 0; i < 25; ++i) {
        twentyFive[i].group = i < 20 ? "A01#001" : "A01#002";
    }
    // Zones A01 and B02 give two groups. 24 ordered against 10 in stock takes a starred group of
    // its own. A01, a01, A01 draw three numbers although there are only two group labels. Zero or
    // no stock gives B with no group and no number. With several stock rows the zone with most
    // stock wins, and a 30-to-30 tie goes to A01 here.
    return {
        {"25 barcodes of one zone: 20 and 5", twentyFive, 2},
        {"two zones",
         {{{{"A01", 50}}, 1, "P", "A01#001"},
          {{{"A01", 50}}, 1, "P", "A01#001"},
          {{{"A01", 50}}, 1, "P", "A01#001"},
          {{{"B02", 50}}, 1, "P", "B02#001"},
          {{{"B02", 50}}, 1, "P", "B02#001"},
          {{{"B02", 50}}, 1, "P", "B02#001"}},
         2},
        {"more outstanding than stock: a group of its own",
         {{{{"A01", 50}}, 1, "P", "A01#001"}, {{{"A01", 10}}, 24, "P", "A01*#001"}},
         2},
        {"a group that starts again after sorting",
         {{{{"A01", 50}}, 1, "P", "A01#001"},
          {{{"a01", 50}}, 1, "P", "a01#001"},
          {{{"A01", 50}}, 1, "P", "A01#001"}},
         3},
        {"no stock", {{{{"A01", 0}}, 5, "B", ""}, {{}, 5, "B", ""}}, 0},
        {"several stock rows: the one with most stock",
         {{{{"A01", 5}, {"B02", 50}}, 1, "P", "B02#001"},
          {{{"C03", 30}, {"A01", 30}}, 1, "P", "A01#001"}},
         2},
    };
}

// n runs across cases, so each item adds a new product and no barcode repeats.
TEST_F(SpecialSave, PickGroupsAndPickingNumbers) {
    int n = 0;
    for (const GroupCase& c : groupCases()) {
        SCOPED_TRACE(c.name);
        // Each case starts an empty order of its own.
        order_.load(QString());
        std::vector<QString> barcodes;
        for (const Item& item : c.items) {
            barcodes.push_back(addProduct(++n, item.stock));
            line(barcodes.back(), item.qty);
        }
        const qint64 pickingBefore = lastNo(QStringLiteral("PRODUCTMANAGE"));
        const orders::SaveReport report = save();
        ASSERT_EQ(report.result, orders::SaveResult::Saved);
        const auto rows = storedRows(report.number);
        ASSERT_EQ(rows.size(), c.items.size());
        QSet<QString> numbers;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const Row& r = rows.at(barcodes[i]);
            EXPECT_EQ(r.close, QLatin1String(c.items[i].close)) << "item " << i;
            EXPECT_EQ(r.group, QLatin1String(c.items[i].group)) << "item " << i;
            // A picking number is given exactly to the rows not closed with B.
            EXPECT_EQ(r.managingNo.isEmpty(), r.close == QLatin1String("B")) << "item " << i;
            if (!r.managingNo.isEmpty()) {
                numbers << r.managingNo;
            }
        }
        EXPECT_EQ(numbers.size(), c.pickingNumbers);
        EXPECT_EQ(lastNo(QStringLiteral("PRODUCTMANAGE")) - pickingBefore, c.pickingNumbers)
            << "a number drawn for each group and chunk, none wasted";
    }
}

TEST_F(SpecialSave, StoredValuesAreTheLinesTrimmedAndRounded) {
    // Barcodes longer than 15 characters, up to the column's 30, are stored whole. A unit
    // named by the first 15 characters of one of them must not take its row.
    const QStringList longBarcodes{QStringLiteral("9912345678901234"),
                                   QStringLiteral("99123456789012345678"),
                                   QStringLiteral("991234567890123456789012345678")};
    // Unit ids count up from 990001, one per added unit.
    int id = 990000;
    // This inserts the same unit row, under one id, into the Nvk.dbo. tables and into the default
    // ones. SmallUnitFlag is Y for the long barcodes and N for the 15-character prefix.
    const auto addUnit = [&id](const QString& barcode, const QString& smallUnit) {
        ++id;
        for (const QString& db : {QStringLiteral("Nvk.dbo."), QString()}) {
            exec(QStringLiteral("insert into %1ProductUnits (Id, Product, Barcode, UnitName, "
                                "Fraction, SmallUnitFlag) values (:p0, 1, :p1, 'ขวด', 1, :p2)")
                     .arg(db),
                 {id, barcode, smallUnit});
        }
    };
    for (const QString& barcode : longBarcodes) {
        addUnit(barcode, QStringLiteral("Y"));
    }
    // This is the prefix of the 16-character barcode, added as a different unit.
    addUnit(longBarcodes[0].left(15), QStringLiteral("N"));
    const QString pack25 = QStringLiteral("8850000000201");
    const QString other = QStringLiteral("8850000000508");
    for (const QString& barcode : longBarcodes) {
        line(barcode, 24);
    }
    // 12.5 of a pack-25 product and -24 of another product are stored as given.
    line(pack25, 12.5);
    line(other, -24);
    const orders::SaveReport report = save();
    ASSERT_EQ(report.result, orders::SaveResult::Saved);
    const auto rows = storedRows(report.number);
    ASSERT_EQ(rows.size(), 5u);
    for (const QString& barcode : longBarcodes) {
        ASSERT_EQ(rows.count(barcode), 1u) << barcode.size() << " characters, stored whole";
        EXPECT_EQ(rows.at(barcode).qty, 24);
    }
    EXPECT_EQ(rows.at(pack25).qty, 12.5);
    EXPECT_EQ(rows.at(other).qty, -24);
    // Each row, whatever its barcode, takes the order number as PickNo, UserPick 1, UpdateBranch N
    // and empty locations.
    for (const auto& [barcode, r] : rows) {
        EXPECT_EQ(r.pickNo, report.number);
        EXPECT_EQ(r.userPick, 1);
        EXPECT_EQ(r.updateBranch, QStringLiteral("N"));
        EXPECT_TRUE(r.locations.isEmpty());
    }
}

TEST_F(SpecialSave, AFailureAtTheLastUpdateLeavesTheDatabaseAsBeforeAndARetrySavesOnce) {
    // The no-stock product becomes the B row, which the save updates last; the trigger fails that
    // update.
    const QString kNoStock = addProduct(1, {}); // no stock: the last row, 'B'
    line(kPack12, 24);
    line(kNoStock, 12);
    // The counts and counters are taken beforehand, to show afterwards that nothing changed.
    const qint64 rowsBefore =
        scalar(QStringLiteral("select count(*) from TranBranch")).toLongLong();
    const qint64 ordersBefore = lastNo(QStringLiteral("PICKSPECIA"));
    const qint64 pickingBefore = lastNo(QStringLiteral("PRODUCTMANAGE"));
    // This SQLite trigger aborts any update that sets CloseOrder to B, giving the text 'disk
    // full'.
    exec(QStringLiteral("create trigger FailLast before update of CloseOrder on TranBranch "
                        "when new.CloseOrder = 'B' begin select raise(abort, 'disk full'); end"));
    // The failure comes out of save as a thrown DbError.
    EXPECT_THROW(save(), db::DbError);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TranBranch")).toLongLong(), rowsBefore);
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore) << "the number is not used";
    EXPECT_EQ(lastNo(QStringLiteral("PRODUCTMANAGE")), pickingBefore);
    // The lines stay as they were, and MemoryPick is left inactive.
    EXPECT_EQ(order_.QMemOrder.recordCount(), 2) << "the lines as they were";
    EXPECT_FALSE(order_.MemoryPick.isActive());

    // Without the trigger, the retry draws one order number and stores two rows: P for pack-12,
    // and B with no group for the no-stock product.
    exec(QStringLiteral("drop trigger FailLast"));
    const orders::SaveReport report = save();
    ASSERT_EQ(report.result, orders::SaveResult::Saved);
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore + 1);
    const auto rows = storedRows(report.number);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at(kPack12).close, QStringLiteral("P"));
    EXPECT_EQ(rows.at(kNoStock).close, QStringLiteral("B"));
    EXPECT_TRUE(rows.at(kNoStock).group.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TranBranch")).toLongLong(),
              rowsBefore + 2);
}

// Lines cut by the check under the lock are named, stay with the figures read then, and the
// next save stores what the lines show: the cut lines at 0 no more.
TEST_F(SpecialSave, LinesAreCheckedAgainUnderTheLock) {
    const QString first = addProduct(1, {{"A01", 100}}, QStringLiteral("N"));
    const QString second = addProduct(2, {{"A01", 100}}, QStringLiteral("N"));
    // The ordered 60 and, below, 70 both fit the 100 on hand when prepare checks them.
    line(first, 60);
    line(kPack12, 24);
    line(second, 70);
    EXPECT_TRUE(saving_.prepare(kBranch).isEmpty());
    // The stock goes meanwhile, as another program books it out.
    exec(QStringLiteral("update ProductOnhandSend set Onhand = 50 where ProdCode in "
                        "('T900001', 'T900002')"));
    // With stock down to 50, the save's second check under the lock refuses both lines, since 60
    // and 70 are above 50, and names them in line order.
    const orders::SaveReport report =
        saving_.save({kBranch, QString(), QDate::currentDate().startOfDay()});
    EXPECT_EQ(report.result, orders::SaveResult::LinesRefused);
    EXPECT_EQ(report.messages, (QStringList{QStringLiteral("BarCode :") + first +
                                                QStringLiteral(" มีสินค้าคงเหลือไม่พอจัดให้สาขา"),
                                            QStringLiteral("BarCode :") + second +
                                                QStringLiteral(" มีสินค้าคงเหลือไม่พอจัดให้สาขา")}));
    // Neither refused barcode reaches TranBranch.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TranBranch where BarCode in (:p0, :p1)"),
                     {first, second})
                  .toInt(),
              0);
    ASSERT_EQ(order_.QMemOrder.recordCount(), 3) << "the cut lines stay in view";
    // Each cut line is found again and shows quantity 0 and the new on-hand figure of 50.
    for (const QString& cut : {first, second}) {
        ASSERT_TRUE(order_.QMemOrder.locate(QStringLiteral("Barcode"), cut));
        EXPECT_EQ(order_.QMemOrder[QStringLiteral("OrderQnty")].asFloat(), 0)
            << "cut as the check does";
        EXPECT_EQ(order_.QMemOrder[QStringLiteral("OnHand")].asFloat(), 50) << "the figures now";
    }

    // The next save stores only the pack-12 line; the cut lines, now at 0, are left out.
    const orders::SaveReport again = save();
    ASSERT_EQ(again.result, orders::SaveResult::Saved);
    const auto rows = storedRows(again.number);
    ASSERT_EQ(rows.size(), 1u) << "only the line still ordered";
    EXPECT_EQ(rows.at(kPack12).qty, 24);
}

// The branch is closed after the line is entered. The save counts 1 line against 0 rows and stops
// as CountMismatch, drawing no number and keeping no row.
TEST_F(SpecialSave, ABranchTakenOutOfOperationMeanwhileStoresNothing) {
    line(kPack12, 24);
    exec(QStringLiteral("update QRV_CONFIG_Nvk.dbo.Branch set StopDatabase = 'Y' where "
                        "BranchCode = :p0"),
         {kBranch});
    const qint64 ordersBefore = lastNo(QStringLiteral("PICKSPECIA"));
    const qint64 rowsBefore =
        scalar(QStringLiteral("select count(*) from TranBranch")).toLongLong();
    const orders::SaveReport report = save();
    EXPECT_EQ(report.result, orders::SaveResult::CountMismatch);
    EXPECT_EQ(report.lines, 1);
    EXPECT_EQ(report.rows, 0);
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TranBranch")).toLongLong(), rowsBefore)
        << "no row left unpicked";
}

TEST_F(SpecialSave, NumbersTypedByHand) {
    // AutoRun N turns off automatic numbering for special orders, and closing the numbering
    // settings lets the save read the change.
    exec(QStringLiteral("update DocumentNo set AutoRun = 'N' where Code = 'PICKSPECIA'"));
    modules_.services().numberingSettings().close();
    line(kPack12, 24);
    // Without a typed number, there is no number to use.
    EXPECT_EQ(save().result, orders::SaveResult::NumberMissing);

    // The typed number is trimmed before use.
    const orders::SaveReport report = save(QStringLiteral(" MAN-001 "));
    ASSERT_EQ(report.result, orders::SaveResult::Saved);
    EXPECT_EQ(report.number, QStringLiteral("MAN-001"));
    EXPECT_EQ(storedRows(QStringLiteral("MAN-001")).size(), 1u);

    // A number already stored is refused, and nothing more is written.
    EXPECT_EQ(save(QStringLiteral("MAN-001")).result, orders::SaveResult::NumberTaken);
    EXPECT_EQ(storedRows(QStringLiteral("MAN-001")).size(), 1u);
}

// The window: preparation, question, progress, status bar and a fresh document.
class SpecialSaveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderSpecial>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->EdOrderNoExit();
        form_->EdBranchCode->setText(kBranch);
        form_->EdBranchCodeExit();
    }
    void TearDown() override { form_.reset(); }
    // This fills the last line if its barcode is still empty and otherwise appends one, then sets
    // the barcode through the exit handler and sets the quantity.
    void line(const QString& barcode, const QVariant& qty) {
        db::MemTable& lines = form_->QMemOrder;
        lines.last();
        if (!lines[QStringLiteral("Barcode")].isNull()) {
            lines.append();
            lines.post();
        }
        lines.edit();
        lines[QStringLiteral("Barcode")].setValue(barcode);
        form_->BarcodeExit();
        // The row is put into edit again before the quantity is set, after the exit handler has
        // worked on it.
        lines.edit();
        lines[QStringLiteral("OrderQnty")].setValue(qty);
        lines.post();
    }

    testing_support::DemoModules modules_{1, 102};
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderSpecial> form_;
};

// Five lines go in: two to store, one at 0, the no-stock line, and a blank line.
TEST_F(SpecialSaveWindow, SavesTheFilledLinesAndStartsAFreshDocument) {
    line(kPack12, 24);
    line(QStringLiteral("8850000000508"), 12);
    line(QStringLiteral("8850000000706"), 0); // no quantity: dropped
    const QString kNoStock = addProduct(1, {});
    line(kNoStock, 12);
    form_->QMemOrder.append(); // an empty line: dropped
    form_->QMemOrder.post();
    const qint64 ordersBefore = lastNo(QStringLiteral("PICKSPECIA"));

    // Declining the question still drops the 0 line and the blank one, but writes nothing and
    // draws no number.
    prompts_.answer(false);
    form_->AcSave->trigger();
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("บันทึก ?")});
    EXPECT_EQ(form_->QMemOrder.recordCount(), 3) << "declined: lines cleaned, nothing written";
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore);

    prompts_.answer(true);
    form_->AcSave->trigger();
    ASSERT_TRUE(errors_.empty()) << errors_.joined();
    // The order number is read from the newest TranBranch row.
    const QString number = scalar(QStringLiteral("select OrderNo from TranBranch where Id = "
                                                 "(select max(Id) from TranBranch)"))
                               .toString();
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore + 1);
    const auto rows = storedRows(number);
    // Three rows are stored: the two ordered lines, and the no-stock line as B.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(kPack12).close, QStringLiteral("P"));
    EXPECT_EQ(rows.at(kNoStock).close, QStringLiteral("B"));
    QLabel* status = form_->StatusPanels[0];
    EXPECT_EQ(status->text(),
              QStringLiteral("บันทึกใบสั่งพิเศษเลขที่ ") + number + QStringLiteral(" เรียบร้อยแล้ว"));
    // This waits for the label to grow wide enough for its whole text, so the number at the end is
    // not cut off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->width() >= status->sizeHint().width(); }))
        << "the message, and the number at its end, read whole";
    // After saving, the window starts a new document: the order number is open and empty, there
    // are no lines, and save is disabled.
    EXPECT_TRUE(form_->EdOrderNo->isEnabled()) << "fresh";
    EXPECT_TRUE(form_->EdOrderNo->text().isEmpty());
    EXPECT_EQ(form_->QMemOrder.recordCount(), 0);
    EXPECT_FALSE(form_->AcSave->isEnabled());
}

TEST_F(SpecialSaveWindow, AFailedSaveKeepsTheDocumentAndReportsTheError) {
    line(kPack12, 24);
    // This trigger fails every update of CloseOrder, so the save fails at its first row update.
    exec(QStringLiteral("create trigger FailPick before update of CloseOrder on TranBranch "
                        "begin select raise(abort, 'disk full'); end"));
    prompts_.answer(true);
    form_->AcSave->trigger();
    // There is one error, carrying the trigger's text, and the document and the save action stay
    // as they were.
    ASSERT_EQ(errors_.messages().size(), 1);
    EXPECT_TRUE(errors_.messages()[0].contains(QStringLiteral("disk full")));
    EXPECT_TRUE(form_->EdOrderNo->text().isEmpty()) << "the number field as before";
    EXPECT_EQ(form_->QMemOrder.recordCount(), 1);
    EXPECT_TRUE(form_->AcSave->isEnabled());
    exec(QStringLiteral("drop trigger FailPick"));

    // These are fresh answers for the retry; the error count stays at 1, so the retry reports
    // nothing new.
    prompts_.clear();
    prompts_.answer(true);
    form_->AcSave->trigger();
    EXPECT_EQ(errors_.messages().size(), 1);
    EXPECT_EQ(form_->QMemOrder.recordCount(), 0) << "saved on the retry";
}

TEST_F(SpecialSaveWindow, CountMismatchShowsBothNumbersAndKeepsTheDocument) {
    line(kPack12, 24);
    exec(QStringLiteral("update QRV_CONFIG_Nvk.dbo.Branch set StopDatabase = 'Y' where "
                        "BranchCode = :p0"),
         {kBranch});
    prompts_.answer(true);
    form_->AcSave->trigger();
    // A closed branch makes the save stop with 1 line and 0 rows. The second message, after the
    // question, shows both as 1 X 0, and the line stays.
    EXPECT_EQ(prompts_.texts().value(1), QStringLiteral("Order มีปัญหา กรุณาแจ้งแผนก คอม 1 X 0"));
    EXPECT_EQ(form_->QMemOrder.recordCount(), 1);
}

} // namespace

namespace {

// Keys pressed while the save runs (the progress lets the event loop run) reach nothing:
// neither New in the middle of the pick assignment nor a second save.
TEST_F(SpecialSaveWindow, KeysPressedDuringTheSaveAreDropped) {
    line(kPack12, 24);
    const qint64 ordersBefore = lastNo(QStringLiteral("PICKSPECIA"));
    int pressed = 0;
    // The timer fires only once the save lets the event loop run, so pressed reads 3 right after
    // trigger only if the keys were sent during the save.
    QTimer::singleShot(0, form_.get(), [&] {
        for (int key : {Qt::Key_F3, Qt::Key_F10, Qt::Key_Escape}) {
            QTest::keyClick(form_.get(), Qt::Key(key));
            ++pressed;
        }
    });
    // Two yes answers are queued, so a second save started by a key would find its question
    // answered and would show up in texts().
    prompts_.answer(true);
    prompts_.answer(true);
    form_->AcSave->trigger();
    EXPECT_EQ(pressed, 3) << "the keys were pressed during the save";
    EXPECT_TRUE(errors_.empty()) << errors_.joined();
    // Exactly one order number is drawn.
    EXPECT_EQ(lastNo(QStringLiteral("PICKSPECIA")), ordersBefore + 1);
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("บันทึก ?")}) << "no second question";
}

} // namespace
