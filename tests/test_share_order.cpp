// The share order on the demo server, headless through the prompts seam.
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchOrderShereNo.h"
#include "orders/Fr_OrderShere.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Format.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"
#include "util/Workstation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>

namespace {

using testing_support::bind;
using testing_support::exec;
using testing_support::scalar;

// Small-unit barcode used by most tests; quantities typed for it round up to multiples of 12.
const QString kPack12 = QStringLiteral("8850000000102");    // pack 12, with stock
const QString kLargeUnit = QStringLiteral("8850000000119"); // the same product's pack of 6
// Used where the typed quantity must not be rounded to any pack.
const QString kPack0 = QStringLiteral("8850000000300");     // picking multiple 0

// The first stored order that may still be saved.
QString firstOpenOrder() {
    // Open means not approved, not passed on to transfer orders and not deleted. Ordering by Id
    // returns the same order on every call until its flags change.
    return scalar(QStringLiteral("select OrderNO from OrderShereHd where Approved = 'N' and "
                                 "UpToTranBranch = 'N' and Delflag = 'N' order by Id limit 1"))
        .toString();
}

// Types each key into the widget that has the focus, as a person does: the first key opens
// the cell editor. Keys beyond ASCII go as key events that carry their text.
void typeKeys(const QString& text) {
    for (const QChar c : text) {
        // The focus is read again for each key. The first key opens the cell editor and moves the
        // focus into it, so later keys must go there.
        QWidget* target = QApplication::focusWidget();
        // keyClick takes a Latin-1 char, so only ASCII goes that way. Other characters, such as
        // Thai digits, are sent as key events with no key code that carry the character as text.
        if (c.unicode() < 128) {
            QTest::keyClick(target, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

class ShareOrder : public ::testing::Test {
protected:
    // user selects the demo user the modules run as. The fixture defaults to 1, and
    // ShareOrderWithoutAddRight passes 3.
    explicit ShareOrder(int user = 1) : modules_(user) {}
    void SetUp() override {
        testing_support::guiApp();
        // The sink rethrows to learn the exception's type. A DbError is recorded by its message,
        // any other std::exception by what(). Tests then check errors_ instead of seeing the
        // exception escape an event handler.
        previousSink_ = ui::setExceptionSink([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const db::DbError& d) {
                errors_ << d.message();
            } catch (const std::exception& x) {
                errors_ << QString::fromLocal8Bit(x.what());
            }
        });
        // The form is built after the sink is installed, so anything it raises while handling
        // events during the test lands in errors_.
        form_ = std::make_unique<TFrOrderShere>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override {
        // The form is destroyed before the earlier sink comes back. Anything raised while it
        // closes still reaches this test's sink, which captures this and must not outlive the
        // fixture.
        form_.reset();
        ui::setExceptionSink(previousSink_);
    }

    // Leaving the empty number edit starts a new order. The barcode is then typed key by key, and
    // the barcode edit's exit handler looks it up and fills one row per branch.
    void newOrderWith(const QString& barcode) {
        form_->EdOrderNOExit();
        QTest::keyClicks(form_->EdBarcode, barcode);
        form_->EdBarcodeExit();
    }
    // Setting the number and running the exit handler loads a stored order as if the clerk had
    // typed it and left the edit.
    void loadOrder(const QString& number) {
        form_->EdOrderNO->setText(number);
        form_->EdOrderNOExit();
    }
    // Types a quantity for the row of a branch and leaves the cell.
    void typeQuantity(int row, const QVariant& qty) {
        // setRecNo counts from 1, so grid row 0 is record 1.
        form_->QDt.setRecNo(row + 1);
        form_->QDt.edit();
        // The value goes straight into the dataset, then the quantity exit handler runs as leaving
        // the cell does. That handler does the rounding and the stock check.
        form_->QDt[QStringLiteral("OrderQnty")].setValue(qty);
        form_->EdOrderQntyExit();
    }
    double rowQuantity(int row) {
        // valueAt reads the row by position, so the dataset's current record is not moved.
        return db::variantToDouble(
            form_->QDt.valueAt(row, form_->QDt.fieldByName(QStringLiteral("OrderQnty")).index()));
    }
    void save(bool yes = true) {
        // The answer is queued before the action is triggered, so the save confirmation gets yes
        // or no.
        prompts_.answer(yes);
        form_->AcSave->trigger();
    }
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }

    testing_support::DemoModules modules_;
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    ui::ExceptionSink previousSink_;
    QStringList errors_;
    std::unique_ptr<TFrOrderShere> form_;
};

TEST_F(ShareOrder, NewOrderIsSavedApprovedAndPassedOnToTransferOrders) {
    EXPECT_TRUE(form_->EdOrderNO->isEnabled());
    // Save stays disabled until an order has been started and given a product.
    EXPECT_FALSE(form_->AcSave->isEnabled());
    newOrderWith(kPack12);
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // The grid must hold one row per branch that is not stopped, with DC001 left out.
    const qint64 branches = count(QStringLiteral(
        "select count(*) from QRV_CONFIG_Nvk.dbo.Branch where StopDatabase = 'N' and "
        "BranchCode <> 'DC001'"));
    ASSERT_EQ(form_->QDt.recordCount(), branches);
    EXPECT_TRUE(form_->AcSave->isEnabled());
    EXPECT_FALSE(form_->EdBarcode->isEnabled());
    // Neither DC001 nor B020 gets a row in the grid.
    EXPECT_FALSE(form_->QDt.locate(QStringLiteral("BranchCode"), QStringLiteral("DC001")));
    EXPECT_FALSE(form_->QDt.locate(QStringLiteral("BranchCode"), QStringLiteral("B020")));

    typeQuantity(0, 12);
    typeQuantity(1, 0);
    // With a pack of 12, 13 needs two packs, so the row stores 24. The total is 12 + 0 + 24 = 36.
    typeQuantity(2, 13); // rounds up to two packs
    EXPECT_EQ(rowQuantity(2), 24);
    EXPECT_EQ(form_->quantityTotal(), 36);
    const qint64 before = count(QStringLiteral("select count(*) from TranBranch"));

    save();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // The newest header by Id is the one this save just wrote.
    db::Query hd(QStringLiteral("DMDATA"),
                 db::SqlSource("select * from OrderShereHd order by Id desc limit 1"));
    hd.open();
    const QString number = hd[QStringLiteral("OrderNO")].asString();
    EXPECT_TRUE(number.startsWith(QStringLiteral("SH"))) << number.toStdString();
    EXPECT_EQ(hd[QStringLiteral("Approved")].asString(), QStringLiteral("Y"));
    EXPECT_EQ(hd[QStringLiteral("UpToTranBranch")].asString(), QStringLiteral("Y"));
    EXPECT_EQ(hd[QStringLiteral("Delflag")].asString(), QStringLiteral("N"));
    EXPECT_EQ(hd[QStringLiteral("Version")].asString(), QStringLiteral("M22.07.22"));
    EXPECT_EQ(hd[QStringLiteral("LocalIP")].asString(), GetLocalIP());
    EXPECT_EQ(hd[QStringLiteral("UserCode")].asString(),
              scalar(QStringLiteral("select Code from QRV_CONFIG_Nvk.dbo.username where Id = 1"))
                  .toString());
    // Only the date part is stored; the time is midnight.
    EXPECT_EQ(hd[QStringLiteral("OrderDate")].asDateTime().time(), QTime(0, 0));
    const qint64 id = hd[QStringLiteral("Id")].asInteger();
    // Every branch row is stored as an order line, including those with quantity 0.
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from OrderShereDt where OrderShereHd = %1").arg(id)),
        branches);

    db::Query tb(QStringLiteral("DMDATA"),
                 db::SqlSource("select * from TranBranch where OrderNo = :No order by OrderQnty"));
    tb.params().set(QStringLiteral("No"), number);
    tb.open();
    // Only the two branches with a positive quantity (12 and 24) become transfer orders. Ordering
    // by quantity puts the 12 first.
    ASSERT_EQ(tb.recordCount(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), before + 2);
    for (tb.first(); !tb.eof(); tb.next()) {
        EXPECT_EQ(tb[QStringLiteral("OrderType")].asString(), QStringLiteral("S"));
        EXPECT_EQ(tb[QStringLiteral("CloseOrder")].asString(), QStringLiteral("N"));
        EXPECT_EQ(tb[QStringLiteral("Transfer")].asString(), QStringLiteral("N"));
        EXPECT_EQ(tb[QStringLiteral("UpdateBranch")].asString(), QStringLiteral("N"));
        EXPECT_EQ(tb[QStringLiteral("BarCode")].asString(), kPack12);
    }
    tb.first();
    EXPECT_EQ(tb[QStringLiteral("OrderQnty")].asFloat(), 12);

    // The form starts a new order; the saved one reloads closed with its status texts.
    EXPECT_TRUE(form_->EdOrderNO->text().isEmpty());
    EXPECT_TRUE(form_->EdOrderNO->isEnabled());
    // Loading the saved number reopens it as a stored order, read-only because it is already
    // approved.
    loadOrder(number);
    EXPECT_FALSE(form_->IsNewOrder);
    EXPECT_FALSE(form_->AcSave->isEnabled());
    EXPECT_EQ(form_->QDt.recordCount(), branches);
    // The row typed as 13 and stored as 24 is located by that value to read its status text.
    ASSERT_TRUE(form_->QDt.locate(QStringLiteral("OrderQnty"), 24.0));
    EXPECT_EQ(form_->QDt[QStringLiteral("Status")].asString(), QStringLiteral("รอรอบการจัดสินค้า"));
}

TEST_F(ShareOrder, QuantitiesRoundUpToThePackAndStayWithinTheStock) {
    newOrderWith(kPack12);
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    struct Case {
        double pack;
        QVariant typed;
        double expected;
    };
    // Each case is pack, typed value, expected row value. Worked examples: pack 12, typed 13,
    // gives 24. Typed -13 gives -12, typed -5 gives 0, and an empty value gives 0. Pack 2.5, typed
    // 6, needs three packs, 7.5, which is stored as 8. With pack 0 the typed value stays, only
    // made whole: 7.6 becomes 8.
    const Case cases[] = {{12, 1, 12},    {12, 12, 12},   {12, 13, 24},        {12, 0, 0},
                          {12, -13, -12}, {12, -5, 0},    {12, QVariant(), 0}, {2.5, 6, 7.5 /*8*/},
                          {2, 5, 6},      {12, 12.5, 12}, {1, 13.5, 14},       {0, 7, 7},
                          {0, 7.6, 8}};
    for (const Case& c : cases) {
        // The header's pack size is changed before each case, so the same row is rounded against a
        // different pack.
        form_->QHd.edit();
        form_->QHd[QStringLiteral("UnitPicking")].setValue(c.pack);
        typeQuantity(0, c.typed);
        // The row takes the rounded quantity as a whole number: 7.5 is stored as 8.
        const double expected = c.expected == 7.5 ? 8 : c.expected;
        EXPECT_EQ(rowQuantity(0), expected)
            << "pack " << c.pack << " typed " << c.typed.toString().toStdString();
    }
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

    form_->QHd.edit();
    // A pack of 1 makes typed quantities stay as typed. Row 0 is reset to 0 so that it holds none
    // of the stock.
    form_->QHd[QStringLiteral("UnitPicking")].setValue(1.0);
    typeQuantity(0, 0);
    const double stock = form_->availableStock();
    ASSERT_GT(stock, 1);
    prompts_.clear();
    typeQuantity(1, stock); // equal to the stock: passes
    EXPECT_EQ(rowQuantity(1), stock);
    EXPECT_FALSE(prompts_.texts().join('|').contains(QStringLiteral("คงเหลือ มีไม่พอ")));
    // Row 1 already holds all of the stock, so even 1 more is refused. The row ends at 0 and the
    // total stays at the stock.
    typeQuantity(2, 1); // one more than the stock: refused, the row ends with 0
    EXPECT_EQ(rowQuantity(2), 0);
    EXPECT_EQ(form_->quantityTotal(), stock);
    // The refusal message joins its two parts with a carriage return and shows the stock in the
    // "#,##0.##" format.
    EXPECT_TRUE(prompts_.texts().contains(QStringLiteral("คงเหลือ มีไม่พอ !!") + QChar(13) +
                                          QStringLiteral("คงเหลือปัจจุบัน : ") +
                                          ui::formatFloat(QStringLiteral("#,##0.##"), stock)))
        << prompts_.texts().join('\n').toStdString();
}

TEST_F(ShareOrder, RejectedBarcodesAndBackOrderNotices) {
    form_->EdOrderNOExit();
    // The pack of 6 is refused because it is not the small unit. The made-up barcode, which
    // contains a single quote, is refused as unknown. Both get the same message.
    for (const QString& barcode : {kLargeUnit, QStringLiteral("NO'SUCH")}) {
        prompts_.clear();
        QTest::keyClicks(form_->EdBarcode, barcode);
        form_->EdBarcodeExit();
        EXPECT_EQ(prompts_.texts(),
                  QStringList{QStringLiteral("ไม่พบ Barcode ที่เลือก !! ") + QChar(10) + QChar(13) +
                              QStringLiteral("หรือเป็น BarCode ที่ไม่ใช่หน่วยนับย่อย")});
        // A refused barcode is cleared and left editable, and no rows are added.
        EXPECT_TRUE(form_->EdBarcode->text().isEmpty());
        EXPECT_TRUE(form_->EdBarcode->isEnabled());
        EXPECT_TRUE(form_->QDt.isEmpty());
    }
    // Save is enabled by now, yet nothing without a product is ever stored.
    const qint64 headers = count(QStringLiteral("select count(*) from OrderShereHd"));
    const qint64 rows = count(QStringLiteral("select count(*) from TranBranch"));
    save();
    // Save was answered yes, yet no header and no transfer order were written.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereHd")), headers);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

    // The lower-case form of the same barcode is accepted.
    QTest::keyClicks(form_->EdBarcode, kPack12.toLower());
    form_->EdBarcodeExit();
    ASSERT_FALSE(form_->QDt.isEmpty());
    int withBackOrder = -1;
    // Looks for the first branch row that has a back order. Typing a quantity there must bring up
    // the back order notice.
    for (int r = 0; r < form_->QDt.recordCount(); ++r) {
        if (db::variantToDouble(form_->QDt.valueAt(
                r, form_->QDt.fieldByName(QStringLiteral("BackOrder")).index())) > 0) {
            withBackOrder = r;
            break;
        }
    }
    ASSERT_GE(withBackOrder, 0) << "the demo has back orders for this barcode";
    prompts_.clear();
    typeQuantity(withBackOrder, 12);
    // typeQuantity left that row current, so its BackOrder text is the one the notice must show.
    const QString backOrder = form_->QDt[QStringLiteral("BackOrder")].asString();
    EXPECT_TRUE(prompts_.texts().contains(QStringLiteral("ยังมี ยอดค้างจัดอยู่ ") + backOrder))
        << prompts_.texts().join('\n').toStdString();
}

TEST_F(ShareOrder, PackZeroKeepsTheTypedQuantity) {
    newOrderWith(kPack0);
    ASSERT_FALSE(form_->QDt.isEmpty());
    typeQuantity(0, 5);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    EXPECT_LE(rowQuantity(0), 5); // 5, or less when the stock is smaller
}

TEST_F(ShareOrder, AFailedSaveStoresNothingAndARetryStoresOnce) {
    newOrderWith(kPack12);
    typeQuantity(0, 12);
    typeQuantity(1, 24);
    const qint64 headers = count(QStringLiteral("select count(*) from OrderShereHd"));
    const qint64 lines = count(QStringLiteral("select count(*) from OrderShereDt"));
    const qint64 rows = count(QStringLiteral("select count(*) from TranBranch"));
    // The transfer-order insert fails after the header and the lines were written.
    exec(QStringLiteral("create trigger FailInsert before insert on TranBranch begin "
                        "select raise(abort, 'disk full'); end"));
    save();
    // The failure reaches the sink exactly once, with the trigger's message.
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains(QStringLiteral("disk full")));
    // Header and line counts are unchanged, so the lines and header written before the failure
    // were undone with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereHd")), headers);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereDt")), lines);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows);
    // Still on screen as before F10.
    EXPECT_TRUE(form_->IsNewOrder);
    EXPECT_EQ(form_->EdBarcode->text(), kPack12);
    // The order still has no number, so the retry numbers it afresh instead of updating a stored
    // order.
    EXPECT_TRUE(form_->QHd[QStringLiteral("OrderNO")].asString().isEmpty());
    EXPECT_EQ(rowQuantity(1), 24);

    exec(QStringLiteral("drop trigger FailInsert"));
    errors_.clear();
    save();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // The retry stores one header, one line per branch, and two transfer orders for the quantities
    // 12 and 24.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereHd")), headers + 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereDt")),
              lines + count(QStringLiteral("select count(*) from QRV_CONFIG_Nvk.dbo.Branch where "
                                           "StopDatabase = 'N' and BranchCode <> 'DC001'")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows + 2);
}

TEST_F(ShareOrder, AnOrderApprovedOrCancelledElsewhereIsNotSavedAgain) {
    // Each case gives the statement another workstation runs and the Approved and Delflag values
    // expected after the save attempt.
    const struct {
        const char* elsewhere;
        const char* approved;
        const char* delflag;
    } cases[] = {
        {"update OrderShereHd set Approved = 'Y', UpToTranBranch = 'Y' where OrderNO = :p0", "Y",
         "N"},
        {"update OrderShereHd set Delflag = 'Y' where OrderNO = :p0", "N", "Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elsewhere);
        // The form is reset on each pass. Because the previous pass changed the first open order's
        // flags, firstOpenOrder returns a different order here.
        form_->AcNewExecute();
        const QString open = firstOpenOrder();
        ASSERT_FALSE(open.isEmpty());
        loadOrder(open);
        ASSERT_FALSE(form_->IsNewOrder);
        EXPECT_TRUE(form_->AcSave->isEnabled());
        // Another workstation approves or cancels it meanwhile.
        exec(QString::fromUtf8(c.elsewhere), {open});
        const qint64 rows = count(QStringLiteral("select count(*) from TranBranch"));
        prompts_.clear();
        save();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows);
        // Joining both flags with || checks them in one query. The save left them as the other
        // workstation set them.
        EXPECT_EQ(scalar(QStringLiteral("select Approved || Delflag from OrderShereHd where "
                                        "OrderNO = :p0"),
                         {open})
                      .toString(),
                  QString::fromUtf8(c.approved) + QString::fromUtf8(c.delflag));
        // The same refusal message is expected whether the order was approved or cancelled, and
        // Save is disabled afterwards.
        EXPECT_TRUE(prompts_.texts().contains(
            QStringLiteral("ใบแบ่งนี้ถูกอนุมัติจากเครื่องอื่นแล้ว ไม่สามารถบันทึกซ้ำได้ !!")))
            << prompts_.texts().join('\n').toStdString();
        EXPECT_FALSE(form_->AcSave->isEnabled());
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(ShareOrder, ACancelledOrderLoadsReadOnlyAndSaysSo) {
    const QString open = firstOpenOrder();
    ASSERT_FALSE(open.isEmpty());
    exec(QStringLiteral("update OrderShereHd set Delflag = 'Y' where OrderNO = :p0"), {open});
    const qint64 rows = count(QStringLiteral("select count(*) from TranBranch"));

    loadOrder(open);
    EXPECT_FALSE(form_->IsNewOrder);
    EXPECT_FALSE(form_->AcSave->isEnabled());
    // The first status panel shows the cancelled state of the loaded order.
    EXPECT_EQ(form_->StatusPanels[0]->text(), QStringLiteral("ยกเลิก"));
    // F10 is pressed as a key, not by triggering the action, so the disabled Save cannot be
    // reached through its shortcut either.
    QTest::keyClick(form_.get(), Qt::Key_F10);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows);
    // NY: still not approved and still deleted, untouched by the F10.
    EXPECT_EQ(scalar(QStringLiteral("select Approved || Delflag from OrderShereHd where OrderNO "
                                    "= :p0"),
                     {open})
                  .toString(),
              QStringLiteral("NY"));
    // Starting a new order clears the status text left by the cancelled one.
    form_->AcNewExecute();
    EXPECT_TRUE(form_->StatusPanels[0]->text().isEmpty());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(ShareOrder, OpenStoredOrderSavesAndApproves) {
    const QString open = firstOpenOrder();
    loadOrder(open);
    ASSERT_TRUE(form_->AcSave->isEnabled());
    // Lines of this order with a positive quantity, outside DC001, are the ones that must become
    // transfer orders on approval.
    const qint64 positive =
        count(QStringLiteral("select count(*) from OrderShereDt d join OrderShereHd h on h.Id = "
                             "d.OrderShereHd where h.OrderNO = '%1' and d.OrderQnty > 0 and "
                             "d.BranchCode <> 'DC001'")
                  .arg(open));
    save(false); // No: nothing happens
    EXPECT_EQ(
        scalar(QStringLiteral("select Approved from OrderShereHd where OrderNO = '%1'").arg(open))
            .toString(),
        QStringLiteral("N"));
    save();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // Saving an open stored order approves it and marks it passed on to transfer orders.
    EXPECT_EQ(scalar(QStringLiteral("select Approved || UpToTranBranch from OrderShereHd where "
                                    "OrderNO = '%1'")
                         .arg(open))
                  .toString(),
              QStringLiteral("YY"));
    // Exactly one transfer order per positive line was written for this order.
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TranBranch where OrderNo = '%1'").arg(open)),
        positive);
}

class ShareOrderWithoutAddRight : public ShareOrder {
protected:
    // Same fixture, run as demo user 3.
    ShareOrderWithoutAddRight() : ShareOrder(3) {}
};

TEST_F(ShareOrderWithoutAddRight, OpenOrderCannotBeSaved) {
    const QString open = firstOpenOrder();
    loadOrder(open);
    EXPECT_FALSE(form_->IsNewOrder);
    // An open stored order loads, but this user gets no Save.
    EXPECT_FALSE(form_->AcSave->isEnabled());
}

} // namespace

namespace {

TEST_F(ShareOrder, TypingADigitInTheGridEditsTheQuantityAndEnterMovesOn) {
    newOrderWith(kPack12);
    ASSERT_FALSE(form_->QDt.isEmpty());
    ui::DbGrid* grid = form_->GridDt;
    const int qtyColumn = grid->datasetModel()->columnOf(QStringLiteral("OrderQnty"));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, qtyColumn));
    // The first key is sent to the grid's focus widget and opens the quantity editor. The second
    // key goes to the editor, which now has the focus.
    QTest::keyClicks(grid->focusWidget(), QStringLiteral("1"));
    ASSERT_TRUE(grid->isEditing());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(grid->isEditing());
    // Return stores 13, which rounds to two packs of 12. The cursor moves along the same row to a
    // later editable cell.
    EXPECT_EQ(rowQuantity(0), 24) << "13 rounded up to two packs of 12";
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_GT(grid->currentIndex().column(), qtyColumn) << "on to the next editable cell";
    EXPECT_EQ(form_->quantityTotal(), 24);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

} // namespace

namespace {

// F5 in the number and barcode edits opens the lookups; OK brings their choice in.
TEST_F(ShareOrder, LookupsFillTheNumberAndTheBarcode) {
    // An order that is already approved and passed on, picked by the lowest Id.
    const QString approved = scalar(QStringLiteral("select OrderNO from OrderShereHd where "
                                                   "Approved = 'Y' and UpToTranBranch = 'Y' "
                                                   "order by Id limit 1"))
                                 .toString();
    // The first F5 lookup is cancelled and must leave the number edit empty.
    prompts_.answerModal([](QDialog&) { return int(QDialog::Rejected); }); // Cancel first
    form_->EdOrderNO->setFocus();
    QTest::keyClick(form_->EdOrderNO, Qt::Key_F5);
    EXPECT_TRUE(form_->EdOrderNO->text().isEmpty());
    // The second F5 lookup returns this number as if the clerk had picked it, and the edit takes
    // it.
    prompts_.answerModal([&](QDialog& d) {
        dynamic_cast<TFrSearchOrderShereNo&>(d).SelectedCode = approved;
        return int(QDialog::Accepted);
    });
    QTest::keyClick(form_->EdOrderNO, Qt::Key_F5);
    EXPECT_EQ(form_->EdOrderNO->text(), approved);
    form_->EdOrderNOExit();
    EXPECT_FALSE(form_->IsNewOrder);
    EXPECT_FALSE(form_->AcSave->isEnabled()) << "an approved order is read-only";
    // Both F5 presses opened a modal, and the scripted prompts recorded each one.
    ASSERT_EQ(prompts_.modals().size(), 2u);

    // A new order is started so the barcode edit is available for the product lookup.
    form_->AcNew->trigger();
    form_->EdOrderNOExit();
    prompts_.answerModal([&](QDialog& d) {
        auto& lookup = dynamic_cast<TF_SearchProductUnitsTivasMaster&>(d);
        // The barcode lookup is opened limited to small units.
        EXPECT_EQ(lookup.SmallUnitOnly, QStringLiteral("Y"));
        // The clerk typed into the lookup: its window has the focus as it closes.
        QApplication::setActiveWindow(&lookup);
        lookup.InputName->setFocus();
        // The picked barcode is padded with spaces and lower-cased. The edit must show it trimmed
        // and in upper case.
        lookup.SelectedBarcode = QStringLiteral(" ") + kPack12.toLower() + QStringLiteral(" ");
        return int(QDialog::Accepted);
    });
    form_->BtSearchBarcode->click();
    EXPECT_EQ(form_->EdBarcode->text(), kPack12);
    EXPECT_FALSE(form_->QDt.isEmpty()) << "picked like typed: the grid is filled";
    EXPECT_FALSE(form_->EdBarcode->isEnabled());
    // After the pick, the grid's selected field is the quantity, ready for typing.
    EXPECT_EQ(form_->GridDt->selectedField()->name(), QStringLiteral("OrderQnty"));
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

} // namespace

namespace {

TEST_F(ShareOrder, ASecondSaveWhileOneRunsDoesNothing) {
    newOrderWith(kPack12);
    typeQuantity(0, 12);
    const qint64 headers = count(QStringLiteral("select count(*) from OrderShereHd"));
    int confirmations = 0;
    // onEntry runs for each prompt as it is shown. While the save confirmation is up, Save is
    // triggered again.
    prompts_.onEntry = [&](const ui::ScriptedPrompts::Entry& e) {
        if (e.confirmation) {
            ++confirmations;
            form_->AcSave->trigger(); // F10 again while the question is up
        }
    };
    save();
    // The hook is cleared so that later prompts in this test do not trigger Save.
    prompts_.onEntry = {};
    // The nested trigger asked nothing and stored nothing: one confirmation and one new header.
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereHd")), headers + 1);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

} // namespace

namespace {

TEST_F(ShareOrder, F10WithAQuantityStillInItsCellStoresIt) {
    newOrderWith(kPack12);
    ui::DbGrid* grid = form_->GridDt;
    const int qtyColumn = grid->datasetModel()->columnOf(QStringLiteral("OrderQnty"));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, qtyColumn));
    QTest::keyClicks(grid->focusWidget(), QStringLiteral("1"));
    ASSERT_TRUE(grid->isEditing());
    // 13 is still in the open editor and has not been committed when Save is triggered.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    const qint64 rows = count(QStringLiteral("select count(*) from TranBranch"));
    save();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // The save commits the open editor first. One transfer order is written, with 13 rounded to
    // 24.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TranBranch")), rows + 1);
    EXPECT_EQ(scalar(QStringLiteral("select OrderQnty from TranBranch order by Id desc limit 1"))
                  .toDouble(),
              24)
        << "typed 13, stored rounded up to two packs";
}

TEST_F(ShareOrder, SavingAStoredOrderRewritesEveryShownRowsFigures) {
    const QString open = firstOpenOrder();
    // The stored lines get figures of 999 that the grid will not show when the order is loaded.
    exec(QStringLiteral("update OrderShereDt set BackOrder = 999, ProductRoute = 999, MaxStock "
                        "= 999 where OrderShereHd = (select Id from OrderShereHd where OrderNO "
                        "= '%1')")
             .arg(open));
    loadOrder(open);
    save();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // No line keeps MaxStock 999, so saving rewrote each row from the figures shown in the grid.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OrderShereDt where MaxStock = 999 and "
                                   "OrderShereHd = (select Id from OrderShereHd where OrderNO = "
                                   "'%1')")
                        .arg(open)),
              0)
        << "each shown row stores the figures of the grid at saving";
}

} // namespace

namespace {

TEST_F(ShareOrder, EscInTheGridAsksTheExitQuestionAndEnterStaysInTheGrid) {
    newOrderWith(kPack12);
    ui::DbGrid* grid = form_->GridDt;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // Key preview stays on while the grid has the focus, so the form still sees its keys.
    EXPECT_TRUE(form_->keyPreview()) << "the grid keeps the form's key preview";
    // Return in the grid moves from column 0 to column 1 and keeps the focus in the grid.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid) << "Enter moves between cells, not out";
    EXPECT_EQ(grid->currentIndex().column(), 1);
    prompts_.clear();
    // With no answer queued, the scripted question is answered No.
    QTest::keyClick(grid, Qt::Key_Escape); // answered No: the form stays
    ASSERT_EQ(prompts_.entries().size(), 1u);
    EXPECT_TRUE(prompts_.entries()[0].confirmation);
    // The only prompt is the form's exit question, asked as a confirmation.
    EXPECT_EQ(prompts_.entries()[0].text, TFrForm::exitQuestion());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), grid);
    // After No, the form stays open and the grid keeps the focus and cell it had.
    EXPECT_EQ(grid->currentIndex().column(), 1);
}

// The exit question shown as the real box over the form, answered once the box has taken
// the focus from the form's window, as it does for a person.
class ShownQuestion : public ui::Prompts {
public:
    // Messages are only recorded; no box is shown for them.
    void message(const ui::MessageRequest& request) override { asked << request.text; }
    // Shows the real confirmation box, activates it and waits until it becomes the active window.
    // tookFocus records whether that happened in time. The box is then hidden and yes is returned,
    // with no key pressed in it.
    bool confirm(const ui::ConfirmRequest& request) override {
        asked << request.text;
        const auto box = ui::WidgetPrompts::confirmBox(request);
        box->show();
        box->activateWindow();
        // qWaitFor polls with its default timeout and gives false when the box never becomes
        // active.
        tookFocus = QTest::qWaitFor([&] { return QApplication::activeWindow() == box.get(); });
        box->hide();
        return yes;
    }
    bool yes = false;
    bool tookFocus = false;
    QStringList asked;
};

TEST_F(ShareOrder, EscWhileACellIsEditedAsksTheExitQuestionAndNoKeepsTheEdit) {
    newOrderWith(kPack12);
    ui::DbGrid* grid = form_->GridDt;
    const int qtyColumn = grid->datasetModel()->columnOf(QStringLiteral("OrderQnty"));
    const int remarkColumn = grid->datasetModel()->columnOf(QStringLiteral("Remark"));
    int roundings = 0;
    // QRoundup is opened for each rounding. Counting its afterOpen signals shows whether a typed
    // quantity reached the rounding.
    QObject::connect(&form_->QRoundup, &db::Dataset::afterOpen, [&] { ++roundings; });
    const struct {
        const char* what;
        int column;
        const char* keys;
        bool shownBox;
    } cases[] = {
        {"quantity, scripted answer", qtyColumn, "13", false},
        {"quantity, real box", qtyColumn, "13", true},
        {"remark, scripted answer", remarkColumn, "late", false},
        {"remark, real box", remarkColumn, "late", true},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 is never used by the loop; each case gets a fresh row from 1 on.
        ++row; // a fresh row each time
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == form_.get(); }));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, c.column));
        typeKeys(QString::fromLatin1(c.keys));
        ASSERT_TRUE(grid->isEditing());
        // The open editor now holds the focus. It may be a combo box or a line edit, and
        // editorText reads either one.
        QWidget* const editor = QApplication::focusWidget();
        const auto editorText = [editor] {
            if (auto* combo = qobject_cast<QComboBox*>(editor)) {
                return combo->currentText();
            }
            auto* edit = qobject_cast<QLineEdit*>(editor);
            return edit ? edit->text() : QString();
        };
        ASSERT_EQ(editorText(), QString::fromLatin1(c.keys));
        roundings = 0;

        ShownQuestion shown;
        // The real-box prompts are installed only for their case and removed at the end of the
        // iteration. shown is declared first, so it outlives the scope that points to it.
        std::optional<ui::ScopedPrompts> showing;
        if (c.shownBox) {
            showing.emplace(shown);
        } else {
            prompts_.clear();
        }
        QTest::keyClick(editor, Qt::Key_Escape); // answered No
        const QStringList asked = c.shownBox ? shown.asked : prompts_.texts();
        EXPECT_EQ(asked, QStringList{TFrForm::exitQuestion()});
        if (c.shownBox) {
            EXPECT_TRUE(shown.tookFocus);
            // The form is made active again, because the real box took the focus away from it.
            form_->activateWindow();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return QApplication::activeWindow() == form_.get(); }));
        }
        EXPECT_TRUE(form_->isVisible());
        ASSERT_TRUE(grid->isEditing()) << "the editor is still open";
        EXPECT_EQ(QApplication::focusWidget(), editor);
        EXPECT_EQ(editorText(), QString::fromLatin1(c.keys));
        // Esc answered No neither stores nor rounds the typed value; the editor keeps it as it
        // was.
        EXPECT_EQ(rowQuantity(row), 0) << "nothing stored yet";
        EXPECT_EQ(roundings, 0);

        // Enter still stores the value and moves on.
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(grid->isEditing());
        EXPECT_EQ(QApplication::focusWidget(), grid);
        if (c.column == qtyColumn) {
            // After Enter, 13 is stored as 24 through exactly one rounding.
            EXPECT_EQ(rowQuantity(row), 24);
            EXPECT_EQ(roundings, 1);
        }
    }

    // Yes leaves, with the editor open.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, qtyColumn));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    ASSERT_TRUE(grid->isEditing());
    prompts_.clear();
    // Yes to the exit question closes the form even though a cell editor is still open.
    prompts_.answer(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(prompts_.texts(), QStringList{TFrForm::exitQuestion()});
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

} // namespace

namespace {

TEST_F(ShareOrder, AFailedApprovalKeepsTheRowsWithoutQuantity) {
    const QString open = firstOpenOrder();
    const QString lines = QStringLiteral("select count(*) from OrderShereDt where OrderShereHd = "
                                         "(select Id from OrderShereHd where OrderNO = '%1')")
                              .arg(open);
    const qint64 stored = count(lines);
    loadOrder(open);
    const int shown = form_->QDt.recordCount();
    // The order must have lines with quantity 0 for the approval to remove.
    ASSERT_GT(count(lines + QStringLiteral(" and OrderQnty = 0")), 0);
    // The approval fails at its transfer order insert, the same way as in the failed save test.
    exec(QStringLiteral("create trigger FailInsert before insert on TranBranch begin "
                        "select raise(abort, 'disk full'); end"));
    prompts_.answer(true);
    form_->AcApproved->trigger();
    ASSERT_EQ(errors_.size(), 1);
    // After the failure, the grid still shows every row and the stored line count is unchanged.
    EXPECT_EQ(form_->QDt.recordCount(), shown) << "the order stays on screen as it was";
    EXPECT_EQ(count(lines), stored);

    exec(QStringLiteral("drop trigger FailInsert"));
    errors_.clear();
    prompts_.answer(true);
    form_->AcApproved->trigger();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // The successful retry removes the lines without quantity and marks the order approved and
    // passed on.
    EXPECT_EQ(count(lines + QStringLiteral(" and OrderQnty = 0")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Approved || UpToTranBranch from OrderShereHd where "
                                    "OrderNO = '%1'")
                         .arg(open))
                  .toString(),
              QStringLiteral("YY"));
}

} // namespace

namespace {

TEST_F(ShareOrder, TheQuantityCellTakesNumbersOnlyAndWithinTheIntRange) {
    newOrderWith(kPack12);
    ASSERT_FALSE(form_->QDt.isEmpty());
    ui::DbGrid* grid = form_->GridDt;
    const int qtyColumn = grid->datasetModel()->columnOf(QStringLiteral("OrderQnty"));
    int roundings = 0;
    QObject::connect(&form_->QRoundup, &db::Dataset::afterOpen, [&] { ++roundings; });
    // The out-of-range message joins two lines with a carriage return and gives the 32-bit int
    // range.
    const QString outOfRange = QStringLiteral("ตัวเลขเกินขอบเขต !!") + QChar(13) +
                               QStringLiteral("ป้อนได้ตั้งแต่ -2,147,483,648 ถึง 2,147,483,647");
    const struct {
        const char* keys;
        double stored; // the row held 24 before
        bool refused;  // out of range: a message, no rounding
    } cases[] = {
        {"abc", 24, false},  // no key taken: the 24 shown stays
        {"๑๒", 24, false},   // Thai digits neither
        {"0x10", 12, false}, // "010" rounds up to a pack
        {"1e5", 24, false},  // "15"
        {"-13", -12, false}, //
        {"12.5", 12, false}, // half to even, then the pack
        {"13.5", 24, false}, //
        {"10000000000000000000", 24, true},
        {"9223372036854775807", 24, true},
        {"2147483648", 24, true},
        {"-2147483649", 24, true},
        {"2147483647.5", 24, true}, // rounds beyond the range
        {"99999999999999999999999999999999999999999999999999", 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The row is reset to 24 before each case, so an entry that is not taken leaves 24.
        typeQuantity(0, 24);
        prompts_.clear();
        roundings = 0;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, qtyColumn));
        typeKeys(QString::fromUtf8(c.keys));
        ASSERT_TRUE(grid->isEditing());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(grid->isEditing());
        EXPECT_EQ(rowQuantity(0), c.stored);
        if (c.refused) {
            // The out-of-range message is the only prompt shown.
            EXPECT_EQ(prompts_.texts().join(QLatin1Char('|')).toStdString(),
                      outOfRange.toStdString());
            EXPECT_EQ(roundings, 0);
        } else {
            EXPECT_FALSE(prompts_.texts().contains(outOfRange));
            // A taken entry is rounded once, even when no key was taken and the 24 is simply
            // stored again.
            EXPECT_EQ(roundings, 1);
        }
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

} // namespace
