// Export of the grids to spreadsheet files and the special order's import template, on the
// demo server, headless: the file holds what the grid shows, and the template imports.
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_Search.h"
#include "forms/Fr_SearchBranch.h"
#include "forms/Fr_SearchOrderShereNo.h"
#include "forms/Fr_SearchOrderSpecialNo.h"
#include "orders/Fr_OrderShere.h"
#include "orders/Fr_OrderSpecial.h"
#include "orders/SpecialOrderImport.h"
#include "platform/db/Query.h"
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetWriter.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/GridExport.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Openpyxl.h"
#include "support/Statements.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using Rows = std::vector<QStringList>;
using testing_support::exec;

const QString kPack12 = QStringLiteral("8850000000102"); // pack 12, stock at the centre
const QString kOther = QStringLiteral("8850000000508");  // another product, pack 12

// An unreadable or missing file yields an empty array, which compares unequal to any non-empty
// expected content.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The grid as a person reads it: titles, then each row's texts; a number without its
// thousands separators, as a spreadsheet gives a number back.
Rows shown(const ui::DbGrid& grid) {
    // Row 0 holds the column titles. Commas are removed only in Float and Integer columns, so a
    // shown '1,200' becomes '1200' while text columns keep theirs.
    const ui::DatasetModel& model = *grid.datasetModel();
    Rows rows(1);
    for (int c = 0; c < model.columnCount(); ++c) {
        rows[0] << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c) {
            const db::Field* field = model.fieldAt(c);
            QString text = model.index(r, c).data().toString();
            if (field->type() == db::FieldType::Float || field->type() == db::FieldType::Integer) {
                text.remove(QLatin1Char(','));
            }
            row << text;
        }
        rows.push_back(row);
    }
    return rows;
}

// The used range drops empty columns at the right and empty rows at the end; so does this.
Rows trimmed(Rows rows) {
    // Only trailing rows whose cells are all empty are dropped; an empty row between filled ones
    // stays.
    while (!rows.empty() && rows.back().join(QString()).isEmpty()) {
        rows.pop_back();
    }
    return rows;
}

// The file dialog's answer: the path typed, the type chosen.
ui::ScriptedModalPrompts::ModalHandler pick(const QString& path, const QString& filter = {},
                                            QStringList* filters = nullptr) {
    // The dynamic_cast of a reference throws std::bad_cast if the modal is not a file dialog. The
    // offered filters are recorded before a choice is made, an empty filter keeps the dialog's
    // default type, and Accepted acts as the user confirming.
    return [path, filter, filters](QDialog& d) {
        auto& dialog = dynamic_cast<QFileDialog&>(d);
        if (filters != nullptr) {
            *filters = dialog.nameFilters();
        }
        if (!filter.isEmpty()) {
            dialog.selectNameFilter(filter);
        }
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    };
}

void activate(QWidget& window) {
    // Like the form tests' showActive, without showing: it waits until this window is the
    // application's active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
}

// ---- one cell --------------------------------------------------------------------------

// A value as the grid shows it becomes a text, a number as shown (in a format that shows it
// the same way) or a date; a numeric column named as holding codes stays text.
TEST(GridExportCell, EachKindOfColumn) {
    using Kind = sheet::Cell::Kind;
    // A number comes back as the value shown, not as the raw one: -1234.567 shown as '-1,234.57'
    // gives -1234.57 with two decimals in its format. Likewise '2.5' gives '#,##0.0', and '1608'
    // under '###0.##' gives '0'. BarCode and BranchCode stay texts as shown, separator included,
    // even though their columns are numeric.
    const struct Case {
        const char* field;
        db::FieldType type;
        const char* picture;
        QVariant value;
        const char* shown;
        Kind kind;
        QString text;
        double number;
        const char* format;
    } cases[] = {
        {"ThaiName", db::FieldType::Text, "", QStringLiteral("น้ำดื่ม"), "น้ำดื่ม", Kind::Text,
         QStringLiteral("น้ำดื่ม"), 0, ""},
        {"Barcode", db::FieldType::Text, "", "0088500", "0088500", Kind::Text, "0088500", 0, ""},
        {"BarCode", db::FieldType::Float, "", 8850000000001.0, "8850000000001", Kind::Text,
         "8850000000001", 0, ""},
        {"BranchCode", db::FieldType::Integer, "#,##0", 1001, "1,001", Kind::Text, "1,001", 0, ""},
        {"OrderQnty",
         db::FieldType::Float,
         "#,##0.##",
         1608.0,
         "1,608",
         Kind::Number,
         {},
         1608,
         "#,##0"},
        {"OrderQnty",
         db::FieldType::Float,
         "#,##0.##",
         2.504,
         "2.5",
         Kind::Number,
         {},
         2.5,
         "#,##0.0"},
        {"OrderQnty",
         db::FieldType::Float,
         ",0.##;-,0.##",
         -1234.567,
         "-1,234.57",
         Kind::Number,
         {},
         -1234.57,
         "#,##0.00"},
        {"OrderQnty", db::FieldType::Float, "###0.##", 1608.0, "1608", Kind::Number, {}, 1608, "0"},
        {"Price", db::FieldType::Float, "", 0.25, "0.25", Kind::Number, {}, 0.25, ""},
        {"Stock",
         db::FieldType::Integer,
         "",
         123456789012345LL,
         "123456789012345",
         Kind::Number,
         {},
         123456789012345.0,
         "0"},
        {"OrderQnty", db::FieldType::Float, "#,##0.##", QVariant(), "", Kind::Empty, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.shown);
        // The field belongs to no dataset; its display format is the picture that produced the
        // shown text.
        db::Field field(nullptr, 0, {QLatin1String(c.field), c.type});
        field.displayFormat = QLatin1String(c.picture);
        const sheet::Cell cell = ui::GridExport::cell(field, c.value, QString::fromUtf8(c.shown));
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_DOUBLE_EQ(cell.number, c.number);
        EXPECT_EQ(cell.format, QLatin1String(c.format));
    }
    // A DateTime column becomes a Date cell, and only the day is kept, 15 March 2024 without
    // 13:05.
    db::Field day(nullptr, 0, {QStringLiteral("OrderDate"), db::FieldType::DateTime});
    const sheet::Cell date =
        ui::GridExport::cell(day, QDateTime(QDate(2024, 3, 15), QTime(13, 5)), "15/03/2024");
    EXPECT_EQ(date.kind, Kind::Date);
    EXPECT_EQ(date.date(), QDate(2024, 3, 15));
}

// ---- the share order ------------------------------------------------------------------

class ShareExport : public ::testing::Test {
protected:
    // Opens the share order for the product kPack12. The exit handlers of the order number and the
    // barcode fill QDt with the branch lines, and more than three are needed by the tests.
    void SetUp() override {
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderShere>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->EdOrderNOExit();
        form_->EdBarcode->setText(kPack12);
        form_->EdBarcodeExit();
        ASSERT_GT(form_->QDt.recordCount(), 3);
    }
    void TearDown() override {
        // ErrorCapture collects any error raised while the test ran, and a non-empty collection
        // fails the test here.
        EXPECT_TRUE(errors_.empty()) << errors_.joined();
        form_.reset();
    }
    // setRecNo counts from 1, hence row + 1. The exit handler runs as after typing, and it turns
    // the 13 of the first call into the 24 shown.
    void typeQuantity(int row, const QVariant& qty) {
        form_->QDt.setRecNo(row + 1);
        form_->QDt.edit();
        form_->QDt[QStringLiteral("OrderQnty")].setValue(qty);
        form_->EdOrderQntyExit();
    }

    // modules_ is declared first, so it is created before the form and outlives everything else in
    // the fixture.
    testing_support::DemoModules modules_;
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderShere> form_;
    QTemporaryDir dir_;
};

// Titles are row 0 of expected but not part of table.rows. So table.rows[2][7] is the branch in
// expected[3], whose 1,200 is exported as the number 1200 in the format '#,##0'.
TEST_F(ShareExport, TheBranchGridAsShownInBothFileTypes) {
    typeQuantity(0, 13);   // 24: two packs
    typeQuantity(2, 1200); // 1,200 shown with its separator
    const Rows expected = trimmed(shown(*form_->GridDt));
    ASSERT_EQ(expected[1][7], QStringLiteral("24"));
    ASSERT_EQ(expected[3][7], QStringLiteral("1200"));
    ui::GridExport exporter(*form_->GridDt->datasetModel());
    // The xlsx and the csv must both read back as exactly the trimmed grid.
    for (const char* name : {"branches.xlsx", "branches.csv"}) {
        SCOPED_TRACE(name);
        const QString path = dir_.filePath(QLatin1String(name));
        exporter.write(path, QStringLiteral("ใบแบ่ง"));
        EXPECT_EQ(sheet::readFirstSheet(path).rows(), expected);
    }

    // Branch codes and names stay texts; the figures are numbers in the grid's format.
    const sheet::Table table = exporter.table(QStringLiteral("ใบแบ่ง"));
    ASSERT_EQ(table.columns.size(), 11u);
    EXPECT_EQ(table.columns[0].title, QStringLiteral("รหัสสาขา"));
    EXPECT_TRUE(table.columns[0].textFormat);
    const sheet::Cell& code = table.rows[0][0];
    EXPECT_EQ(code.kind, sheet::Cell::Kind::Text);
    EXPECT_EQ(code.text, expected[1][0]);
    const sheet::Cell& quantity = table.rows[2][7];
    EXPECT_EQ(quantity.kind, sheet::Cell::Kind::Number);
    EXPECT_EQ(quantity.number, 1200);
    EXPECT_EQ(quantity.format, QStringLiteral("#,##0"));

    // The openpyxl check runs only where it is available. It confirms the sheet name, 's' (string)
    // cells for branches and 'n' (number) cells for quantities, as another reader sees them.
    if (support::haveOpenpyxl()) {
        QString error;
        const auto sheets = support::readWithOpenpyxl(dir_.filePath("branches.xlsx"), &error);
        ASSERT_TRUE(sheets) << error.toStdString();
        const auto& rows = sheets->front().rows;
        EXPECT_EQ(sheets->front().name, QStringLiteral("ใบแบ่ง"));
        EXPECT_EQ(rows[0][1].value, QStringLiteral("ชื่อสาขา"));
        EXPECT_EQ(rows[1][0].type, QStringLiteral("s"));
        EXPECT_EQ(rows[1][1].value, expected[1][1]) << "Thai intact";
        EXPECT_EQ(rows[3][7].type, QStringLiteral("n"));
        EXPECT_EQ(rows[3][7].value, QStringLiteral("1200"));
    }
}

// Through the window: the tool button, Ctrl+E while a quantity is still being typed, the
// suffix of the type chosen, and the replace question through the prompts.
TEST_F(ShareExport, TheWindowExportsThroughItsButtonAndCtrlE) {
    ASSERT_NE(form_->BExport, nullptr);
    EXPECT_TRUE(form_->BExport->isVisible());
    EXPECT_EQ(form_->BExport->text(), QStringLiteral("Export"));

    // Ctrl+E with a quantity in its cell editor: the quantity is taken first.
    activate(*form_);
    form_->GridDt->setFocus();
    form_->GridDt->setCurrentIndex(form_->GridDt->model()->index(1, 7));
    QTest::keyClick(form_->GridDt, Qt::Key_1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    ASSERT_TRUE(form_->GridDt->isEditing());
    const QString csv = dir_.filePath(QStringLiteral("typed"));
    QStringList filters;
    // The chosen path has no suffix, and choosing the CSV type makes the export write 'typed.csv'.
    prompts_.answerModal(pick(csv, QStringLiteral("CSV (*.csv)"), &filters));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(prompts_.modals().size(), 1u) << "Ctrl+E opened the file window";
    EXPECT_EQ(filters, (QStringList{"Excel (*.xlsx)", "CSV (*.csv)"}));
    // The editor is closed, and the file holds 24, the rounded quantity, so the value was
    // committed before the grid was written.
    EXPECT_FALSE(form_->GridDt->isEditing());
    const sheet::UsedRange range = sheet::readFirstSheet(csv + QStringLiteral(".csv"));
    EXPECT_EQ(range.cell(2, 7).toString(), QStringLiteral("24")) << "13 rounded to two packs";
    EXPECT_EQ(range.rows(), trimmed(shown(*form_->GridDt)));
    EXPECT_TRUE(form_->statusBar()->currentMessage().contains(
        QDir::toNativeSeparators(csv + QStringLiteral(".csv"))));

    // The same file again: No keeps it as it was, Yes replaces it.
    const QString xlsx = dir_.filePath(QStringLiteral("branches.xlsx"));
    QFile old(xlsx);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier file");
    old.close();
    // Each pass asks one confirmation naming the file in native separators. No keeps the old
    // bytes; Yes replaces them with the grid.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        prompts_.clear();
        prompts_.answerModal(pick(xlsx));
        prompts_.answer(yes);
        form_->BExport->click();
        ASSERT_EQ(prompts_.entries().size(), 1u);
        EXPECT_TRUE(prompts_.entries()[0].confirmation);
        EXPECT_EQ(prompts_.entries()[0].text, QStringLiteral("มีไฟล์ %1 อยู่แล้ว ต้องการเขียนทับหรือไม่ ?")
                                                  .arg(QDir::toNativeSeparators(xlsx)));
        if (yes) {
            EXPECT_EQ(sheet::readFirstSheet(xlsx).rows(), trimmed(shown(*form_->GridDt)));
        } else {
            EXPECT_EQ(bytesOf(xlsx), QByteArray("an earlier file"));
        }
    }

    // A file that cannot be written is told, and the window stays as it was.
    prompts_.clear();
    // The folder does not exist, so writing fails. Exactly one message is shown, and the export
    // does not create the folder.
    prompts_.answerModal(pick(dir_.filePath(QStringLiteral("no-such-folder/x.xlsx"))));
    form_->AcExport->trigger();
    ASSERT_EQ(prompts_.texts().size(), 1);
    EXPECT_TRUE(prompts_.texts()[0].startsWith(QStringLiteral("ส่งออกไม่สำเร็จ: ")))
        << prompts_.texts()[0].toStdString();
    EXPECT_TRUE(prompts_.texts()[0].contains(QStringLiteral("cannot be written")));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("no-such-folder"))));
}

TEST_F(ShareExport, NothingToExportBeforeAProductIsShown) {
    // After a reset no product lines are shown. Export then only tells the user there is nothing
    // and opens no file window.
    form_->AcNewExecute();
    form_->AcExport->trigger();
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("ไม่มีรายการให้ส่งออก")});
    EXPECT_TRUE(prompts_.modals().empty()) << "no file window";
}

// ---- the special order ----------------------------------------------------------------

class SpecialExport : public ::testing::Test {
protected:
    // Opens a new special order and enters branch B003 through its exit handler, so lines can be
    // typed.
    void SetUp() override {
        testing_support::guiApp();
        form_ = std::make_unique<TFrOrderSpecial>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->EdOrderNoExit();
        form_->EdBranchCode->setText(QStringLiteral("B003"));
        form_->EdBranchCodeExit();
    }
    void TearDown() override {
        EXPECT_TRUE(errors_.empty()) << errors_.joined();
        form_.reset();
    }
    // The order's lines live in QMemOrder, the table behind GridDt.
    db::MemTable& lines() { return form_->QMemOrder; }
    // A new line is appended only once the current one holds a barcode, so the first call fills
    // the empty starting line. Each value is set in an edit of its own and followed by the exit
    // handler that typing it would run.
    void enterLine(const QString& barcode, int quantity) {
        if (!lines()[QStringLiteral("Barcode")].asString().isEmpty()) {
            lines().append();
            lines().post();
        }
        lines().edit();
        lines()[QStringLiteral("Barcode")].setValue(barcode);
        form_->BarcodeExit();
        lines().edit();
        lines()[QStringLiteral("OrderQnty")].setValue(quantity);
        form_->EdOrderQntyExit();
    }
    // Reads each row's Barcode with valueAt, without moving the current record.
    QStringList gridBarcodes() {
        QStringList out;
        for (int r = 0; r < lines().recordCount(); ++r) {
            out << lines()
                       .valueAt(r, lines().fieldByName(QStringLiteral("Barcode")).index())
                       .toString();
        }
        return out;
    }

    testing_support::DemoModules modules_{1, 102};
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
    std::unique_ptr<TFrOrderSpecial> form_;
    QTemporaryDir dir_;
};

TEST_F(SpecialExport, TheLinesAsShownBarcodesAsTexts) {
    // Quantities round up to whole packs of 12: 10 shows as 12, and kOther's 25 shows as 36 in
    // column 11.
    enterLine(kPack12, 10);
    enterLine(kOther, 25);
    const Rows expected = trimmed(shown(*form_->GridDt));
    ASSERT_GE(expected.size(), 3u);
    ASSERT_EQ(expected[1][1], kPack12);
    ASSERT_EQ(expected[2][11], QStringLiteral("36"));

    const QString path = dir_.filePath(QStringLiteral("สั่งพิเศษ.xlsx")); // a Thai file name
    prompts_.answerModal(pick(path));
    activate(*form_);
    form_->GridDt->setFocus();
    // Ctrl+E sent to the grid opens exactly one file window, and the Thai file name is written and
    // read back whole.
    QTest::keyClick(form_->GridDt, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(prompts_.modals().size(), 1u);
    EXPECT_EQ(sheet::readFirstSheet(path).rows(), expected);

    const sheet::Table table =
        ui::GridExport(*form_->GridDt->datasetModel()).table(QStringLiteral("lines"));
    EXPECT_EQ(table.rows[0][1].kind, sheet::Cell::Kind::Text) << "the barcode";
    EXPECT_EQ(table.rows[0][1].text, kPack12);
    EXPECT_EQ(table.rows[0][11].kind, sheet::Cell::Kind::Number) << "the quantity";
    if (support::haveOpenpyxl()) {
        QString error;
        const auto sheets = support::readWithOpenpyxl(path, &error);
        ASSERT_TRUE(sheets) << error.toStdString();
        const auto& rows = sheets->front().rows;
        EXPECT_EQ(rows[1][1].type, QStringLiteral("s"));
        EXPECT_EQ(rows[1][1].value, kPack12);
        EXPECT_EQ(rows[2][2].value, expected[2][2]) << "Thai intact";
        EXPECT_EQ(rows[2][11].type, QStringLiteral("n"));
    }
}

// The line a new order keeps to type the next barcode into holds nothing: it is not a row
// of the file, and an order with only that line has nothing to export.
TEST_F(SpecialExport, TheEmptyLineToTypeIntoIsNoRow) {
    // A new order starts with one empty line. An export with only that line tells that there is
    // nothing and opens no file window.
    ASSERT_EQ(lines().recordCount(), 1) << "the line to type into";
    form_->AcExport->trigger();
    EXPECT_EQ(prompts_.texts(), QStringList{QStringLiteral("ไม่มีรายการให้ส่งออก")});
    EXPECT_TRUE(prompts_.modals().empty()) << "no file window";

    prompts_.clear();
    enterLine(kPack12, 10);
    // The appended line stays empty, so the table has two records but the file holds one row.
    lines().append(); // Down on the last line
    lines().post();
    ASSERT_EQ(lines().recordCount(), 2);
    const QString path = dir_.filePath(QStringLiteral("lines.csv"));
    prompts_.answerModal(pick(path));
    form_->AcExport->trigger();
    ASSERT_EQ(prompts_.modals().size(), 1u);
    // Splitting on CRLF gives three parts: titles, the entered line starting with 1 and the
    // barcode, and the empty rest after the final line break.
    const QStringList fileLines = QString::fromUtf8(bytesOf(path)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(fileLines.size(), 3)
        << "titles, the line, the end: " << fileLines.join('|').toStdString();
    EXPECT_TRUE(fileLines.value(1).startsWith(QStringLiteral("1,") + kPack12));
    EXPECT_EQ(fileLines.value(2), QString());
}

// The template: the header the import wants, barcodes typed as text, notes on a second
// sheet; filled with the writer it imports as any order file.
TEST_F(SpecialExport, TheTemplateImportsOnceFilled) {
    // The template offers only the Excel type and appends '.xlsx' to a path given without one. It
    // holds just the header that headerFits accepts, and writing it shows no message.
    const QString path = dir_.filePath(QStringLiteral("template"));
    QStringList filters;
    prompts_.answerModal(pick(path, {}, &filters));
    form_->BtSaveTemplate->click();
    ASSERT_EQ(prompts_.modals().size(), 1u);
    EXPECT_EQ(filters, QStringList{QStringLiteral("Excel (*.xlsx)")});
    const QString file = path + QStringLiteral(".xlsx");
    const sheet::UsedRange empty = sheet::readFirstSheet(file);
    EXPECT_EQ(empty.rows(), (Rows{{"BarCode", "ThaiName", "UOM", "Order_Qty"}}));
    EXPECT_TRUE(orders::SpecialOrderImport::headerFits(empty));
    EXPECT_TRUE(prompts_.texts().isEmpty()) << prompts_.texts().join('\n').toStdString();
    if (support::haveOpenpyxl()) {
        QString error;
        const auto sheets = support::readWithOpenpyxl(file, &error);
        ASSERT_TRUE(sheets) << error.toStdString();
        ASSERT_EQ(sheets->size(), 2u);
        EXPECT_EQ(sheets->at(0).columnAFormat, QStringLiteral("@")) << "typed barcodes stay text";
        EXPECT_EQ(sheets->at(1).name, QStringLiteral("คำอธิบาย")) << "in the user's language";
        EXPECT_EQ(sheets->at(1).rows[1][0].value, QStringLiteral("BarCode"));
    }
    // In English for an English user.
    const std::vector<sheet::Table> english = orders::SpecialOrderImport::templateTables(false);
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[1].name, QStringLiteral("Columns"));

    // Filled: barcodes as texts (one zero-led), a quantity as a number.
    std::vector<sheet::Table> filled = orders::SpecialOrderImport::templateTables(true);
    // Filled with the writer: kOther's 13 imports as 24 after rounding to packs. The all-zero
    // barcode is left out of the lines and reported in MemoStatusImport instead.
    filled[0].rows = {
        {sheet::Cell::ofText(kPack12), sheet::Cell::ofText(QStringLiteral("น้ำดื่ม")),
         sheet::Cell::ofText(QStringLiteral("ขวด")), sheet::Cell::ofNumber(13)},
        {sheet::Cell::ofText(kOther), {}, {}, sheet::Cell::ofNumber(25)},
        {sheet::Cell::ofText(QStringLiteral("0000000000000")), {}, {}, sheet::Cell::ofNumber(1)}};
    const QString lines = dir_.filePath(QStringLiteral("filled.xlsx"));
    sheet::writeTables(lines, filled, sheet::FileType::Xlsx);
    prompts_.answerModal(pick(lines));
    form_->BtImportExcel->click();
    EXPECT_EQ(gridBarcodes(), (QStringList{kPack12, kOther}));
    EXPECT_EQ(
        form_->QMemOrder.valueAt(0, form_->QMemOrder.fieldByName("OrderQnty").index()).toDouble(),
        24);
    EXPECT_TRUE(form_->MemoStatusImport->toPlainText().contains(QStringLiteral("0000000000000")))
        << "the unknown barcode is reported";
}

// Refused where it cannot be written, with the readers' kind of message; nothing left.
TEST_F(SpecialExport, ATemplateThatCannotBeWrittenIsTold) {
    // The folder is missing, so the template is refused with one message, and the temporary
    // directory stays empty.
    prompts_.answerModal(pick(dir_.filePath(QStringLiteral("gone/template.xlsx"))));
    form_->BtSaveTemplate->click();
    ASSERT_EQ(prompts_.texts().size(), 1);
    EXPECT_TRUE(prompts_.texts()[0].contains(QStringLiteral("cannot be written")));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// ---- a lookup -------------------------------------------------------------------------

TEST(LookupExport, ALongListIsReadWholeBeforeItIsWritten) {
    // Builds 3000 products with a recursive query. Row i gets code '00' followed by 8850000000000
    // + i and price i / 4.0, so row 1 is '008850000000001' at 0.25 and row 3000 is
    // '008850000003000' at 750.
    testing_support::guiApp();
    testing_support::DemoModules modules;
    ui::ScriptedModalPrompts prompts;
    ui::ScopedPrompts scope(prompts);
    testing_support::ErrorCapture errors;
    QTemporaryDir dir;
    constexpr int kRows = 3000;
    exec(QStringLiteral("create table Many(No INTEGER PRIMARY KEY, Code VARCHAR(20), Name "
                        "VARCHAR(20), Price FLOAT)"));
    exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                        ":p0) insert into Many select i, '00' || (8850000000000 + i), 'สินค้า ' "
                        "|| i, i / 4.0 from n"),
         {kRows});
    TFrSearch lookup;
    lookup.setWindowTitle(QStringLiteral("ค้นหาสินค้า"));
    lookup.QSearch.setConnectionName(QStringLiteral("DMDATA"));
    lookup.QSearch.setSqlLines(
        {QStringLiteral("Select No, Code, Name, Price From Many"), QStringLiteral("Order By No")});
    lookup.KeyFieldName = QStringLiteral("No");
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    int readBefore = 0;
    QString offered;
    // The first handler stands in for the lookup's own modal loop. With a small slice the search
    // leaves rows unread; Ctrl+E then opens the file window, which the second handler answers, and
    // Rejected closes the lookup.
    prompts.answerModal([&](QDialog&) {
        ui::DbGrid* grid = lookup.DgSearch;
        grid->datasetModel()->setSlice(40, 0);
        lookup.BtSearch->click();
        readBefore = grid->datasetModel()->rowCount();
        activate(lookup);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
        return int(QDialog::Rejected);
    });
    prompts.answerModal([&](QDialog& d) {
        // The default name offered is the window title with '.xlsx', recorded before the dialog is
        // given the test's own path.
        offered = dynamic_cast<QFileDialog&>(d).selectedFiles().value(0);
        return pick(path)(d);
    });
    ui::execModal(lookup);
    EXPECT_TRUE(errors.empty()) << errors.joined();
    // Fewer rows were read than exist, yet the file holds all 3000 plus the titles. So the export
    // read the rest of the list before writing.
    EXPECT_LT(readBefore, kRows) << "the rest was still to be read when Ctrl+E came";
    EXPECT_TRUE(offered.endsWith(QStringLiteral("ค้นหาสินค้า.xlsx"))) << offered.toStdString();
    const sheet::UsedRange range = sheet::readFirstSheet(path);
    ASSERT_EQ(range.rowCount(), kRows + 1);
    EXPECT_EQ(range.row(0), (QStringList{"No", "Code", "Name", "Price"}));
    EXPECT_EQ(range.row(kRows), (QStringList{"3000", "008850000003000", "สินค้า 3000", "750"}));
    EXPECT_EQ(range.row(1), (QStringList{"1", "008850000000001", "สินค้า 1", "0.25"}));
}

// Every lookup's grid takes Ctrl+E while it has the focus, and only then.
TEST(LookupExport, EveryLookupGridOffersCtrlE) {
    testing_support::guiApp();
    TFrSearchBranch branches;
    TFrSearchOrderShereNo shareOrders;
    TFrSearchOrderSpecialNo specialOrders;
    TF_SearchProductUnitsTivasMaster products;
    // Each grid must carry a Ctrl+E action whose context is WidgetWithChildrenShortcut. It fires
    // only while the grid or one of its children has the focus.
    for (ui::DbGrid* grid :
         {branches.DgSearch, shareOrders.DgSearch, specialOrders.DgSearch, products.SearchGrid}) {
        SCOPED_TRACE(grid->window()->windowTitle().toStdString());
        const QList<QAction*> actions = grid->actions();
        const auto exportAction = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
            return a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E);
        });
        ASSERT_NE(exportAction, actions.end());
        EXPECT_EQ((*exportAction)->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
}

} // namespace
