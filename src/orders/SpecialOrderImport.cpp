/*
 * Turns the rows of a spreadsheet's first worksheet into lines of the given SpecialOrder.
 * headerFits checks row 1, stage copies each non-blank data row into QTempImport as text, and
 * fillLines then builds one order line per staged row through the order's own barcode entry,
 * rounding and quantity checks. Rows that end up with no line, or with a zero quantity, are kept
 * in rejected_ with a reason for writeRejected. templateTables describes the blank file that the
 * import expects.
 */
#include "orders/SpecialOrderImport.h"

#include "orders/DocumentFields.h"
#include "orders/OrderTexts.h"
#include "orders/SpecialOrder.h"
#include "platform/sheet/Sheet.h"
#include "util/Text.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <array>
#include <cmath>
#include <limits>

namespace orders {

namespace {

// The header names in their columns; functions, not static objects (see SpecialOrder.cpp).
std::array<QString, 4> headerNames() {
    // Column position is the index used by headerFits, stage and reject, so this order is the
    // order of columns in the sheet.
    return {QStringLiteral("BarCode"), QStringLiteral("ThaiName"), QStringLiteral("UOM"),
            QStringLiteral("Order_Qty")};
}

QString cell(const sheet::UsedRange& range, int row, int column) {
    return range.cell(row, column).toString(); // empty outside the range
}

} // namespace

SpecialOrderImport::SpecialOrderImport(SpecialOrder& order) : order_(order) {
    // The field names are the header names, so stage can find each column's field by the header
    // text it read.
    QTempImport.setObjectName(QStringLiteral("QTempImport"));
    for (const QString& name : headerNames()) {
        QTempImport.addField(name, db::FieldType::Text, 100);
    }
}

bool SpecialOrderImport::headerFits(const sheet::UsedRange& range) {
    const std::array<QString, 4> names = headerNames();
    // Both sides are trimmed and put in upper case, so a header cell of " barcode " matches
    // "BarCode".
    for (int c = 0; c < 4; ++c) {
        // A range narrower than four columns reads as empty cells: a wrong header.
        if (util::upperAscii(cell(range, 0, c).trimmed()) != util::upperAscii(names[c])) {
            return false;
        }
    }
    return true;
}

void SpecialOrderImport::stage(const sheet::UsedRange& range) {
    rejected_.clear();
    QTempImport.close();
    QTempImport.open();
    QTempImport.disableControls();
    // The guard puts the cursor back on the first staged row and turns controls back on, even if
    // the loop throws.
    auto resume = qScopeGuard([this] {
        QTempImport.first();
        QTempImport.enableControls();
    });
    // Columns by their header names, trimmed: the check passed them with blanks around.
    std::array<db::Field*, 4> columns{};
    // This expects headerFits to have passed on the same range, because the header cells are used
    // as field names.
    for (int c = 0; c < 4; ++c) {
        columns[c] = &QTempImport.fieldByName(cell(range, 0, c).trimmed());
    }
    // Row 0 is the header, so data starts at row 1.
    for (int row = 1; row < range.rowCount(); ++row) {
        // A row with a blank first cell is skipped without being rejected, so it never appears
        // among the rejected rows.
        if (cell(range, row, 0).trimmed().isEmpty()) {
            continue;
        }
        QTempImport.append();
        for (int c = 0; c < 4; ++c) {
            // The texts are stored as read, blanks included; fillLines trims the barcode when it
            // reads it.
            columns[c]->setValue(cell(range, row, c));
        }
        QTempImport.post();
    }
}

void SpecialOrderImport::clearLines() {
    db::MemTable& lines = order_.QMemOrder;
    // Closing and reopening empties the line table; order_.LineNo is left as it is.
    lines.close();
    lines.open();
}

double SpecialOrderImport::quantityOf(const QString& text) const {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        throw sheet::SheetError(
            QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }
    // The rounding statement takes the quantity as the server's int.
    if (std::fabs(value) > double(std::numeric_limits<qint32>::max())) {
        throw sheet::SheetError(QStringLiteral("'%1' is too large for a quantity").arg(text));
    }
    return value;
}

void SpecialOrderImport::fillLines(const QString& branch, const ImportFeedback& feedback) {
    db::MemTable& lines = order_.QMemOrder;
    // The feedback callbacks are optional, so each one is checked before it is called.
    auto status = [&feedback](const QString& line) {
        if (feedback.status) {
            feedback.status(line);
        }
    };
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    lines.disableControls();
    QTempImport.disableControls();
    // The guard leaves both tables on their first record with controls enabled, including when a
    // bad quantity rethrows; first() is skipped on an empty line table.
    auto resume = qScopeGuard([&] {
        QTempImport.first();
        QTempImport.enableControls();
        if (!lines.isEmpty()) {
            lines.first();
        }
        lines.enableControls();
    });
    for (QTempImport.first(); !QTempImport.eof(); QTempImport.next()) {
        const QString barcode = QTempImport[QStringLiteral("BarCode")].asString().trimmed();
        // An empty line is posted first because enterBarcode works on the current line; the
        // bookmark is kept because OnOtherLine moves the cursor away.
        lines.append();
        lines.post();
        const db::Dataset::Bookmark appended = lines.bookmark();
        const BarcodeEntry entry = order_.enterBarcode(barcode, branch);
        // A barcode the line already had confirmed is treated like a freshly filled one, so both
        // go on to take the row's quantity.
        if (entry == BarcodeEntry::Filled || entry == BarcodeEntry::Unchanged) {
            double quantity = 0;
            try {
                quantity = quantityOf(QTempImport[QStringLiteral("Order_Qty")].asString());
            } catch (const sheet::SheetError& e) {
                lines.deleteRecord(); // the row that stops the import makes no line
                reject(e.message());
                throw;
            }
            lines.edit();
            lines[special_line::OrderQnty].setValue(quantity);
            order_.roundQuantityUp();
            // Counting the rejects made so far lets the zero-quantity reject below fire only when
            // neither check before it rejected the row.
            const std::size_t rejectedBefore = rejected_.size();
            // Unlike typed entry, whatever the product's Negative flag says.
            if (lines[special_line::OnHand].asInteger() <
                lines[special_line::OrderQnty].asInteger()) {
                status(QLatin1Char(' ') + texts::lineStockShort(barcode) + QLatin1Char(' '));
                order_.clearQuantity();
                reject(texts::stockShort());
            }
            // This check runs even when the stock check has just cleared the quantity.
            if (!order_.CheckOrderQnty(branch)) {
                status(QStringLiteral(" BarCode :") + barcode + QLatin1Char(' ') +
                       texts::overOrderable() + QStringLiteral(" !!"));
                order_.clearQuantity();
                reject(texts::overOrderable());
            }
            if (rejected_.size() == rejectedBefore &&
                lines[special_line::OrderQnty].asFloat() == 0) {
                // A line with quantity 0 is still posted and kept; only the report lists it.
                reject(QStringLiteral("จำนวนเป็น 0")); // a line the save will drop
            }
            lines.post();
        } else {
            status(QStringLiteral("ไม่พบ Barcode : ") + barcode);
            reject(entry == BarcodeEntry::OnOtherLine ? QStringLiteral("Barcode ซ้ำกับรายการก่อนหน้า")
                                                      : QStringLiteral("ไม่พบ Barcode"));
            // The line appended for this row, wherever the cursor went.
            lines.gotoBookmark(appended);
            lines.deleteRecord();
        }
        // The grid is repainted at most about every 50 ms; controls are turned on only around the
        // repaint, so the other appends stay unshown.
        if (feedback.repaint && sinceRepaint.elapsed() >= 50) {
            lines.enableControls(); // the grid shows the lines so far
            feedback.repaint();
            lines.disableControls();
            sinceRepaint.restart();
        }
    }
}

void SpecialOrderImport::reject(const QString& reason) {
    // The texts come from QTempImport's current record, so reject must be called while the cursor
    // is still on the row being rejected.
    QStringList cells;
    for (const QString& name : headerNames()) {
        cells << QTempImport[name].asString();
    }
    rejected_.push_back({cells, reason});
}

void SpecialOrderImport::writeRejected(const QString& path) const {
    const std::array<QString, 4> names = headerNames();
    // The Reason column is added by writeRejectedRows after the four header columns.
    writeRejectedRows(path, QStringList(names.begin(), names.end()), rejected_);
}

// The first table is the sheet to fill; only the BarCode column carries the true flag, which
// matches the header's note that only that column is formatted as text.
std::vector<sheet::Table> SpecialOrderImport::templateTables(bool thai) {
    const std::array<QString, 4> names = headerNames();
    const auto pick = [thai](const char* thaiText, const char* english) {
        return thai ? QString::fromUtf8(thaiText) : QString::fromUtf8(english);
    };
    sheet::Table lines;
    lines.name = QStringLiteral("Order");
    lines.columns = {
        {names[0], true, 18}, {names[1], false, 40}, {names[2], false, 10}, {names[3], false, 12}};
    sheet::Table notes;
    notes.name = pick("คำอธิบาย", "Columns");
    notes.columns = {{pick("คอลัมน์", "Column"), false, 14},
                     {pick("ความหมาย", "What it holds"), false, 90}};
    const std::array<QString, 4> meanings = {
        pick("บาร์โค้ดของหน่วยนับเล็กสุดของสินค้า พิมพ์เป็นข้อความ (คอลัมน์นี้ตั้งรูปแบบเป็นข้อความไว้แล้ว "
             "บาร์โค้ดจึงไม่กลายเป็นตัวเลข)",
             "The barcode of the product's smallest unit, as text (the column is formatted as "
             "text, so a barcode never turns into a number)"),
        pick("ชื่อสินค้า ใส่ไว้ให้อ่านง่าย ไม่ได้ใช้ตอนนำเข้า (ชื่อจะอ่านจากฐานข้อมูล)",
             "The product's name, for reading only: the import takes the name from the database"),
        pick("หน่วยนับ ใส่ไว้ให้อ่านง่าย ไม่ได้ใช้ตอนนำเข้า",
             "The unit, for reading only: the import does not use it"),
        pick("จำนวนที่สั่ง เป็นตัวเลข ปัดขึ้นเป็นจำนวนเต็มแพ็คตอนนำเข้า",
             "The quantity to order, a number; the import rounds it up to whole packs")};
    // The notes table gets one row per header column, then a blank row, then the instruction text
    // in the second column.
    for (std::size_t c = 0; c < names.size(); ++c) {
        notes.rows.push_back({sheet::Cell::ofText(names[c]), sheet::Cell::ofText(meanings[c])});
    }
    notes.rows.push_back({});
    notes.rows.push_back(
        {{},
         sheet::Cell::ofText(pick("แถวแรกของแผ่นงานแรกต้องเป็นหัวคอลัมน์ตามนี้ ห้ามแก้ไขหรือสลับคอลัมน์ "
                                  "ใส่รายการตั้งแต่แถวที่สองลงไป การนำเข้าอ่านเฉพาะแผ่นงานแรก",
                                  "Keep the first row of the first worksheet as it is, in this "
                                  "order; put the lines from the second row down. The import "
                                  "reads the first worksheet only."))});
    return {lines, notes};
}

void SpecialOrderImport::writeTemplate(const QString& path, bool thai) {
    const std::vector<sheet::Table> tables = templateTables(thai);
    // writeTables throws sheet::SheetError when the file cannot be written, as the header states.
    sheet::writeTables(path, tables, sheet::FileType::Xlsx);
}

} // namespace orders
