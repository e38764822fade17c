#pragma once

#include "data/DocumentServices.h"
#include "orders/OwnedStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace orders {

// The stock a document's total is held against, as read at one moment.
struct StockCheck {
    bool fits = true;
    double total = 0;
    double available = 0;
};

enum class SaveOutcome {
    Saved,
    TakenElsewhere, // approved, passed on or cancelled by another workstation meanwhile
    StockShort,     // the stock no longer covers the total under the write lock
};

// The share order's database work, without any window: loading, filling the branch list
// from a barcode, rounding and checking quantities, saving and approving. The window calls
// it with the datasets it shows; tests and benchmarks call it directly.
class ShareOrder {
public:
    explicit ShareOrder(data::DocumentServices& services);
    ShareOrder(const ShareOrder&) = delete;
    ShareOrder& operator=(const ShareOrder&) = delete;

    QString DocCode = QStringLiteral("ORD-SHARE");
    QString VersionText = QStringLiteral("M22.07.22");
    bool IsNewOrder = false;
    bool CheckStock = false;

    db::Query QHd;
    db::UpdateSql UHd;
    db::Query QDt;
    db::UpdateSql UDt;
    db::Query QGetBarcode;
    db::Query QLoadN;
    db::Query QChkOnHand;
    db::Query QRoundup;
    db::Query QStillOpen;
    db::Script SQLInsertTranBranch;

    // Every statement it owns, for the tests and tools that put them to a server.
    OwnedStatements statements() const;

    // Loads the order of that number (a fresh header when none matches) and its rows.
    // barcodeShown is the barcode on screen before loading, which decides CheckStock.
    void load(const QString& number, const QString& barcodeShown);
    // A stored order that may still be changed: neither approved, passed on nor cancelled.
    bool isOpenStored() const;
    bool isCancelled() const;
    // Today on the server's clock, without the time: the date of a new order.
    QDateTime serverDate();
    // Numbers are typed by hand for the order's year and the loaded header has none.
    bool numberMissing();

    // Looks the barcode up; when it names a small unit, fills the header's product and one
    // row per branch in operation. False when there is no such unit.
    bool fillFromBarcode(const QString& typed);

    // The stock available at the distribution centre, read now; 0 without a row.
    double availableStock(const QString& barcode);
    // The typed quantity rounded up to the picking multiple; as typed without a pack size.
    qint64 roundUp(qint64 typed, double pack);
    // The sum of the rows' quantities, the user's row kept current.
    double total();
    // The total against the available stock (read only when CheckStock and withStock).
    StockCheck check(bool withStock, const QString& barcode);

    // Told the outcome of each check of the quantities, before anything follows from it:
    // the window shows the figures and, when the stock falls short, says so.
    using CheckSeen = std::function<void(const StockCheck&)>;
    // The check every change of the quantities runs: when the stock does not cover the
    // total, the current row is then set to the available stock. Does not fit, and tells
    // nothing, while the rows are not open.
    StockCheck checkQuantities(bool withStock, const QString& barcode, const CheckSeen& seen);
    // The current row's quantity as typed into its cell and left: taken as a whole number,
    // rounded up to whole packs and checked. A quantity the stock does not cover is refused:
    // the row gets 0 and is checked again (with the other rows alone over the stock it keeps
    // the available stock). Returns the first check, which fits when the quantity was taken.
    StockCheck enterQuantity(const QString& barcode, const CheckSeen& seen);
    // Sets the current row's quantity to the available stock (a stock message's cap).
    void capAtStock(double available);
    // What a change of the current row's quantity reminds of: the branch's back order, when
    // it has one; empty otherwise.
    QString backOrderNotice() const;

    // Fills every branch's quantity with what the min/max rule suggests, rounded up to the
    // picking multiple and shared out in whole packs when the stock at the distribution
    // centre is short. No change notices are sent for the values. Returns the new total and
    // the stock read.
    StockCheck suggest(const QString& barcode);

    // Stores the header and rows and approves the order, all or nothing, under the write
    // lock. approveOnly: the Approved button's variant (no header write, no empty-to-zero,
    // rows without a quantity dropped). The caller has asked the question.
    SaveOutcome save(bool approveOnly, StockCheck* shortage = nullptr);

private:
    bool stillOpen();
    void dropRowsWithoutQuantity();

    data::DocumentServices& services_;
};

} // namespace orders
