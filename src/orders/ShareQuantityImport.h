#pragma once

#include "orders/ImportRows.h"
#include "orders/ShareOrder.h"
#include "platform/db/Query.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sheet {
class UsedRange;
}

namespace orders {

// Branch quantities of a share order from a spreadsheet's first worksheet, without any
// window. Row 1 names the columns BranchCode and Order_Qty (anywhere, any case); every later
// row sets its branch's quantity in the grid as typing it into the quantity cell does
// (ShareOrder::enterQuantity: a whole number, rounded up to packs, held against the stock),
// in the file's order. Rows that cannot be taken are listed and change nothing. Nothing is
// stored: the order is saved as always.
class ShareQuantityImport {
public:
    // Why a row of the file was not taken.
    enum class Refusal {
        NoBranch,       // a quantity without a branch code
        UnknownBranch,  // not in the branch table
        OutOfOperation, // a branch no longer in operation: never in the grid
        NotInGrid,      // the distribution centre, or a branch a stored order does not list
        Duplicate,      // an earlier row named the branch: the first row of a branch counts
        NoQuantity,
        NotANumber,
        Negative,
        TooLarge,   // beyond the server's int, which the rounding statement takes
        StockShort, // the total would exceed the available stock: the branch keeps its quantity
    };
    struct Refused {
        int row = 0; // 1-based, as office software numbers the rows
        QString branch;
        QString quantity;
        Refusal why = Refusal::UnknownBranch;
        double available = 0; // the stock that fell short
    };
    struct Outcome {
        int taken = 0;    // branches whose quantity was set
        StockCheck stock; // the quantities' last check, for the footer
    };
    // The user's language: the Thai or the English text (the window gives TFrForm::userText;
    // Thai without one).
    using Language = std::function<QString(const QString& thai, const QString& english)>;

    explicit ShareQuantityImport(ShareOrder& order, Language language = {});
    ShareQuantityImport(const ShareQuantityImport&) = delete;
    ShareQuantityImport& operator=(const ShareQuantityImport&) = delete;

    // The branch table (configuration database), to say why a code is not in the grid.
    db::Query QGetBranch;

    // Row 1 names both columns (trimmed, any case, any place among others).
    static bool headerFits(const sheet::UsedRange& range);
    // What a file whose header does not fit is told.
    QString wrongHeader() const;

    // Sets the branches' quantities from the data rows, for the product of this barcode as
    // shown. Status lines name each refused row and each back order a quantity reminds of,
    // then the counts. The grid's change notices stay off meanwhile: no message box per row.
    // A header that does not fit changes nothing.
    Outcome apply(const sheet::UsedRange& range, const QString& barcode,
                  const ImportFeedback& feedback);

    // The rows the last import did not take, in the file's order.
    const std::vector<Refused>& refused() const { return refused_; }
    QString reasonText(const Refused& r) const;
    // Writes them as csv (writeRejectedRows): BranchCode, Order_Qty and the reason. Throws
    // sheet::SheetError when the file cannot be written.
    void writeRejected(const QString& path) const;

private:
    struct Columns {
        int branch = -1;
        int quantity = -1;
    };
    static Columns columnsOf(const sheet::UsedRange& range);
    std::optional<Refusal> branchRefusal(const QString& code);
    std::optional<Refusal> quantityRefusal(const QString& text, double& quantity) const;
    QString text(const QString& thai, const QString& english) const;
    QString rowLine(int row, const QString& branch, const QString& what) const;

    ShareOrder& order_;
    Language language_;
    std::vector<Refused> refused_;
    std::map<QString, db::Dataset::Bookmark> gridRows_; // branch code (trimmed) to its row
    std::map<QString, Refusal> outside_;                // codes not in the grid, looked up
};

} // namespace orders
