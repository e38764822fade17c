// The special order on the demo server, headless through the prompts seam.
#include "data/U_DM.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchBranch.h"
#include "orders/Fr_OrderSpecial.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using testing_support::bind;
using testing_support::exec;
using testing_support::scalar;

const QString kPack12 = QStringLiteral("8850000000102");    // pack 12, stock at the centre
const QString kLargeUnit = QStringLiteral("8850000000119"); // the same product's pack of 6
const QString kPack0 = QStringLiteral("8850000000300");     // picking multiple 0
const QString kOther = QStringLiteral("8850000000508");     // another product, pack 12
// A further barcode, giving the barcode test a third line.
const QString kThird = QStringLiteral("8850000000706");

// "SP", this year's last two digits and n padded to eight digits: in 2024, n = 1 gives
// "SP2400000001". The tests load demoOrder(1) and demoOrder(2) as stored orders.
QString demoOrder(int n) {
    return QStringLiteral("SP%1%2")
        .arg(QDate::currentDate().year() % 100, 2, 10, QLatin1Char('0'))
        .arg(n, 8, 10, QLatin1Char('0'));
}

// Each test gets a freshly shown form. The user number goes to DemoModules along with 102;
// SpecialOrderReadOnlyUser passes 3.
class SpecialOrder : public ::testing::Test {
protected:
    explicit SpecialOrder(int user = 1) : modules_(user, 102) {}
    void SetUp() override {
        // guiApp comes first, since widgets need an application object. Waiting for exposure lets
        // the focus and visibility checks hold.
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderSpecial>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override {
        // Any error captured during the test fails it. The form is destroyed here, while the
        // modules, prompts and capture still exist.
        EXPECT_TRUE(errors_.empty()) << errors_.joined();
        form_.reset();
    }

    // Leaving the order number as it is starts a new order on a fresh form. Then the branch is
    // typed and left, as a clerk would do it.
    void newOrderFor(const QString& branch) {
        form_->EdOrderNoExit();
        form_->EdBranchCode->setText(branch);
        form_->EdBranchCodeExit();
    }
    void loadOrder(const QString& number) {
        form_->EdOrderNo->setText(number);
        form_->EdOrderNoExit();
    }
    // The form's in-memory lines. at() reads by 0-based row, while recNo and setRecNo count from
    // 1.
    db::MemTable& lines() { return form_->QMemOrder; }
    QVariant at(int row, const char* field) {
        return lines().valueAt(row, lines().fieldByName(QLatin1String(field)).index());
    }
    // Types a barcode into the current line's cell and leaves it.
    void enterBarcode(const QString& typed) {
        // Edit, set the value, then call BarcodeExit, the handler for leaving the cell, directly
        // rather than through keys.
        lines().edit();
        lines()[QStringLiteral("Barcode")].setValue(typed);
        form_->BarcodeExit();
    }
    // A new line below the last, as moving down past it makes one.
    void newLine() {
        // Appending and posting leaves an empty current line, which the next enterBarcode fills.
        lines().append();
        lines().post();
    }
    // Taking a QVariant lets cases type whole and fractional numbers alike.
    void enterQuantity(const QVariant& qty) {
        lines().edit();
        lines()[QStringLiteral("OrderQnty")].setValue(qty);
        form_->EdOrderQntyExit();
    }

    testing_support::DemoModules modules_;
    ui::ScriptedModalPrompts prompts_;
    // Declared after prompts_, so it is built on an existing object and installs it for the
    // fixture's life. form_ comes last, so it is destroyed first.
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderSpecial> form_;
};

// Flags in the order expectControls checks them: number, branch, save, import, delete shown,
// delete enabled, print.
struct Controls {
    bool orderNo, branch, save, import, deleteShown, deleteEnabled, print;
};

// The order number and branch fields are checked together with their search buttons. The import
// status memo stays hidden in every state tested.
void expectControls(TFrOrderSpecial& f, const Controls& c, const char* state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(f.EdOrderNo->isEnabled(), c.orderNo);
    EXPECT_EQ(f.BtSearchOrderNo->isEnabled(), c.orderNo);
    EXPECT_EQ(f.EdBranchCode->isEnabled(), c.branch);
    EXPECT_EQ(f.BtSearchBranchCode->isEnabled(), c.branch);
    EXPECT_EQ(f.AcSave->isEnabled(), c.save);
    EXPECT_EQ(f.BtImportExcel->isEnabled(), c.import);
    EXPECT_EQ(f.BDel->isVisible(), c.deleteShown);
    EXPECT_EQ(f.AcDel->isEnabled(), c.deleteEnabled);
    EXPECT_EQ(f.BPrint->isEnabled(), c.print);
    EXPECT_TRUE(f.MemoStatusImport->isHidden());
}

TEST_F(SpecialOrder, DocumentStatesFromFreshToBranchFixedAndStored) {
    EXPECT_EQ(form_->windowTitle(), TFrOrderSpecial::captionText());
    EXPECT_TRUE(form_->windowTitle().endsWith(QStringLiteral(" (M24.03.26)")));
    EXPECT_EQ(form_->DocCode, QStringLiteral("PICKSPECIA"));
    // Fresh: number and branch open, import on; save, delete and print off.
    expectControls(*form_, {true, true, false, true, false, false, false}, "fresh");
    EXPECT_TRUE(form_->EdOrderNo->hasFocus());
    EXPECT_EQ(form_->OrderDate->date(), QDate::currentDate());

    // A typed number that matches no special order: a new one, numbered at saving.
    loadOrder(QStringLiteral("SP-NO-SUCH"));
    // The field is emptied and closed, since the number is given only when the order is saved.
    EXPECT_TRUE(form_->IsNewOrder);
    EXPECT_TRUE(form_->EdOrderNo->text().isEmpty());
    EXPECT_TRUE(prompts_.texts().isEmpty()) << "numbers are issued at saving: no message";
    expectControls(*form_, {false, true, false, true, false, false, false}, "number fixed");

    form_->EdBranchCodeExit(); // left empty: nothing happens
    EXPECT_TRUE(prompts_.texts().isEmpty());
    EXPECT_FALSE(form_->AcSave->isEnabled());

    // "  b003 " is trimmed and upper-cased to "B003". The branch is fixed, save opens, and the
    // grid opens on Barcode with one empty line.
    form_->EdBranchCode->setText(QStringLiteral("  b003 "));
    form_->EdBranchCodeExit();
    EXPECT_EQ(form_->EdBranchCode->text(), QStringLiteral("B003"));
    EXPECT_FALSE(form_->LbBranchName->text().isEmpty());
    expectControls(*form_, {false, false, true, true, false, false, false}, "branch fixed");
    EXPECT_EQ(form_->GridDt->selectedField()->name(), QStringLiteral("Barcode"));
    EXPECT_EQ(lines().recordCount(), 1) << "a line to type the first barcode into";

    // AcNew resets between loads. demoOrder(1) gives delete enabled; demoOrder(2) gives delete
    // shown but disabled. New once more closes everything stored and leaves zero lines, unlike the
    // one line after a branch is fixed.
    form_->AcNew->trigger();
    loadOrder(demoOrder(1)); // every row still being picked
    EXPECT_FALSE(form_->IsNewOrder);
    EXPECT_EQ(form_->EdOrderNo->text(), demoOrder(1));
    EXPECT_FALSE(form_->EdBranchCode->text().isEmpty());
    expectControls(*form_, {false, false, false, false, true, true, true}, "stored, cancellable");

    form_->AcNew->trigger();
    loadOrder(demoOrder(2)); // moved on by picking
    expectControls(*form_, {false, false, false, false, true, false, true}, "stored, moved on");
    form_->AcNew->trigger();
    expectControls(*form_, {true, true, false, true, false, false, false}, "fresh again");
    EXPECT_EQ(lines().recordCount(), 0);
}

TEST_F(SpecialOrder, BranchesUnknownOrOutOfOperationAreRefused) {
    // The first branch out of operation in the demo data; the test needs one to exist.
    const QString stopped =
        scalar(QStringLiteral("select BranchCode from QRV_CONFIG_Nvk.dbo.Branch "
                              "where StopDatabase <> 'N' order by BranchCode limit 1"))
            .toString();
    ASSERT_FALSE(stopped.isEmpty());
    // An unknown code and a stopped one each give exactly one message and a fresh document.
    for (const QString& code : {QStringLiteral("ZZ999"), stopped}) {
        SCOPED_TRACE(code.toStdString());
        prompts_.clear();
        newOrderFor(code);
        ASSERT_EQ(prompts_.texts().size(), 1);
        EXPECT_TRUE(form_->EdOrderNo->isEnabled()) << "a fresh document";
        EXPECT_TRUE(form_->EdBranchCode->text().isEmpty());
        EXPECT_FALSE(form_->AcSave->isEnabled());
    }
    // Prompts are cleared at the start of each pass, so value(0) is the stopped branch's message,
    // naming its code.
    EXPECT_EQ(prompts_.texts().value(0),
              QStringLiteral("สาขา ") + stopped +
                  QStringLiteral(" ปิดดำเนินการแล้ว ไม่สามารถสั่งสินค้าให้สาขานี้ได้ !!"));
}

TEST_F(SpecialOrder, BranchLookupIncludesFsBranchesAndFillsTheCode) {
    // Leaving the number first opens the branch field.
    form_->EdOrderNoExit();
    // The lookup is answered by this callback. dynamic_cast to a reference throws std::bad_cast if
    // another dialog opens. The callback checks that FS branches are offered and returns FS001.
    prompts_.answerModal([](QDialog& d) {
        auto& lookup = dynamic_cast<TFrSearchBranch&>(d);
        EXPECT_TRUE(lookup.IncludeFSBranches);
        lookup.SelectedCode = QStringLiteral("FS001");
        return int(QDialog::Accepted);
    });
    form_->EdBranchCode->setFocus();
    QTest::keyClick(form_->EdBranchCode, Qt::Key_F5);
    EXPECT_EQ(form_->EdBranchCode->text(), QStringLiteral("FS001"));
    EXPECT_TRUE(form_->EdBranchCode->isEnabled()) << "checked when the focus leaves";
}

// The stored lines plus one empty line for typing. Each stored line is numbered 1 to n in strictly
// rising product code, has its Barcode equal to BarcodeOld, and has a status text.
TEST_F(SpecialOrder, StoredOrderShowsItsLinesNumberedInProductOrderWithAnEmptyLine) {
    loadOrder(demoOrder(2));
    const int stored = scalar(QStringLiteral("select count(*) from TranBranch where OrderNo = :p0"),
                              {demoOrder(2)})
                           .toInt();
    ASSERT_EQ(lines().recordCount(), stored + 1);
    QString previous;
    for (int i = 0; i < stored; ++i) {
        EXPECT_EQ(at(i, "RecNo").toInt(), i + 1);
        const QString code = at(i, "ProdCode").toString();
        // previous starts empty, which is below any non-empty code, so the first line only needs a
        // code.
        EXPECT_LT(previous, code);
        previous = code;
        EXPECT_EQ(at(i, "Barcode"), at(i, "BarcodeOld"));
        EXPECT_FALSE(at(i, "Status").toString().isEmpty()) << "row " << i;
    }
    EXPECT_TRUE(at(stored, "Barcode").isNull());
    EXPECT_TRUE(at(stored, "RecNo").isNull());
    // The codes' texts: 'B' waits, 'X' and 'C' were not picked in full.
    EXPECT_EQ(at(0, "Status").toString(), QStringLiteral("รอรอบการจัดสินค้า"));
    // After loading, the current line is the first.
    EXPECT_EQ(lines().recNo(), 1);

    form_->AcNew->trigger();
    newOrderFor(QStringLiteral("B003"));
    enterBarcode(kPack12);
    // kPack12 is typed on the first line of the new order. It gets 1 again, not a number following
    // the stored order's lines.
    EXPECT_EQ(at(0, "RecNo").toInt(), 1) << "numbering starts again after New";
}

// The barcode cell's cases, one after another on one order.
TEST_F(SpecialOrder, BarcodeEntryFillsFindsDuplicatesAndKeepsNumbers) {
    newOrderFor(QStringLiteral("B003"));

    enterBarcode(kLargeUnit); // not a smallest unit: as not found, without a message
    // Both Barcode and RecNo are null: the line stays unnumbered.
    EXPECT_TRUE(at(0, "Barcode").isNull());
    EXPECT_TRUE(at(0, "RecNo").isNull());
    EXPECT_TRUE(prompts_.texts().isEmpty());

    // Spaces around the barcode are dropped and the line is filled: number 1, pack 12, the
    // centre's stock and a name.
    enterBarcode(QStringLiteral("  ") + kPack12.toLower() + QStringLiteral(" "));
    EXPECT_EQ(at(0, "Barcode").toString(), kPack12);
    EXPECT_EQ(at(0, "RecNo").toInt(), 1);
    EXPECT_EQ(at(0, "UnitPicking").toInt(), 12);
    EXPECT_EQ(at(0, "OnHand").toDouble(), 1608) << "every warehouse of the centre";
    EXPECT_FALSE(at(0, "ThaiName").toString().isEmpty());
    // 24 is two packs of 12, so rounding leaves it at 24.
    enterQuantity(24);

    newLine();
    enterBarcode(kOther);
    EXPECT_TRUE(at(1, "OrderQnty").isNull()) << "a new line's quantity stays empty";
    newLine();
    enterBarcode(kThird);
    ASSERT_EQ(lines().recordCount(), 3);
    // Lines are numbered in order: the third gets 3.
    EXPECT_EQ(at(2, "RecNo").toInt(), 3);

    // Unchanged: the line stays exactly as it was.
    lines().setRecNo(1);
    enterBarcode(kPack12);
    EXPECT_EQ(at(0, "Barcode").toString(), kPack12);
    EXPECT_EQ(at(0, "RecNo").toInt(), 1);
    EXPECT_EQ(at(0, "OrderQnty").toDouble(), 24);

    // A barcode line 3 holds, typed on a new line: the cursor goes to line 3.
    newLine();
    enterBarcode(kThird);
    EXPECT_EQ(lines().recNo(), 3);
    EXPECT_TRUE(at(3, "Barcode").isNull()) << "the new line is left without a barcode";
    EXPECT_TRUE(at(3, "RecNo").isNull());

    // Changed to another product: refilled, number and quantity kept.
    lines().setRecNo(1);
    // kPack0 has picking multiple 0; the line keeps number 1 and quantity 24.
    enterBarcode(kPack0);
    EXPECT_EQ(at(0, "Barcode").toString(), kPack0);
    EXPECT_EQ(at(0, "UnitPicking").toInt(), 0);
    EXPECT_EQ(at(0, "RecNo").toInt(), 1);
    EXPECT_EQ(at(0, "OrderQnty").toDouble(), 24);

    // Not found on a numbered line: emptied but numbered still; refilled without a new one.
    lines().setRecNo(2);
    enterBarcode(QStringLiteral("NO-SUCH"));
    EXPECT_TRUE(at(1, "Barcode").isNull());
    EXPECT_EQ(at(1, "RecNo").toInt(), 2);
    enterBarcode(kPack12);
    EXPECT_EQ(at(1, "RecNo").toInt(), 2);
    lines().setRecNo(4);
    enterBarcode(kOther);
    EXPECT_EQ(at(3, "RecNo").toInt(), 4) << "the next number, not one taken by a not-found line";
    // No message was shown in the whole sequence, not even for the duplicate or the unknown code.
    EXPECT_TRUE(prompts_.texts().isEmpty());
}

// One row of the table: the pack set as UnitPicking, the typed quantity, OnHand, the Negative
// flag, the expected OrderQnty, and whether the stock message is expected.
struct QuantityCase {
    const char* name;
    double pack;
    QVariant typed;
    double onHand;
    const char* negative;
    double expected;
    bool stockMessage;
};

TEST_F(SpecialOrder, QuantitiesAreRoundedUpToPacksAndHeldAgainstTheCentresStock) {
    // Typed quantities lose their fraction and round up to whole packs: 10 gives 12, 25 gives 36
    // (three packs), 10.5 reads as 10 and gives 12, and 0.4 gives 0. With no pack, 7 stays 7 and
    // 2.6 becomes 3. With 30 typed, 36 exceeds 30 on hand: Negative "N" gives 0 and the message,
    // while Negative "Y" keeps 36. An on-hand of 35.6 reads as 36, which is enough for 36.
    const QuantityCase cases[] = {
        {"10 in 12s", 12, 10, 1000, "N", 12, false},
        {"25 in 12s", 12, 25, 1000, "N", 36, false},
        {"24 in 12s", 12, 24, 1000, "N", 24, false},
        {"0 in 12s", 12, 0, 1000, "N", 0, false},
        {"10.5 reads as 10", 12, 10.5, 1000, "N", 12, false},
        {"0.4 reads as 0", 12, 0.4, 1000, "N", 0, false},
        {"no pack: as typed", 0, 7, 1000, "N", 7, false},
        {"no pack: whole number", 0, 2.6, 1000, "N", 3, false},
        {"short stock", 12, 30, 30, "N", 0, true},
        {"35.6 reads as 36", 12, 30, 35.6, "N", 36, false},
        {"may go below zero", 12, 30, 30, "Y", 36, false},
    };
    // One line carries all the cases; each case overwrites its pack, stock and flag before typing.
    newOrderFor(QStringLiteral("B003"));
    enterBarcode(kPack12);
    for (const QuantityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case's messages are checked on their own.
        prompts_.clear();
        lines().edit();
        lines()[QStringLiteral("UnitPicking")].setValue(c.pack);
        lines()[QStringLiteral("OnHand")].setValue(c.onHand);
        lines()[QStringLiteral("Negative")].setValue(QLatin1String(c.negative));
        enterQuantity(c.typed);
        // Exact comparison works because every expected quantity is whole.
        EXPECT_EQ(lines()[QStringLiteral("OrderQnty")].asFloat(), c.expected);
        EXPECT_EQ(prompts_.texts(), c.stockMessage
                                        ? QStringList{QStringLiteral("มีสินค้าคงเหลือไม่พอจัดให้สาขา")}
                                        : QStringList{});
    }
}

TEST_F(SpecialOrder, OrderableQuantityCheckCutsAnAllocatedLine) {
    newOrderFor(QStringLiteral("B003"));
    enterBarcode(kPack12);
    lines().edit();
    // Marked as allocated, the line is also held against the orderable amount.
    lines()[QStringLiteral("OrderAllocate")].setValue(QStringLiteral("Y"));
    enterQuantity(1500); // 1,608 at the centre, 168 outstanding: 1,440 may be ordered
    // 1,440 is 120 packs of 12, so rounding leaves the cut amount unchanged.
    EXPECT_EQ(lines()[QStringLiteral("OrderQnty")].asFloat(), 1440);
    // The message joins the barcode part and the refusal with a carriage return, QChar(13).
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("Barcode : ") + kPack12 + QChar(13) +
                                            QStringLiteral("ไม่สามารถ สั่งสินค้าเกินจำนวน สั่งจัดได้ !!")});
}

TEST_F(SpecialOrder, CancellingAStoredOrderAllOrNothing) {
    const QString number = demoOrder(1);
    // The order rows' distinct CloseOrder codes, joined into one text; a single code means all
    // rows agree.
    const auto codes = [&] {
        return scalar(QStringLiteral("select group_concat(distinct CloseOrder) from TranBranch "
                                     "where OrderNo = :p0"),
                      {number})
            .toString();
    };
    // Picking, on another connection, moves one row on after the order was loaded:
    // nothing changes.
    loadOrder(number);
    ASSERT_TRUE(form_->AcDel->isEnabled());
    {
        // A second connection named PICKING with the same parameters. The block closes the query
        // and connection before the form acts.
        db::Connection picking(QStringLiteral("PICKING"));
        picking.params() = modules_.services().business().params();
        picking.open();
        db::Query q(QStringLiteral("PICKING"),
                    db::SqlSource("update TranBranch set CloseOrder = 'A' where Id = (select "
                                  "min(Id) from TranBranch where OrderNo = :p0)"));
        bind(q, {number});
        EXPECT_EQ(q.execSQL(), 1);
    }
    // Yes to the question. Two prompt texts follow, and no row becomes 'C', because one row is no
    // longer as it was loaded.
    prompts_.answer(true);
    form_->AcDel->trigger();
    EXPECT_EQ(prompts_.texts().size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TranBranch where OrderNo = :p0 and "
                                    "CloseOrder = 'C'"),
                     {number})
                  .toInt(),
              0);
    EXPECT_FALSE(form_->AcDel->isEnabled()) << "reloaded: a row has moved on";

    // Every row is set back to 'P' directly; reloading after New makes delete available again.
    exec(QStringLiteral("update TranBranch set CloseOrder = 'P' where OrderNo = :p0"), {number});
    form_->AcNew->trigger();
    loadOrder(number);
    prompts_.clear();
    prompts_.answer(false); // asked, declined
    form_->AcDel->trigger();
    // Declined: the rows stay 'P'.
    EXPECT_EQ(codes(), QStringLiteral("P"));

    // Accepted: every row becomes 'C' and gets the remark, the form reloads, and delete closes.
    // Prompts were cleared before the declined question, so the two texts are the two questions.
    prompts_.answer(true);
    form_->AcDel->trigger();
    EXPECT_EQ(codes(), QStringLiteral("C"));
    EXPECT_EQ(
        scalar(QStringLiteral("select min(Remark) from TranBranch where OrderNo = :p0"), {number})
            .toString(),
        QStringLiteral("ยกเลิก Order "));
    EXPECT_EQ(at(0, "Status").toString(), QStringLiteral("จัดสินค้าไม่ครบ ")) << "reloaded";
    EXPECT_FALSE(form_->AcDel->isEnabled());
    EXPECT_EQ(prompts_.texts().size(), 2) << "two questions, no message";
}

class SpecialOrderReadOnlyUser : public SpecialOrder {
protected:
    // User 3. Stored orders show delete but disabled, and a fixed branch leaves save off.
    SpecialOrderReadOnlyUser() : SpecialOrder(3) {}
};

TEST_F(SpecialOrderReadOnlyUser, CannotSaveOrCancel) {
    loadOrder(demoOrder(1));
    EXPECT_TRUE(form_->BDel->isVisible());
    EXPECT_FALSE(form_->AcDel->isEnabled());
    form_->AcNew->trigger();
    newOrderFor(QStringLiteral("B003"));
    EXPECT_FALSE(form_->AcSave->isEnabled());
}

// Through keys, as a clerk works: Enter between cells, a barcode typed into its cell, F5 in
// the barcode column only, down past the last line for a new one, Esc kept by the grid.
TEST_F(SpecialOrder, GridKeys) {
    // After the branch is fixed, the focus is in the grid and keyPreview is off, so keys reach the
    // grid.
    newOrderFor(QStringLiteral("B003"));
    ASSERT_TRUE(form_->GridDt->hasFocus());
    EXPECT_FALSE(form_->keyPreview()) << "the grid has the keys";

    // After the first key the focus moves to the editor, so each key goes to whatever has the
    // focus. The digits are unchanged by toLower.
    for (const QChar c : kPack12.toLower()) { // the first key opens the cell's editor
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    ASSERT_TRUE(form_->Barcode);
    // Return stores the barcode and moves to ThaiName.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(at(0, "Barcode").toString(), kPack12);
    EXPECT_EQ(form_->GridDt->selectedField()->name(), QStringLiteral("ThaiName"));

    QTest::keyClick(form_->GridDt, Qt::Key_F5); // not the barcode column
    EXPECT_TRUE(prompts_.modals().empty());

    // Down past a filled last line appends a second line; on an empty last line it adds none.
    QTest::keyClick(form_->GridDt, Qt::Key_Down);
    EXPECT_EQ(lines().recordCount(), 2);
    QTest::keyClick(form_->GridDt, Qt::Key_Down);
    EXPECT_EQ(lines().recordCount(), 2) << "an empty last line gets no other below it";

    form_->GridDt->setSelectedField(QStringLiteral("Barcode"));
    prompts_.answerModal([](QDialog& d) {
        auto& lookup = dynamic_cast<TF_SearchProductUnitsTivasMaster&>(d);
        EXPECT_EQ(lookup.SmallUnitOnly, QStringLiteral("Y"));
        lookup.SelectedBarcode = kOther;
        return int(QDialog::Accepted);
    });
    QTest::keyClick(form_->GridDt, Qt::Key_F5);
    EXPECT_EQ(prompts_.modals().size(), 1u);
    EXPECT_EQ(at(1, "Barcode").toString(), kOther);
    EXPECT_EQ(at(1, "RecNo").toInt(), 2);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(prompts_.texts().isEmpty()) << "Esc in the grid does not ask to leave";
    // With the focus moved out of the grid into the branch field, keyPreview is on again.
    form_->EdBranchCode->setEnabled(true);
    form_->EdBranchCode->setFocus();
    EXPECT_TRUE(form_->keyPreview());
}

// The product lookup, opened from the barcode cell by F5 or by the cell's own button, fills
// the line as soon as it closes with a choice, wherever the focus was left when it closed.
TEST_F(SpecialOrder, APickedProductFillsItsLineAtOnce) {
    // Runs twice, first with F5 in the cell, then with the cell's button, each time on the last
    // line.
    newOrderFor(QStringLiteral("B003"));
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "the cell's button" : "F5 in the cell");
        // The current last line, 0-based.
        const int row = lines().recordCount() - 1;
        QTest::keyClick(QApplication::focusWidget(), '8'); // opens the cell's editor
        ASSERT_TRUE(form_->Barcode);
        const QString pick = byButton ? kOther : kPack12;
        prompts_.answerModal([&](QDialog& d) {
            auto& lookup = dynamic_cast<TF_SearchProductUnitsTivasMaster&>(d);
            // The clerk typed into the lookup: its window had the focus when it closed.
            QApplication::setActiveWindow(&lookup);
            lookup.InputName->setFocus();
            lookup.SelectedBarcode = pick;
            return int(QDialog::Accepted);
        });
        if (byButton) {
            // The cell's button is reached as the editor's first action and triggered directly.
            const QList<QAction*> actions = form_->Barcode->actions();
            ASSERT_FALSE(actions.isEmpty());
            actions.constFirst()->trigger();
        } else {
            QTest::keyClick(form_->Barcode, Qt::Key_F5);
        }
        EXPECT_FALSE(form_->GridDt->isEditing()) << "the cell is stored and closed";
        EXPECT_EQ(at(row, "Barcode").toString(), pick);
        EXPECT_FALSE(at(row, "ThaiName").toString().isEmpty()) << "filled without another key";
        EXPECT_EQ(at(row, "RecNo").toInt(), row + 1);
        // A new line is added, the barcode column is selected again, the form is made active and
        // the grid focused, so the next pass's key opens the editor.
        newLine();
        form_->GridDt->setSelectedField(QStringLiteral("Barcode"));
        QApplication::setActiveWindow(form_.get());
        form_->GridDt->setFocus();
    }
    // No message in either pass.
    EXPECT_TRUE(prompts_.texts().isEmpty()) << prompts_.texts().join('|').toStdString();
}

} // namespace
