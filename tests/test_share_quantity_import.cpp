// The share order's branch quantities from a file, on the demo server: the import's work
// called directly, and the window through the modal seam.
#include "orders/Fr_OrderShere.h"
#include "orders/ShareOrder.h"
#include "orders/ShareQuantityImport.h"
#include "platform/db/Query.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Refusal = orders::ShareQuantityImport::Refusal;
using testing_support::scalar;

const QString kPack12 = u"8850000000102"_s; // pack 12, with stock and back orders

// Writes the text as a csv file in dir and returns its path.
QString writeCsv(const QTemporaryDir& dir, const QString& text) {
    // The counter is shared by every test in the process, so each call gets a new name
    // (quantities1.csv, quantities2.csv, …) and a second run() in one test never overwrites the
    // first file.
    static int files = 0;
    const QString path = dir.filePath(u"quantities%1.csv"_s.arg(++files));
    QFile f(path);
    // EXPECT rather than ASSERT, because ASSERT cannot return a QString; a failed open is reported
    // and the path is still returned, so the later read fails visibly too.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Written as UTF-8 without a byte order mark; the file is flushed and closed when f leaves
    // scope, before the caller reads it back.
    f.write(text.toUtf8());
    return path;
}

// The grid's rows by branch code.
struct GridRows {
    // Holds a reference, so every lookup reads the query's current rows; the query must outlive
    // this object.
    explicit GridRows(db::Query& rows) : rows_(rows) {}
    double quantity(const QString& branch) const { return field(branch, "OrderQnty"); }
    double backOrder(const QString& branch) const { return field(branch, "BackOrder"); }
    // Codes come back in record order, which is the order the tests index codes_ by.
    QStringList codes() const {
        QStringList out;
        for (int r = 0; r < rows_.recordCount(); ++r) {
            out << rows_.valueAt(r, rows_.fieldByName(u"BranchCode"_s).index()).toString();
        }
        return out;
    }
    // Matches the branch code exactly and uses the first matching row; with no match the test is
    // marked failed but goes on, with -1 as the value.
    double field(const QString& branch, const char* name) const {
        const int code = rows_.fieldByName(u"BranchCode"_s).index();
        for (int r = 0; r < rows_.recordCount(); ++r) {
            if (rows_.valueAt(r, code).toString() == branch) {
                return db::variantToDouble(
                    rows_.valueAt(r, rows_.fieldByName(QLatin1String(name)).index()));
            }
        }
        ADD_FAILURE() << "no row for " << branch.toStdString();
        return -1;
    }
    db::Query& rows_;
};

// Each test gets its own demo modules, order, import and grid view, so quantities never carry over
// between tests; members are built in declaration order, so the services exist before the order
// and the order before the import and the grid that refer to it.
class ShareImport : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::guiApp();
        order_.load(QString(), QString());
        // Without the product the grid has no branch rows, so the test stops here.
        ASSERT_TRUE(order_.fillFromBarcode(kPack12));
        ASSERT_TRUE(order_.CheckStock) << "the demo product's stock is checked";
        codes_ = grid_.codes();
        // The refusal test uses codes_[0] to codes_[6], so at least that many grid branches are
        // needed.
        ASSERT_GE(codes_.size(), 8);
    }

    // Clears the collected status lines, routes each new one into status_, writes the text to a
    // fresh file and applies its first sheet to the order for kPack12.
    orders::ShareQuantityImport::Outcome run(const QString& csv) {
        status_.clear();
        orders::ImportFeedback feedback;
        feedback.status = [this](const QString& line) { status_ << line; };
        return import_.apply(sheet::readFirstSheet(writeCsv(dir_, csv)), kPack12, feedback);
    }
    // Sets a branch's quantity as the grid's cell does when typed into and left.
    void type(const QString& branch, double quantity) {
        ASSERT_TRUE(order_.QDt.locate(u"BranchCode"_s, branch));
        order_.QDt.edit();
        order_.QDt[u"OrderQnty"_s].setValue(quantity);
        order_.enterQuantity(kPack12, {});
        order_.QDt.post();
    }
    // Returns the first grid branch whose back order is above zero (wanted) or exactly zero (not
    // wanted), or an empty string with a failure.
    QString withBackOrder(bool wanted) const {
        for (const QString& code : codes_) {
            if ((grid_.backOrder(code) > 0) == wanted) {
                return code;
            }
        }
        ADD_FAILURE() << "the demo has branches with and without back orders";
        return QString();
    }

    testing_support::DemoModules modules_;
    orders::ShareOrder order_{modules_.services()};
    orders::ShareQuantityImport import_{order_};
    GridRows grid_{order_.QDt};
    QStringList codes_;
    QStringList status_;
    QTemporaryDir dir_;
};

TEST_F(ShareImport, QuantitiesAreTakenAsTypedWithTheBackOrderNotices) {
    const QString backOrdered = withBackOrder(true);
    const QString plain = withBackOrder(false);
    // A second branch without back orders, different from plain, so two rows can be checked apart.
    QString other;
    for (const QString& code : codes_) {
        if (code != plain && grid_.backOrder(code) == 0) {
            other = code;
            break;
        }
    }
    // Columns in any order among others, any case; rows in any order; codes as typed.
    const auto outcome = run(u"Note, order_qty ,BRANCHCODE\n"_s + u"a,13,"_s + plain.toLower() +
                             u"\n,,\nb,12.5, "_s + other + u" \nc,1,"_s + backOrdered + u"\n"_s);
    // Trace: header is row 1, plain with 13 is row 2, the blank ",," is row 3 and is skipped
    // without a refusal, other with 12.5 is row 4, backOrdered with 1 is row 5. 13 becomes 24,
    // 12.5 becomes 12, 1 becomes 12, so the total is 48.
    EXPECT_TRUE(import_.refused().empty());
    EXPECT_EQ(outcome.taken, 3);
    EXPECT_EQ(grid_.quantity(plain), 24) << "13 in packs of 12";
    EXPECT_EQ(grid_.quantity(other), 12) << "12.5 is taken as 12, as the cell takes it";
    EXPECT_EQ(grid_.quantity(backOrdered), 12);
    EXPECT_EQ(outcome.stock.total, 48);
    EXPECT_GE(outcome.stock.available, 48);
    // One notice for the back-ordered branch in row 5, then the summary line; the blank row adds
    // neither.
    EXPECT_EQ(status_.size(), 2) << status_.join('\n').toStdString();
    EXPECT_EQ(status_.value(0), u"แถว 5 สาขา "_s + backOrdered + u" : ยังมี ยอดค้างจัดอยู่ "_s +
                                    QString::number(grid_.backOrder(backOrdered)));
    EXPECT_EQ(status_.value(1), u"ตั้งจำนวนแล้ว 3 สาขา, ไม่รับ 0 แถว"_s);

    // A second file sets again what it names and leaves the rest; 0 clears a branch.
    run(u"BranchCode,Order_Qty\n"_s + plain + u",0\n"_s);
    EXPECT_EQ(grid_.quantity(plain), 0);
    EXPECT_EQ(grid_.quantity(other), 12);
}

TEST_F(ShareImport, RowsThatCannotBeTakenAreListedAndChangeNothing) {
    // At least 60, so the fill below is at least 36 and the last row can be made to overflow.
    const double stock = order_.availableStock(kPack12);
    ASSERT_GE(stock, 60);
    type(codes_[6], 12); // before the import: kept when its row is refused
    // Fits with the 12 of row 5 and the 12 typed; 12 more does not.
    const double fill = std::floor((stock - 24) / 12) * 12;
    // Rows from 2 down: row 5 is taken, row 12 is blank and skipped, row 13 is taken. With stock
    // 60, fill = floor((60 - 24) / 12) * 12 = 36, so 12 + 12 + 36 uses all 60, and raising
    // codes_[6] from its typed 12 to 24 needs 12 more than there is.
    const auto outcome = run(u"BranchCode,Order_Qty\n"
                             "ZZ9,12\n"
                             "B020,12\n"
                             "DC001,12\n"
                             "%1,12\n"
                             "%1,24\n"
                             "%2,abc\n"
                             "%3,-5\n"
                             "%4,\n"
                             ",12\n"
                             "%5,99999999999\n"
                             ",\n"
                             "%6,%8\n"
                             "%7,24\n"_s.arg(codes_[0], codes_[1], codes_[2], codes_[3], codes_[4],
                                             codes_[5], codes_[6], QString::number(fill)));
    struct Case {
        int row;
        QString branch;
        Refusal why;
    };
    // In file order; the blank row 12 and the taken rows 5 and 13 are absent.
    const std::vector<Case> expected{
        {2, u"ZZ9"_s, Refusal::UnknownBranch}, {3, u"B020"_s, Refusal::OutOfOperation},
        {4, u"DC001"_s, Refusal::NotInGrid},   {6, codes_[0], Refusal::Duplicate},
        {7, codes_[1], Refusal::NotANumber},   {8, codes_[2], Refusal::Negative},
        {9, codes_[3], Refusal::NoQuantity},   {10, QString(), Refusal::NoBranch},
        {11, codes_[4], Refusal::TooLarge},    {14, codes_[6], Refusal::StockShort}};
    const auto& refused = import_.refused();
    ASSERT_EQ(refused.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].row);
        EXPECT_EQ(refused[i].row, expected[i].row);
        EXPECT_EQ(refused[i].branch, expected[i].branch);
        EXPECT_EQ(refused[i].why, expected[i].why);
        // Each refusal also reaches the status lines as row, branch and the same reason text
        // reasonText gives.
        EXPECT_TRUE(status_.contains(u"แถว %1 สาขา %2 : %3"_s.arg(
            QString::number(expected[i].row), expected[i].branch, import_.reasonText(refused[i]))))
            << status_.join('\n').toStdString();
    }
    EXPECT_EQ(outcome.taken, 2);
    EXPECT_EQ(grid_.quantity(codes_[0]), 12) << "the first row of a branch counts";
    for (int i : {1, 2, 3, 4}) {
        EXPECT_EQ(grid_.quantity(codes_[i]), 0) << codes_[i].toStdString();
    }
    EXPECT_EQ(grid_.quantity(codes_[5]), fill);
    EXPECT_EQ(grid_.quantity(codes_[6]), 12) << "typing would leave 0; the file changes nothing";
    // The total counts the typed 12 of codes_[6] as well as row 5 and the fill, and it still fits
    // the stock.
    EXPECT_EQ(outcome.stock.total, 24 + fill);
    EXPECT_TRUE(outcome.stock.fits);
    // The stock-short refusal records the availability it was judged against, the same figure the
    // outcome reports.
    EXPECT_EQ(refused.back().available, outcome.stock.available);
    // The summary is the last status line and counts all ten refusals.
    EXPECT_TRUE(status_.last().endsWith(u"ไม่รับ 10 แถว"_s));

    // The rows not taken, to fix and import again: they read back as a sheet.
    const QString path = dir_.filePath(u"rejected.csv"_s);
    import_.writeRejected(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_TRUE(f.readAll().startsWith("\xEF\xBB\xBF")) << "marked UTF-8 for office software";
    const sheet::UsedRange again = sheet::readFirstSheet(path);
    // A header row plus the ten refused rows, in the same order as the refusals.
    ASSERT_EQ(again.rowCount(), 11);
    // The branch and quantity columns come first with the reason third, so the header still fits
    // the import once fixed.
    EXPECT_EQ(again.cell(0, 0).toString(), u"BranchCode"_s);
    EXPECT_EQ(again.cell(0, 2).toString(), u"Reason"_s);
    EXPECT_EQ(again.cell(1, 2).toString(), u"ไม่พบสาขา"_s);
    // Row 5 is the codes_[1] refusal; its quantity is kept as the text found in the file, not a
    // number.
    EXPECT_EQ(again.cell(5, 1).toString(), u"abc"_s);
    EXPECT_EQ(again.cell(10, 0).toString(), codes_[6]);
    // The last refusal keeps the 24 asked for, not the 12 left in the grid.
    EXPECT_EQ(again.cell(10, 1).toString(), u"24"_s);
    EXPECT_TRUE(orders::ShareQuantityImport::headerFits(again)) << "fixed, it imports again";
}

// The demo's sample file, as the README's walk imports it.
TEST_F(ShareImport, TheDemoFile) {
    status_.clear();
    orders::ImportFeedback feedback;
    feedback.status = [this](const QString& line) { status_ << line; };
    const auto outcome = import_.apply(
        sheet::readFirstSheet(u"" ORDERTOOL_SAMPLES "/branch-quantities.csv"_s), kPack12, feedback);
    EXPECT_EQ(outcome.taken, 3);
    EXPECT_EQ(grid_.quantity(u"B001"_s), 24);
    EXPECT_EQ(grid_.quantity(u"B002"_s), 24);
    EXPECT_EQ(grid_.quantity(u"B003"_s), 36);
    std::vector<Refusal> why;
    for (const auto& r : import_.refused()) {
        why.push_back(r.why);
    }
    // Refusals are listed in the order their rows appear in the sample file.
    EXPECT_EQ(why, (std::vector<Refusal>{Refusal::OutOfOperation, Refusal::UnknownBranch,
                                         Refusal::Duplicate, Refusal::NotANumber}));
}

TEST_F(ShareImport, AHeaderWithoutBothColumnsFitsNot) {
    // Each header lacks the exact BranchCode or Order_Qty column, or has only one of them twice.
    const QStringList headers{u"Branch,Order_Qty"_s, u"BranchCode,Qty"_s, u"BranchCode"_s,
                              u"BarCode,ThaiName,UOM,Order_Qty"_s, u"Order_Qty,Order_Qty"_s};
    for (const QString& header : headers) {
        SCOPED_TRACE(header.toStdString());
        const QString csv = header + u"\n"_s + codes_[0] + u",12\n"_s;
        EXPECT_FALSE(
            orders::ShareQuantityImport::headerFits(sheet::readFirstSheet(writeCsv(dir_, csv))));
        // apply takes nothing from such a file, so the fresh order's quantity stays 0.
        EXPECT_EQ(run(csv).taken, 0);
        EXPECT_EQ(grid_.quantity(codes_[0]), 0);
    }
    // A text function returning its second argument makes the messages come out in English;
    // import_ keeps the default wording.
    orders::ShareQuantityImport english(order_,
                                        [](const QString&, const QString& en) { return en; });
    EXPECT_TRUE(english.wrongHeader().contains(u"BranchCode and Order_Qty"_s));
    EXPECT_TRUE(import_.wrongHeader().contains(u"BranchCode และ Order_Qty"_s));
}

// ---- the window ---------------------------------------------------------------------

class ShareImportWindow : public ::testing::Test {
protected:
    // Waiting until the window is exposed makes the key clicks below reach it.
    void SetUp() override {
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderShere>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    void TearDown() override {
        // Errors captured anywhere in the test are reported before the form is destroyed.
        EXPECT_TRUE(errors_.empty()) << errors_.joined();
        form_.reset();
    }
    // Ctrl+I, and the file picked in the open dialog.
    void importFile(const QString& path) {
        // The handler is queued before the key click, because the open dialog appears during it;
        // it checks the first filter, picks the file and accepts as the user would.
        prompts_.answerModal([path](QDialog& d) {
            auto& dialog = dynamic_cast<QFileDialog&>(d);
            EXPECT_EQ(dialog.nameFilters().value(0),
                      u"Spreadsheets (*.xlsx *.xlsm *.xls *.ods *.csv *.txt)"_s);
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        });
        QTest::keyClick(form_.get(), Qt::Key_I, Qt::ControlModifier);
    }
    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }

    testing_support::DemoModules modules_;
    // scope_ is declared after prompts_, so it is built after it and destroyed first, and the
    // scripted prompts are in force for the whole test.
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderShere> form_;
    QTemporaryDir dir_;
};

TEST_F(ShareImportWindow, QuantitiesFromAFileAreStoredOnlyByF10) {
    EXPECT_FALSE(form_->AcImportQuantities->isEnabled()) << "no product yet";
    // Leaving the order number field and then the barcode field, as the user does, loads the
    // product and enables the import action.
    form_->EdOrderNOExit();
    QTest::keyClicks(form_->EdBarcode, kPack12);
    form_->EdBarcodeExit();
    ASSERT_TRUE(form_->AcImportQuantities->isEnabled());
    const QStringList codes = GridRows(form_->QDt).codes();
    // Three counts packed into one number, so one comparison checks all three tables; for example
    // 2 headers, 5 lines and 40 branch rows give 200540. It stays unambiguous while the last two
    // counts stay below 1000 and 100.
    const QString tables = u"select (select count(*) from OrderShereHd) * 100000 + "
                           "(select count(*) from OrderShereDt) * 100 + "
                           "(select count(*) from TranBranch)"_s;
    const qint64 before = count(tables);

    // A wrong header changes nothing and names the columns needed.
    importFile(writeCsv(dir_, u"Branch,Qty\n"_s + codes[0] + u",12\n"_s));
    // A wrong header gives exactly one prompt, with the same text wrongHeader returns, and the
    // status list stays hidden.
    EXPECT_EQ(prompts_.texts(), QStringList{form_->Importing.wrongHeader()});
    EXPECT_FALSE(form_->MemoStatusImport->isVisible());
    EXPECT_EQ(form_->quantityTotal(), 0);

    prompts_.clear();
    // codes[0] with 13 becomes 24 and codes[1] stays 12, giving 36; ZZ9 is refused and listed.
    importFile(writeCsv(dir_, u"BranchCode,Order_Qty\n"_s + codes[0] + u",13\n"_s + codes[1] +
                                  u",12\nZZ9,5\n"_s));
    const QStringList messages = prompts_.texts();
    EXPECT_TRUE(messages.isEmpty())
        << "the back orders go to the list, no box per row: " << messages.join('\n').toStdString();
    EXPECT_TRUE(form_->MemoStatusImport->isVisible());
    EXPECT_TRUE(form_->MemoStatusImport->toPlainText().contains(u"ZZ9 : ไม่พบสาขา"_s));
    EXPECT_TRUE(form_->BtSaveRejected->isEnabled());
    EXPECT_EQ(form_->quantityTotal(), 36);
    EXPECT_EQ(count(tables), before) << "nothing is stored before F10";

    // The rows not taken, saved through the save dialog.
    const QString rejected = dir_.filePath(u"rejected.csv"_s);
    prompts_.answerModal([rejected](QDialog& d) {
        dynamic_cast<QFileDialog&>(d).selectFile(rejected);
        return int(QDialog::Accepted);
    });
    form_->BtSaveRejected->click();
    EXPECT_EQ(sheet::readFirstSheet(rejected).cell(1, 0).toString(), u"ZZ9"_s);

    // Queues a yes for the next question the prompts are asked.
    prompts_.answer(true);
    QTest::keyClick(form_.get(), Qt::Key_F10);
    // The newest order header, by Id, is the one F10 just stored.
    const QString number =
        scalar(u"select OrderNO from OrderShereHd order by Id desc limit 1"_s).toString();
    db::Query stored(u"DMDATA"_s, db::SqlSource("select BranchCode, OrderQnty from TranBranch "
                                                "where OrderNo = :No order by BranchCode"));
    stored.params().set(u"No"_s, number);
    stored.open();
    QStringList rows;
    for (stored.first(); !stored.eof(); stored.next()) {
        rows << stored[u"BranchCode"_s].asString() + u'=' +
                    QString::number(stored[u"OrderQnty"_s].asFloat());
    }
    // The SQL sorts by BranchCode, so the wanted list is sorted the same way;
    // QString::number(24.0) is "24".
    QStringList wanted{codes[0] + u"=24"_s, codes[1] + u"=12"_s};
    wanted.sort();
    EXPECT_EQ(rows, wanted);
    EXPECT_FALSE(form_->MemoStatusImport->isVisible()) << "the new order starts without a list";
}

// Saving the rows not taken over an existing file asks first, through the prompts (not a box
// of the file window's own): No keeps the file as it was, Yes replaces it. A name typed
// without a suffix gets ".csv".
TEST_F(ShareImportWindow, RejectedRowsReplaceAFileOnlyAfterAQuestion) {
    form_->EdOrderNOExit();
    QTest::keyClicks(form_->EdBarcode, kPack12);
    form_->EdBarcodeExit();
    // A file whose only row is refused, so there is exactly one rejected row to save.
    importFile(writeCsv(dir_, u"BranchCode,Order_Qty\nZZ9,5\n"_s));
    ASSERT_TRUE(form_->BtSaveRejected->isEnabled());

    const QString path = dir_.filePath(u"rejected.csv"_s);
    // Puts back known contents so each answer can be checked against them.
    const auto writeOld = [&path] {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    };
    writeOld();
    const auto saveAs = [this](const QString& typed) {
        prompts_.answerModal([typed](QDialog& d) {
            dynamic_cast<QFileDialog&>(d).selectFile(typed);
            return int(QDialog::Accepted);
        });
        form_->BtSaveRejected->click();
    };
    const auto contents = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The second pass types the name without a suffix; it resolves to the same .csv path, which is
    // why the question must name path.
    for (const QString& typed : {path, dir_.filePath(u"rejected"_s)}) {
        SCOPED_TRACE(typed.toStdString());
        prompts_.clear();
        // No is answered first: one confirmation, naming the file, and the old contents remain.
        prompts_.answer(false);
        saveAs(typed);
        ASSERT_EQ(prompts_.entries().size(), 1u) << "the replace question";
        EXPECT_TRUE(prompts_.entries()[0].confirmation);
        EXPECT_TRUE(prompts_.texts()[0].contains(QDir::toNativeSeparators(path)));
        EXPECT_EQ(contents(), QByteArray("keep me"));

        prompts_.clear();
        // Yes then replaces the file with the rejected rows.
        prompts_.answer(true);
        saveAs(typed);
        EXPECT_EQ(prompts_.entries().size(), 1u);
        EXPECT_EQ(sheet::readFirstSheet(path).cell(1, 0).toString(), u"ZZ9"_s);
        // Restores the old file so the next pass again saves over an existing one.
        writeOld();
    }
}

} // namespace
