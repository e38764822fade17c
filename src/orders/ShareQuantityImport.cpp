/*
 * Reads branch quantities from a worksheet's used range into an open share order's rows, taking
 * the same path as typing a quantity. apply finds the two header columns with columnsOf and maps
 * each grid row's trimmed branch code to its bookmark. It then walks the data rows: branchRefusal
 * and quantityRefusal screen each row, a repeated code is refused after its first row, and a
 * passing quantity goes through ShareOrder::enterQuantity, with the old value put back when the
 * stock falls short. Refused rows collect in refused_ for reasonText and writeRejected, and apply
 * clears refused_, gridRows_ and outside_ first, so each import stands alone.
 */
#include "orders/ShareQuantityImport.h"

#include "orders/Branches.h"
#include "orders/DocumentFields.h"
#include "orders/SpecialOrderSql.h"
#include "platform/sheet/Sheet.h"
#include "util/Text.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace orders {

namespace {

// The header names; functions, not static objects (see SpecialOrder.cpp).
QString branchColumn() {
    return u"BranchCode"_s;
}
QString quantityColumn() {
    return u"Order_Qty"_s;
}

QString upperTrimmed(QStringView text) {
    return util::upperAscii(text.trimmed().toString());
}

} // namespace

ShareQuantityImport::ShareQuantityImport(ShareOrder& order, Language language)
    : order_(order), language_(std::move(language)) {
    QGetBranch.setObjectName(u"QGetBranch"_s);
    QGetBranch.setConnectionName(u"DmCfg"_s);
    QGetBranch.setSql(special_sql::branch());
}

QString ShareQuantityImport::text(const QString& thai, const QString& english) const {
    return language_ ? language_(thai, english) : thai;
}

// Compares each cell of row 0, trimmed and upper-cased, with both header names. The first column
// matching each name is kept and later columns of the same name are passed over. A name that is
// absent leaves its column at -1, which headerFits tests.
ShareQuantityImport::Columns ShareQuantityImport::columnsOf(const sheet::UsedRange& range) {
    Columns c;
    for (int column = 0; column < range.columnCount(); ++column) {
        const QString name = upperTrimmed(range.cell(0, column));
        if (c.branch < 0 && name == util::upperAscii(branchColumn())) {
            c.branch = column;
        } else if (c.quantity < 0 && name == util::upperAscii(quantityColumn())) {
            c.quantity = column;
        }
    }
    return c;
}

bool ShareQuantityImport::headerFits(const sheet::UsedRange& range) {
    const Columns c = columnsOf(range);
    return c.branch >= 0 && c.quantity >= 0;
}

QString ShareQuantityImport::wrongHeader() const {
    return text(u"รูปแบบไฟล์ไม่ถูกต้อง\r\nแถวแรกต้องมีคอลัมน์ BranchCode และ Order_Qty"_s,
                u"The file's layout is wrong.\r\nIts first row must name the columns BranchCode "
                u"and Order_Qty."_s);
}

// Why a branch code cannot be given a quantity; nothing for a branch of the grid.
std::optional<ShareQuantityImport::Refusal>
ShareQuantityImport::branchRefusal(const QString& code) {
    // An empty code is refused before any lookup, so a row holding only a quantity is NoBranch.
    if (code.isEmpty()) {
        return Refusal::NoBranch;
    }
    if (gridRows_.count(code)) {
        return std::nullopt;
    }
    // Looked up once per code: a long file may name the same stray code on many rows.
    if (const auto known = outside_.find(code); known != outside_.end()) {
        return known->second;
    }
    // The branch query is closed on every way out of here, whatever the lookup returns.
    auto close = qScopeGuard([this] { QGetBranch.close(); });
    // Any lookup result other than Known or OutOfOperation falls to the default case and stays
    // UnknownBranch.
    Refusal why = Refusal::UnknownBranch;
    switch (lookUpBranch(QGetBranch, code)) {
    case BranchCheck::Known:
        // The code is in the branch table but absent from gridRows_, so this order does not list
        // it.
        why = Refusal::NotInGrid;
        break;
    case BranchCheck::OutOfOperation:
        why = Refusal::OutOfOperation;
        break;
    default:
        break;
    }
    // Cached for the rest of this import, so the next row with this stray code skips the query.
    outside_[code] = why;
    return why;
}

std::optional<ShareQuantityImport::Refusal>
ShareQuantityImport::quantityRefusal(const QString& cell, double& quantity) const {
    const QString trimmed = cell.trimmed();
    if (trimmed.isEmpty()) {
        return Refusal::NoQuantity;
    }
    bool ok = false;
    quantity = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(quantity)) {
        return Refusal::NotANumber;
    }
    // Zero passes, so a 0 in the file sets the branch's quantity to 0.
    if (quantity < 0) {
        return Refusal::Negative;
    }
    // The quantity cell takes what the server's int holds; the rounding statement needs it.
    if (quantity > double(std::numeric_limits<qint32>::max())) {
        return Refusal::TooLarge;
    }
    return std::nullopt;
}

ShareQuantityImport::Outcome ShareQuantityImport::apply(const sheet::UsedRange& range,
                                                        const QString& barcode,
                                                        const ImportFeedback& feedback) {
    auto status = [&feedback](const QString& line) {
        if (feedback.status) {
            feedback.status(line);
        }
    };
    refused_.clear();
    gridRows_.clear();
    outside_.clear();
    Outcome outcome;
    db::Query& rows = order_.QDt;
    // Without open rows or a fitting header the outcome reports 0 taken and a default StockCheck,
    // and refused_ stays empty after the clears above.
    if (!rows.isActive() || rows.isEmpty() || !headerFits(range)) {
        return outcome;
    }
    const Columns columns = columnsOf(range);

    // No change notice per row (the back orders go to the status list) and one repaint of
    // the grid at the end, on its first row.
    rows.disableControls();
    // Runs on every exit, an exception from enterQuantity included, and leaves the grid on its
    // first row with its controls on again.
    auto resume = qScopeGuard([&rows] {
        rows.first();
        rows.enableControls();
    });
    // Grid codes are trimmed and upper-cased like the file's, so " ab01" in the grid and "AB01" in
    // the file meet.
    for (rows.first(); !rows.eof(); rows.next()) {
        gridRows_[upperTrimmed(rows[share_dt::BranchCode].asString())] = rows.bookmark();
    }

    // A code goes into named once it passes the branch check and before its quantity is checked. A
    // first row with a bad quantity therefore still makes later rows of that branch duplicates.
    QSet<QString> named;
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    for (int row = 1; row < range.rowCount(); ++row) {
        // At most every 50 ms the grid is let through to repaint. Its controls are turned off
        // again right after, so later posts stay silent.
        if (feedback.repaint && sinceRepaint.elapsed() >= 50) {
            rows.enableControls(); // the grid shows the quantities so far
            feedback.repaint();
            rows.disableControls();
            sinceRepaint.restart();
        }
        const QString code = upperTrimmed(range.cell(row, columns.branch));
        const QString cell = range.cell(row, columns.quantity).toString();
        if (code.isEmpty() && cell.trimmed().isEmpty()) {
            continue; // a blank line
        }
        // Rows are recorded 1-based: range row 0 is the header, so range row 1 is file row 2. The
        // branch cell is kept as written, not trimmed, and a status line goes out at once.
        const auto refuse = [&](Refusal why, double available = 0) {
            refused_.push_back(
                {row + 1, range.cell(row, columns.branch).toString(), cell, why, available});
            status(rowLine(row + 1, code, reasonText(refused_.back())));
        };
        if (const auto why = branchRefusal(code)) {
            refuse(*why);
            continue;
        }
        if (named.contains(code)) {
            refuse(Refusal::Duplicate);
            continue;
        }
        named.insert(code);
        double quantity = 0;
        if (const auto why = quantityRefusal(cell, quantity)) {
            refuse(*why);
            continue;
        }

        rows.gotoBookmark(gridRows_.at(code));
        // The value before the file's is kept so it can be put back when the stock refuses the new
        // one.
        const QVariant earlier = rows[share_dt::OrderQnty].value();
        rows.edit();
        rows[share_dt::OrderQnty].setValue(quantity);
        // enterQuantity works on the current row, so the bookmark move must come first; the empty
        // callback reports no check to any window.
        const StockCheck check = order_.enterQuantity(barcode, {});
        if (!check.fits) {
            // Typing would leave 0 here; a file's row that does not fit changes nothing.
            rows.edit();
            rows[share_dt::OrderQnty].setValue(earlier);
            rows.post();
            // The refusal carries the available stock the check read, which reasonText shows.
            refuse(Refusal::StockShort, check.available);
            continue;
        }
        rows.post();
        ++outcome.taken;
        const QString notice = order_.backOrderNotice();
        if (!notice.isEmpty()) {
            status(rowLine(row + 1, code, notice));
        }
    }
    // One last check with the stock read now gives the footer's figures after all rows.
    outcome.stock = order_.check(true, barcode);
    // Blank lines are skipped above and are counted neither as taken nor as refused.
    status(text(u"ตั้งจำนวนแล้ว %1 สาขา, ไม่รับ %2 แถว"_s,
                u"Quantities set for %1 branches, %2 rows refused"_s)
               .arg(outcome.taken)
               .arg(int(refused_.size())));
    return outcome;
}

QString ShareQuantityImport::rowLine(int row, const QString& branch, const QString& what) const {
    return text(u"แถว %1 สาขา %2 : %3"_s, u"Row %1, branch %2: %3"_s)
        .arg(QString::number(row), branch, what);
}

QString ShareQuantityImport::reasonText(const Refused& r) const {
    switch (r.why) {
    case Refusal::NoBranch:
        return text(u"ไม่มีรหัสสาขา"_s, u"no branch code"_s);
    case Refusal::UnknownBranch:
        return text(u"ไม่พบสาขา"_s, u"unknown branch"_s);
    case Refusal::OutOfOperation:
        return text(u"สาขาปิดดำเนินการแล้ว"_s, u"branch out of operation"_s);
    case Refusal::NotInGrid:
        return text(u"สาขาไม่อยู่ในรายการของใบแบ่ง"_s, u"branch not in this order's list"_s);
    case Refusal::Duplicate:
        return text(u"สาขาซ้ำกับแถวก่อนหน้า"_s, u"branch already on an earlier row"_s);
    case Refusal::NoQuantity:
        return text(u"ไม่มีจำนวน"_s, u"no quantity"_s);
    case Refusal::NotANumber:
        return text(u"จำนวนไม่ใช่ตัวเลข"_s, u"quantity is not a number"_s);
    case Refusal::Negative:
        return text(u"จำนวนติดลบ"_s, u"negative quantity"_s);
    case Refusal::TooLarge:
        return text(u"จำนวนมากเกินไป"_s, u"quantity too large"_s);
    case Refusal::StockShort:
        // The C locale with the shortest form prints 12.5 rather than 12.500000, with no group
        // separators.
        return text(u"คงเหลือ มีไม่พอ (คงเหลือปัจจุบัน : %1)"_s, u"not enough stock (available: %1)"_s)
            .arg(QLocale::c().toString(r.available, 'f', QLocale::FloatingPointShortest));
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

void ShareQuantityImport::writeRejected(const QString& path) const {
    std::vector<RejectedRow> rows;
    rows.reserve(refused_.size());
    for (const Refused& r : refused_) {
        // The branch and quantity cells are written as they were read, under the same header
        // names, so the rejected file can be corrected and imported again.
        rows.push_back({{r.branch, r.quantity}, reasonText(r)});
    }
    writeRejectedRows(path, {branchColumn(), quantityColumn()}, rows);
}

} // namespace orders
