// Importing a special order's lines from a spreadsheet file, on the demo server, headless.
#include "orders/Fr_OrderSpecial.h"
#include "platform/db/DbError.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"
#include "support/TestProducts.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using testing_support::bind;
using testing_support::exec;
using testing_support::scalar;

// This barcode shows pack rounding: an ordered 10 is stored as 12, one whole pack. It is also the
// barcode the tests repeat to make a duplicate row.
const QString kPack12 = QStringLiteral("8850000000102"); // pack 12, 1,608 at the centre
// This barcode also comes in packs of 12, so the first import test turns an ordered 25 into 36,
// which is three packs.
const QString kOther = QStringLiteral("8850000000508");  // pack 12, 334 at the centre
// This is the header the import expects. A lower-case copy is accepted, while a reordered, longer
// or shorter header is refused.
const QString kHeader = QStringLiteral("BarCode,ThaiName,UOM,Order_Qty\n");
// In a status line this text follows " BarCode :" and a barcode whose quantity is more than the
// stock on hand, keeping its spaces at both ends; the rejected-rows file carries it without them.
const QString kStockLine = QStringLiteral(" มีสินค้าคงเหลือไม่พอจัดให้สาขา ");

// Scripted prompts whose messages are also shown as the real boxes and answered with real
// input (a key sent to the box, or a click on its button), as a clerk answers them.
class BoxesAnsweredByInput : public ui::ScriptedModalPrompts {
public:
    // These are the three ways a clerk closes a message box: Return, Escape, or a click on its OK
    // button.
    enum class Input { Enter, Escape, Click };
    // A test sets this before an import; it stays Enter unless changed.
    Input input = Input::Enter;
    std::vector<bool> closed; // per message: the box closed on that input

    // Each message goes first to the scripted base, so texts() lists it however the box ends. A
    // real box is then built from the same request, shown and sent the chosen input, and whether
    // it closed is recorded.
    void message(const ui::MessageRequest& request) override {
        ScriptedModalPrompts::message(request);
        const auto box = ui::WidgetPrompts::messageBox(request);
        bool finished = false;
        // The box emits finished only when it actually closes, so the flag stays false if the
        // input is swallowed.
        QObject::connect(box.get(), &QDialog::finished, box.get(), [&] { finished = true; });
        // The box is shown first so the key or click goes to a visible box, as the clerk sees it.
        box->show();
        switch (input) {
        case Input::Enter:
            QTest::keyClick(box.get(), Qt::Key_Return);
            break;
        case Input::Escape:
            QTest::keyClick(box.get(), Qt::Key_Escape);
            break;
        case Input::Click:
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            break;
        }
        // There is one entry per message, in order, so a test that expects one box compares
        // against a single true.
        closed.push_back(finished);
    }
};

// Each test gets a shown TFrOrderSpecial on the demo modules, with prompts answered by prompts_
// and reported errors gathered in errors_, which must stay empty.
class SpecialImport : public ::testing::Test {
protected:
    // Derived fixtures pass false to leave the branch unset, so they can type one themselves.
    explicit SpecialImport(bool fixBranch = true) : fixBranch_(fixBranch) {}
    void SetUp() override {
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderSpecial>();
        form_->show();
        // This waits until the window is really on screen, since the tests send keyboard and mouse
        // input to its widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        // This runs the exit handler of the order-number field while the field is empty, as when a
        // clerk tabs past it, before any branch is set.
        form_->EdOrderNoExit();
        if (fixBranch_) {
            // B003 is typed and then confirmed through the field's exit handler, the same path
            // that Enter takes.
            form_->EdBranchCode->setText(QStringLiteral("B003"));
            form_->EdBranchCodeExit();
        }
    }
    void TearDown() override {
        // An error reported anywhere in the test fails it here, with all messages joined into the
        // failure text.
        EXPECT_TRUE(errors_.empty()) << errors_.joined();
        // The form is destroyed while prompts_, scope_ and errors_ still stand.
        form_.reset();
    }

    // Imports a csv file of these lines, picked in the open dialog.
    void import(const QString& text) {
        // Files are numbered lines1.csv, lines2.csv and so on in the temporary directory, so two
        // imports in one test never share a file.
        const QString path = dir_.filePath(QStringLiteral("lines%1.csv").arg(++files_));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The text is written as UTF-8 bytes, without a byte-order mark.
        f.write(text.toUtf8());
        f.close();
        importFile(path);
    }
    void importFile(const QString& path) {
        // The handler answers the next modal dialog, which must be the open-file dialog: it checks
        // the filter, selects the path and accepts, as a clerk picking the file would.
        prompts_.answerModal([path](QDialog& d) {
            auto& dialog = dynamic_cast<QFileDialog&>(d);
            // value(0) yields an empty string when the dialog has no filter, so the check fails
            // instead of reading out of range.
            EXPECT_EQ(dialog.nameFilters().value(0),
                      QStringLiteral("Spreadsheets (*.xlsx *.xlsm *.xls *.ods *.csv *.txt)"));
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        });
        // The import runs within the click, and the tests read the grid, memo and prompts right
        // after it returns.
        form_->BtImportExcel->click();
    }
    // This collects the Barcode of each row of QMemOrder from top to bottom; an empty line gives
    // an empty string.
    QStringList barcodes() {
        QStringList out;
        db::MemTable& lines = form_->QMemOrder;
        for (int r = 0; r < lines.recordCount(); ++r) {
            out << lines.valueAt(r, lines.fieldByName(QStringLiteral("Barcode")).index())
                       .toString();
        }
        return out;
    }
    // This reads one cell by row index and field name, and is used for quantities and record
    // numbers.
    QVariant at(int row, const char* field) {
        db::MemTable& lines = form_->QMemOrder;
        return lines.valueAt(row, lines.fieldByName(QLatin1String(field)).index());
    }
    // The memo is split at each newline, so an empty line in it stays as an empty entry.
    QStringList statusLines() {
        return form_->MemoStatusImport->toPlainText().split(QLatin1Char('\n'));
    }

    bool fixBranch_;
    // This is declared first, so the demo modules are up before the prompts and the form and are
    // destroyed last.
    testing_support::DemoModules modules_{1, 102};
    BoxesAnsweredByInput prompts_;
    // This makes prompts_ answer prompts while the fixture lives; being declared after prompts_,
    // it is torn down before it.
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderSpecial> form_;
    // The directory is removed, with its files, when the fixture is destroyed.
    QTemporaryDir dir_;
    // This counter drives the numbered file names, and the derived fixture shares it.
    int files_ = 0;
};

// According to its EXPECT messages, this product has 11 on hand and comes in packs of 12.
TEST_F(SpecialImport, LinesAreFilledAsTypedBarcodesWithTheStatusOfEachRow) {
    const QString elevenOnHand = testing_support::addProduct(1, {{"A01", 11}}, "Y", 12);
    // A line typed before the import goes.
    form_->QMemOrder.edit();
    form_->QMemOrder[QStringLiteral("Barcode")].setValue(kOther);
    form_->BarcodeExit();

    import(QStringLiteral("barcode,thainame,uom,order_qty\n") + kPack12 + ",x,y,10\n" +
           ",skipped,,5\n" + "NO-SUCH,,,5\n" + kPack12 + ",again,,24\n" + elevenOnHand + ",,,10\n" +
           kOther.toLower() + " ,,,25\n");
    // Row by row: the lower-case header passes, and 10 of the pack-12 barcode becomes 12. The row
    // with no barcode is passed over without a status line. NO-SUCH and the repeated pack-12 row
    // are reported as not found. 10 of the eleven-on-hand product rounds to 12, which is more than
    // 11, so it keeps 0. The last barcode loses its trailing space, and its 25 becomes 36. Row
    // problems go to the memo, not to a message box.
    EXPECT_TRUE(prompts_.texts().isEmpty());
    EXPECT_EQ(barcodes(), (QStringList{kPack12, elevenOnHand, kOther}));
    EXPECT_EQ(at(0, "OrderQnty").toDouble(), 12) << "10 in packs of 12";
    EXPECT_EQ(at(1, "OrderQnty").toDouble(), 0) << "12 is more than the 11 on hand";
    EXPECT_EQ(at(2, "OrderQnty").toDouble(), 36);
    // The imported rows take 2, 3 and 4, after the typed line's 1.
    EXPECT_EQ(at(2, "RecNo").toInt(), 4) << "numbering goes on from the typed line";
    // A row of 66 dashes opens the row section and a row of 54 closes it; the duplicate shares the
    // not-found wording.
    EXPECT_EQ(
        statusLines(),
        (QStringList{QStringLiteral("กำลัง Load ไฟล์Excel"),
                     QStringLiteral("กำลัง CheckFormat ไฟล์Excel"), QString(66, '-'),
                     QStringLiteral("กำลัง Insert Grid "), QStringLiteral("ไม่พบ Barcode : NO-SUCH"),
                     QStringLiteral("ไม่พบ Barcode : ") + kPack12,
                     QStringLiteral(" BarCode :") + elevenOnHand + kStockLine, QString(54, '-')}));
    // The memo is shown once an import has run.
    EXPECT_TRUE(form_->MemoStatusImport->isVisible());
}

// The demo's sample workbook, saved by office software, as the README's walk imports it.
TEST_F(SpecialImport, TheDemoWorkbook) {
    // The workbook is read as it is rather than written by the fixture; ORDERTOOL_SAMPLES names
    // the directory that holds it.
    importFile(QStringLiteral(ORDERTOOL_SAMPLES "/order-lines.xlsx"));
    EXPECT_TRUE(prompts_.texts().isEmpty()) << prompts_.texts().join('\n').toStdString();
    // Five rows are taken, in file order; the unknown barcode and the second pack-12 row are left
    // out.
    EXPECT_EQ(barcodes(),
              (QStringList{kPack12, kOther, "8850000000706", "8850000000300", "8850000001703"}));
    EXPECT_EQ(at(0, "OrderQnty").toDouble(), 12);
    EXPECT_EQ(at(1, "OrderQnty").toDouble(), 36);
    EXPECT_EQ(at(3, "OrderQnty").toDouble(), 7) << "no pack size: as in the file";
    // This row keeps 0 and is listed with the stock text below.
    EXPECT_EQ(at(4, "OrderQnty").toDouble(), 0) << "no stock at the centre";
    const QStringList lines = statusLines();
    EXPECT_TRUE(lines.contains(QStringLiteral(" BarCode :8850000001703") + kStockLine));
    EXPECT_TRUE(lines.contains(QStringLiteral("ไม่พบ Barcode : 8850000099999")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ไม่พบ Barcode : ") + kPack12)) << "the duplicate";

    // The rows not taken, to fix and import again.
    ASSERT_TRUE(form_->BtSaveRejected->isVisible());
    ASSERT_TRUE(form_->BtSaveRejected->isEnabled());
    const QString path = dir_.filePath(QStringLiteral("rejected.csv"));
    // The save dialog is answered with a path in the temporary directory.
    prompts_.answerModal([path](QDialog& d) {
        dynamic_cast<QFileDialog&>(d).selectFile(path);
        return int(QDialog::Accepted);
    });
    form_->BtSaveRejected->click();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "marked UTF-8 for office software";
    // The three bytes of the mark are cut before decoding. Rows end in CRLF, and SkipEmptyParts
    // drops the empty piece after the last CRLF.
    const QStringList rows =
        QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The file holds a header and three rejected rows: one for stock, one not found and one
    // duplicate.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], QStringLiteral("BarCode,ThaiName,UOM,Order_Qty,Reason"));
    // Each rejected row keeps the file's columns and adds a reason, which has neither the leading
    // BarCode text nor padding spaces.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("8850000001703,"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",12,มีสินค้าคงเหลือไม่พอจัดให้สาขา")));
    // The not-found row had 3 ordered, and the duplicate had 6.
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(",3,ไม่พบ Barcode")));
    EXPECT_TRUE(rows[3].startsWith(kPack12 + QLatin1Char(',')));
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral(",6,Barcode ซ้ำกับรายการก่อนหน้า")));
    // The rows read back as a sheet, quoting and all.
    const sheet::UsedRange again = sheet::readFirstSheet(path);
    ASSERT_EQ(again.rowCount(), 4);
    EXPECT_EQ(again.cell(2, 0).toString(), QStringLiteral("8850000099999"));
}

// A good import comes first, so the grid holds one line. Each bad header after it must leave that
// line in place, show one message, and hide and clear the memo.
TEST_F(SpecialImport, HeadersThatDoNotFitChangeNothing) {
    import(kHeader + kPack12 + ",,,12\n");
    ASSERT_EQ(barcodes(), QStringList{kPack12});
    // The bad headers are: columns out of order, an extra leading column, and a missing last
    // column.
    for (const QString& header : {QStringLiteral("ThaiName,BarCode,UOM,Order_Qty\n"),
                                  QStringLiteral("No,BarCode,ThaiName,UOM,Order_Qty\n"),
                                  QStringLiteral("BarCode,ThaiName,UOM\n")}) {
        SCOPED_TRACE(header.toStdString());
        // The prompts are cleared each round so that texts() holds only this header's message.
        prompts_.clear();
        import(header + kOther + ",,,12\n");
        EXPECT_EQ(prompts_.texts(),
                  QStringList{QStringLiteral("Fomat Excel ไม่ถูกต้อง \r\nColumn ใน Excel "
                                             "ต้องเป็น\r\nBarCode,ThaiName,UOM,Order_Qty")});
        // The memo, shown after the good import, is hidden and emptied by the refused file.
        EXPECT_TRUE(form_->MemoStatusImport->isHidden());
        EXPECT_TRUE(form_->MemoStatusImport->toPlainText().isEmpty());
        EXPECT_EQ(barcodes(), QStringList{kPack12})
            << "the lines stay and the rows of the earlier file do not come back";
    }
}

// Five barcodes ordered at 1 each are imported twice, and then a file with just the header is
// imported.
TEST_F(SpecialImport, ASecondImportNumbersOnAndAHeaderOnlyFileEmptiesTheGrid) {
    QString five = kHeader;
    for (const char* b :
         {"8850000000102", "8850000000508", "8850000000706", "8850000000805", "8850000000300"}) {
        five += QLatin1String(b) + QStringLiteral(",,,1\n");
    }
    import(five);
    ASSERT_EQ(form_->QMemOrder.recordCount(), 5);
    import(five);
    // The second import replaces the five lines instead of adding to them, yet numbers them 6 to
    // 10, after the first five.
    ASSERT_EQ(form_->QMemOrder.recordCount(), 5);
    EXPECT_EQ(at(0, "RecNo").toInt(), 6);
    EXPECT_EQ(at(4, "RecNo").toInt(), 10);

    import(kHeader);
    // With no row in the file, the grid is left with one blank line.
    ASSERT_EQ(form_->QMemOrder.recordCount(), 1) << "one empty line to type into";
    EXPECT_TRUE(at(0, "Barcode").toString().isEmpty());
    const QStringList lines = statusLines();
    // The status stops after the format check and the closing dashes; neither the insert line nor
    // the opening dashes appear.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("กำลัง CheckFormat ไฟล์Excel"), QString(54, '-')}))
        << "no row, no line for rows";
}

// This test covers three kinds of stop: a bad quantity mid-file, a file that no longer exists, and
// no branch.
TEST_F(SpecialImport, ProblemsStopTheImportWithTheirMessage) {
    // A quantity that is not a number: the lines made so far stay.
    import(kHeader + kPack12 + ",,,12\n" + kOther + ",,,twelve\n" + "8850000000706,,,1\n");
    // The message is the number conversion's own text. The pack-12 row made before it stays, and
    // no later row is made.
    EXPECT_EQ(prompts_.texts(),
              QStringList{QStringLiteral("'twelve' is not a valid floating point value")});
    EXPECT_EQ(barcodes(), (QStringList{kPack12}));

    // A file that vanished after it was chosen, and one that is not a spreadsheet.
    prompts_.clear();
    prompts_.answerModal([this](QDialog& d) {
        // This name is chosen in the dialog but never written, so opening it fails.
        dynamic_cast<QFileDialog&>(d).selectFile(dir_.filePath(QStringLiteral("gone.xlsx")));
        return int(QDialog::Accepted);
    });
    form_->BtImportExcel->click();
    ASSERT_EQ(prompts_.texts().size(), 1);
    // The message carries the file name.
    EXPECT_TRUE(prompts_.texts()[0].contains(QStringLiteral("gone.xlsx")));
    EXPECT_EQ(barcodes(), (QStringList{kPack12})) << "nothing changed";

    prompts_.clear();
    // With the branch field empty, the import stops at the branch check before the file dialog
    // opens.
    form_->EdBranchCode->clear();
    form_->BtImportExcel->click();
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("ไม่ได้ป้อนสาขา")});
    EXPECT_TRUE(prompts_.modals().empty()) << "no file asked for";
}

// A message shown while the import holds the window's input takes its own keys and clicks.
TEST_F(SpecialImport, MessagesDuringTheImportTakeTheirOwnInput) {
    using Input = BoxesAnsweredByInput::Input;
    // Each round imports a file with a reordered header, which raises exactly one message, and
    // answers it with a different input.
    for (const Input input : {Input::Enter, Input::Escape, Input::Click}) {
        SCOPED_TRACE(int(input));
        prompts_.input = input;
        prompts_.closed.clear();
        import(QStringLiteral("ThaiName,BarCode,UOM,Order_Qty\n"));
        // The single box closed on the given key or click.
        EXPECT_EQ(prompts_.closed, std::vector<bool>{true});
    }
    QTest::keyClicks(form_->EdOrderNo, QStringLiteral("X"));
    EXPECT_TRUE(form_->EdOrderNo->text().isEmpty()) << "the form's own input is not held back";
}

// After an import that leaves no line, the grid still offers one, and typing goes there.
TEST_F(SpecialImport, AnImportThatLeavesNoLineLeavesAnEmptyOne) {
    // These are two ways to end with no line: a file with just the header, and a file whose only
    // row fails on its quantity. Each follows a good import of one line.
    for (const QString& text : {kHeader, kHeader + kPack12 + ",,,twelve\n"}) {
        SCOPED_TRACE(text.toStdString());
        import(kHeader + kOther + ",,,12\n");
        import(text);
        // The single line is blank and ready to be typed into.
        ASSERT_EQ(form_->QMemOrder.recordCount(), 1);
        EXPECT_TRUE(at(0, "Barcode").toString().isEmpty());
    }
    form_->activateWindow();
    // The grid takes focus with the Barcode column selected, so typed text goes to that cell.
    form_->GridDt->setFocus();
    form_->GridDt->setSelectedField(QStringLiteral("Barcode"));
    QTest::keyClicks(form_->GridDt, kPack12.left(1));
    // ASSERT_TRUE on the editor pointer stops the test if typing opened no editor.
    ASSERT_TRUE(form_->Barcode) << "typing opens the line's barcode cell";
    QTest::keyClicks(form_->Barcode, kPack12.mid(1));
    // Return confirms the barcode, which fills the line's name from the product.
    QTest::keyClick(form_->Barcode, Qt::Key_Return);
    EXPECT_EQ(at(0, "Barcode").toString(), kPack12);
    EXPECT_FALSE(at(0, "ThaiName").toString().isEmpty());
}

// A branch typed but not confirmed with Enter when the tool-bar button is clicked.
class SpecialImportBranchTyped : public SpecialImport {
protected:
    SpecialImportBranchTyped() : SpecialImport(false) {}
    // This types the branch into the focused field without Enter, queues the file choice for the
    // dialog if one opens, and clicks the button with the mouse.
    void typeBranchAndClickImport(const QString& branch, const QString& file) {
        form_->activateWindow();
        form_->EdBranchCode->setFocus();
        QTest::keyClicks(form_->EdBranchCode, branch);
        prompts_.answerModal([file](QDialog& d) {
            dynamic_cast<QFileDialog&>(d).selectFile(file);
            return int(QDialog::Accepted);
        });
        // The button is clicked with the mouse rather than click(), so the press goes through the
        // same input path that a clerk's does.
        QTest::mouseClick(form_->BtImportExcel, Qt::LeftButton);
    }
    // This writes a numbered typed*.csv and returns its path; the QFile closes, flushing the
    // bytes, as it leaves scope on return.
    QString file(const QString& text) {
        const QString path = dir_.filePath(QStringLiteral("typed%1.csv").arg(++files_));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return path;
    }
};

TEST_F(SpecialImportBranchTyped, UnknownOrClosedBranchesStopTheImport) {
    // The first branch by code whose StopDatabase is not N, read from the config database, is the
    // closed branch tried below.
    const QString stopped =
        scalar(QStringLiteral("select BranchCode from QRV_CONFIG_Nvk.dbo.Branch "
                              "where StopDatabase <> 'N' order by BranchCode limit 1"))
            .toString();
    ASSERT_FALSE(stopped.isEmpty());
    const QString lines = file(kHeader + kPack12 + ",,,12\n");
    // The cases are an unknown code and a closed branch typed in lower case. Each must stop with
    // its message before the file dialog opens.
    const struct {
        QString typed, message;
    } cases[] = {{QStringLiteral("zz9"), QStringLiteral("ไม่พบรหัสสาขาที่ป้อน !!")},
                 {stopped.toLower(), QStringLiteral("สาขา ") + stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompts_.clear();
        // Each case starts from a new document, since the previous case left the branch field
        // cleared.
        form_->EdOrderNoExit();
        typeBranchAndClickImport(c.typed, lines);
        ASSERT_EQ(prompts_.texts().size(), 1);
        // The check uses startsWith because the closed-branch message goes on after the code.
        EXPECT_TRUE(prompts_.texts()[0].startsWith(c.message)) << prompts_.texts()[0].toStdString();
        EXPECT_TRUE(prompts_.modals().empty()) << "no file asked for";
        EXPECT_TRUE(form_->QMemOrder.isEmpty());
        EXPECT_TRUE(form_->EdBranchCode->text().isEmpty()) << "a fresh document";
    }
}

// The lower-case b003 is looked up, shown in upper case, locked and named before the file is read;
// only then does the file dialog open as the single modal.
TEST_F(SpecialImportBranchTyped, AKnownBranchIsConfirmedFirst) {
    typeBranchAndClickImport(QStringLiteral("b003"), file(kHeader + kPack12 + ",,,12\n"));
    EXPECT_EQ(prompts_.modals().size(), 1u);
    EXPECT_EQ(form_->EdBranchCode->text(), QStringLiteral("B003"));
    EXPECT_FALSE(form_->EdBranchCode->isEnabled()) << "fixed as by Enter";
    EXPECT_FALSE(form_->LbBranchName->text().isEmpty());
    EXPECT_TRUE(form_->AcSave->isEnabled());
    EXPECT_EQ(barcodes(), QStringList{kPack12});

    // This counts the branch's rows of type L for the pack-12 barcode. The count is compared
    // before and after, so rows already in the demo database do not matter.
    const auto stored = [] {
        return scalar(QStringLiteral("select count(*) from TranBranch where BranchCode = 'B003' "
                                     "and BarCode = :p0 and OrderType = 'L'"),
                      {kPack12})
            .toInt();
    };
    const int before = stored();
    prompts_.answer(true); // "บันทึก ?"
    // The save asks its question first, and the queued true lets it go on and store one row.
    form_->AcSave->trigger();
    EXPECT_TRUE(prompts_.texts().contains(QStringLiteral("บันทึก ?")))
        << prompts_.texts().join('|').toStdString();
    EXPECT_EQ(stored(), before + 1);
}

} // namespace
