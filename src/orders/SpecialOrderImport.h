#pragma once

#include "orders/ImportRows.h"
#include "platform/db/MemTable.h"
#include "platform/sheet/SheetWriter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace sheet {
class UsedRange;
}

namespace orders {

class SpecialOrder;

// Order lines from a spreadsheet's first worksheet, without any window: the header check,
// the staging table and the lines, each filled as a typed barcode is.
class SpecialOrderImport {
public:
    explicit SpecialOrderImport(SpecialOrder& order);
    SpecialOrderImport(const SpecialOrderImport&) = delete;
    SpecialOrderImport& operator=(const SpecialOrderImport&) = delete;

    // The staged rows: BarCode, ThaiName, UOM, Order_Qty, texts of up to 100 characters.
    db::MemTable QTempImport;

    // Row 1 names BarCode, ThaiName, UOM and Order_Qty in this order (trimmed, any case).
    static bool headerFits(const sheet::UsedRange& range);
    // Replaces the staged rows by the data rows whose first cell is not empty.
    void stage(const sheet::UsedRange& range);
    // Removes every line of the order. The running line number goes on.
    void clearLines();
    // Appends a line per staged row, filled from its barcode, its quantity rounded up to the
    // picking multiple and held against the stock; rows that fill no line are reported and
    // dropped. A quantity that is not a number (or too large) stops the import with a
    // sheet::SheetError naming the row's text; the lines made so far stay.
    void fillLines(const QString& branch, const ImportFeedback& feedback);

    // The staged rows the last import did not take: no line, or a line of quantity 0, each
    // with its four texts and why.
    using Rejected = RejectedRow;
    const std::vector<Rejected>& rejected() const { return rejected_; }
    // Writes them as csv (writeRejectedRows): the four columns and a Reason column. Throws
    // sheet::SheetError when the file cannot be written.
    void writeRejected(const QString& path) const;

    // The file to fill for an import: a first worksheet with the header row the import
    // expects and its barcode column formatted as text (barcodes typed into it stay text),
    // and a second one saying what each column holds, in Thai or English.
    static std::vector<sheet::Table> templateTables(bool thai);
    // Writes them as an xlsx file; throws sheet::SheetError when it cannot be written.
    static void writeTemplate(const QString& path, bool thai);

private:
    void reject(const QString& reason);
    double quantityOf(const QString& text) const;

    SpecialOrder& order_;
    std::vector<Rejected> rejected_;
};

} // namespace orders
