/*
 * Holds the database work of a shared order: one header row for one product, and one detail row
 * for each branch with that branch's figures and its ordered quantity. load reads a header by
 * number or starts a new one. fillFromBarcode sets the product and rebuilds the branch rows from
 * the branch list. enterQuantity, suggest and checkQuantities round quantities to the pick unit
 * and keep the total within the centre's stock when the product is allocated. save stores the
 * header and rows in one unit, numbering a new order and running the approval script. Header and
 * detail use cached updates, so their edits reach the server only through applyUpdates in save.
 */
#include "orders/ShareOrder.h"

#include "data/SharedStatements.h"
#include "orders/DocumentFields.h"
#include "orders/Numbering.h"
#include "orders/Quantities.h"
#include "orders/ShareOrderSql.h"
#include "orders/Suggest.h"
#include "platform/db/Connection.h"
#include "util/Text.h"
#include "util/Workstation.h"

#include <QScopeGuard>
#include <map>
#include <vector>

namespace orders {

namespace {

void onBusiness(db::Query& q, const QString& name, const db::SqlSource& sql) {
    q.setObjectName(name);
    q.setConnectionName(QStringLiteral("DMDATA"));
    q.setSql(sql);
}

bool isYes(const db::Field& f) {
    return f.asString() == QLatin1String("Y");
}

} // namespace

ShareOrder::ShareOrder(data::DocumentServices& services) : services_(services) {
    onBusiness(QHd, QStringLiteral("QHd"), share_sql::header());
    QHd.declareField(share_hd::UnitPicking, db::FieldType::Float);
    QHd.setCachedUpdates(true);
    UHd = share_sql::headerUpdate();
    QHd.setUpdateObject(&UHd);

    onBusiness(QDt, QStringLiteral("QDt"), share_sql::detail());
    for (const QLatin1String f : {share_dt::OrderQnty, share_dt::BackOrder, share_dt::ReOrderQnty,
                                  share_dt::MinQnty, share_dt::MaxQnty, share_dt::OldOrderQnty,
                                  share_dt::ProductRoute, share_dt::OnhandBranch}) {
        QDt.declareField(f, db::FieldType::Float);
    }
    for (const QLatin1String f : {share_dt::Status, share_dt::Remark, share_dt::ProductManageNo,
                                  share_dt::BranchName, share_dt::CloseOrder}) {
        QDt.declareField(f, db::FieldType::Text);
    }
    QDt.declareField(share_dt::OrderShereHd, db::FieldType::Integer);
    QDt.setCachedUpdates(true);
    UDt = share_sql::detailUpdate();
    QDt.setUpdateObject(&UDt);

    onBusiness(QGetBarcode, QStringLiteral("QGetBarcode"), share_sql::product());
    onBusiness(QLoadN, QStringLiteral("QLoadN"), share_sql::branchList());
    onBusiness(QChkOnHand, QStringLiteral("QChkOnHand"), share_sql::availableStock());
    onBusiness(QRoundup, QStringLiteral("QRoundup"), contract::roundupStatement());
    onBusiness(QStillOpen, QStringLiteral("QStillOpen"), share_sql::headerStillOpen());
    SQLInsertTranBranch.setObjectName(QStringLiteral("SQLInsertTranBranch"));
    SQLInsertTranBranch.setConnectionName(QStringLiteral("DMDATA"));
    SQLInsertTranBranch.setSql(share_sql::approvalScript());
}

OwnedStatements ShareOrder::statements() const {
    OwnedStatements list;
    for (const db::Query* q :
         {&QHd, &QDt, &QGetBarcode, &QLoadN, &QChkOnHand, &QRoundup, &QStillOpen}) {
        addStatement(list, *q);
    }
    addStatement(list, UHd, QStringLiteral("UHd"), QHd.connectionName());
    addStatement(list, UDt, QStringLiteral("UDt"), QDt.connectionName());
    addStatement(list, SQLInsertTranBranch);
    return list;
}

// ---- loading ------------------------------------------------------------------------

void ShareOrder::load(const QString& number, const QString& barcodeShown) {
    QHd.close();
    QHd.params().set(QStringLiteral("DocNo"), number);
    QHd.open();

    QGetBarcode.close();
    QGetBarcode.params().set(QStringLiteral("Barcode"), util::upperAscii(barcodeShown.trimmed()));
    QGetBarcode.open();
    // CheckStock is true only when the product is found and its OrderAllocate is "Y"; it then
    // decides whether check compares the total with stock.
    CheckStock = !QGetBarcode.isEmpty() && isYes(QGetBarcode[QStringLiteral("OrderAllocate")]);
    QGetBarcode.close();

    // A number that reads no header means a new order, which gets the defaults below on the row
    // that edit appends.
    IsNewOrder = QHd.isEmpty();
    QHd.edit(); // appends the new header when there is none
    if (IsNewOrder) {
        QHd[share_hd::Delflag].setValue(QStringLiteral("N"));
        QHd[share_hd::OrderDate].setValue(serverDate());
        QHd[share_hd::Approved].setValue(QStringLiteral("N"));
        QHd[share_hd::UpToTranBranch].setValue(QStringLiteral("N"));
    }

    QDt.close();
    QDt.params().set(QStringLiteral("IdHd"), QHd[share_hd::Id].asInteger());
    QDt.params().set(QStringLiteral("BarCode"), QHd[share_hd::BarCode].asString());
    QDt.open();
    QDt.first();
}

bool ShareOrder::isCancelled() const {
    return QHd.isActive() && !IsNewOrder && isYes(QHd.fieldByName(share_hd::Delflag));
}

bool ShareOrder::isOpenStored() const {
    return QHd.isActive() && !IsNewOrder &&
           QHd.fieldByName(share_hd::Approved).asString() == QLatin1String("N") &&
           QHd.fieldByName(share_hd::UpToTranBranch).asString() == QLatin1String("N") &&
           !isCancelled();
}

// The settings are read again on each call; the number counts as missing only when numbers are
// typed by hand and OrderNO is blank.
bool ShareOrder::numberMissing() {
    return !numbersIssuedAtSaving(services_.numberingSettings(), DocCode,
                                  QHd[share_hd::OrderDate].asDateTime(), true) &&
           QHd[share_hd::OrderNO].asString().trimmed().isEmpty();
}

// ---- barcode and branch list --------------------------------------------------------

bool ShareOrder::fillFromBarcode(const QString& typed) {
    QGetBarcode.close();
    QGetBarcode.params().set(QStringLiteral("Barcode"), util::upperAscii(typed));
    QGetBarcode.open();
    auto closeProduct = qScopeGuard([this] { QGetBarcode.close(); });
    // An unknown barcode clears the product fields and returns false, leaving the branch rows as
    // they were.
    if (QGetBarcode.isEmpty()) {
        QHd.edit();
        for (const QLatin1String f :
             {share_hd::ProdCode, share_hd::BarCode, share_hd::ThaiName, share_hd::UnitName}) {
            QHd[f].clear();
        }
        return false;
    }
    CheckStock = isYes(QGetBarcode[QStringLiteral("OrderAllocate")]);
    QHd.edit();
    QHd[share_hd::ProdCode].setValue(QGetBarcode[QStringLiteral("Code")].asString());
    copyFields(
        QHd, QGetBarcode,
        {share_hd::BarCode, share_hd::ThaiName, share_hd::UnitName, share_hd::BuyingDecisionCode},
        CopyAs::Text);
    QHd[share_hd::UnitPicking].setValue(QGetBarcode[QStringLiteral("UnitPicking")].asInteger());

    QLoadN.close();
    QLoadN.params().set(QStringLiteral("Barcode"),
                        QGetBarcode[QStringLiteral("Barcode")].asString());
    QLoadN.open();
    QDt.close();
    // The detail is reopened with header id 0 before every branch from the list is appended as a
    // fresh row.
    QDt.params().set(QStringLiteral("IdHd"), 0);
    QDt.open();
    // Controls are held off while the rows are appended and released after moving to the first
    // row, so the grid sees only the finished list.
    QDt.disableControls();
    for (QLoadN.first(); !QLoadN.eof(); QLoadN.next()) {
        QDt.append();
        QDt[share_dt::BranchCode].setValue(QLoadN[QStringLiteral("BranchCode")].asString());
        QDt[share_dt::BranchName].setValue(QLoadN[QStringLiteral("BranchName")].asString());
        copyFields(QDt, QLoadN,
                   {share_dt::BackOrder, share_dt::ReOrderQnty, share_dt::MinQnty,
                    share_dt::MaxQnty, share_dt::ProductRoute, share_dt::OnhandBranch},
                   CopyAs::Integer);
        QDt[share_dt::Status].setValue(QString());
        // Each branch starts with 0 ordered, and its old quantity is also 0.
        QDt[share_dt::OrderQnty].setValue(0);
        QDt[share_dt::OldOrderQnty].setValue(0);
        QDt.post();
    }
    QDt.first();
    QDt.enableControls();
    QLoadN.close();
    return true;
}

// ---- quantities ---------------------------------------------------------------------

double ShareOrder::availableStock(const QString& barcode) {
    QChkOnHand.close();
    QChkOnHand.params().set(QStringLiteral("GetBarcode"), barcode);
    QChkOnHand.open();
    // A barcode with no stock row counts as 0 available.
    const double available =
        QChkOnHand.isEmpty() ? 0 : QChkOnHand[QStringLiteral("OnHand")].asFloat();
    QChkOnHand.close();
    return available;
}

qint64 ShareOrder::roundUp(qint64 typed, double pack) {
    return roundUpToPack(QRoundup, typed, pack);
}

double ShareOrder::total() {
    QDt.disableControls();
    // The current row is put back after the sum only if its bookmark is still valid, so the grid
    // keeps its place.
    const db::Dataset::Bookmark mark = QDt.bookmark();
    double sum = 0;
    for (QDt.first(); !QDt.eof(); QDt.next()) {
        sum += QDt[share_dt::OrderQnty].asFloat();
    }
    if (QDt.bookmarkValid(mark)) {
        QDt.gotoBookmark(mark);
    }
    QDt.enableControls();
    return sum;
}

StockCheck ShareOrder::check(bool withStock, const QString& barcode) {
    StockCheck c;
    c.total = total();
    // Stock is looked up only for an allocated product when the caller asks for it; otherwise fits
    // keeps StockCheck's default.
    if (CheckStock && withStock) {
        c.available = availableStock(barcode);
        c.fits = c.total <= c.available;
    }
    return c;
}

StockCheck ShareOrder::checkQuantities(bool withStock, const QString& barcode,
                                       const CheckSeen& seen) {
    // An inactive detail returns a zero check without calling seen.
    if (!QDt.isActive()) {
        return {false, 0, 0};
    }
    const StockCheck c = check(withStock, barcode);
    if (seen) {
        seen(c);
    }
    // A total over stock sets the current row to the whole available amount.
    if (!c.fits) {
        capAtStock(c.available);
    }
    return c;
}

StockCheck ShareOrder::enterQuantity(const QString& barcode, const CheckSeen& seen) {
    const qint64 typed = QDt[share_dt::OrderQnty].asInteger();
    const qint64 rounded = roundUp(typed, QHd[share_hd::UnitPicking].asFloat());
    QDt.edit();
    QDt[share_dt::OrderQnty].setValue(rounded);
    // When the rounded quantity does not fit, the row is set to 0 and checked again, so seen is
    // called twice. The first result is returned, so the caller still sees the shortage.
    const StockCheck first = checkQuantities(true, barcode, seen);
    if (!first.fits) {
        QDt.edit();
        QDt[share_dt::OrderQnty].setValue(0);
        checkQuantities(true, barcode, seen);
    }
    return first;
}

void ShareOrder::capAtStock(double available) {
    if (!QDt.isEmpty()) {
        QDt.edit();
        QDt[share_dt::OrderQnty].setValue(available);
    }
}

QString ShareOrder::backOrderNotice() const {
    const db::Field* backOrder = QDt.findField(share_dt::BackOrder);
    // No notice is given when the field is absent or the back order is 0 or less.
    if (!backOrder || backOrder->asInteger() <= 0) {
        return QString();
    }
    return QStringLiteral("ยังมี ยอดค้างจัดอยู่ ") + backOrder->asString();
}

StockCheck ShareOrder::suggest(const QString& barcode) {
    const double pack = QHd[share_hd::UnitPicking].asFloat();
    std::map<qint64, qint64> rounded; // one rounding statement per distinct need
    std::vector<double> quantities;
    QDt.disableControls(); // no back-order notice for suggested values
    // The guard moves back to the first row and releases controls on any exit, including an
    // exception from prorate or the stock lookup.
    auto resume = qScopeGuard([this] {
        QDt.first();
        QDt.enableControls();
    });
    for (QDt.first(); !QDt.eof(); QDt.next()) {
        BranchFigures f;
        f.onhandBranch = QDt[share_dt::OnhandBranch].asFloat();
        f.productRoute = QDt[share_dt::ProductRoute].asFloat();
        f.backOrder = QDt[share_dt::BackOrder].asFloat();
        f.minQnty = QDt[share_dt::MinQnty].asFloat();
        f.maxQnty = QDt[share_dt::MaxQnty].asFloat();
        const qint64 need = needOf(f);
        // Each distinct need runs the rounding statement once: needs 5, 5 and 8 run it twice. A
        // need of 0 or less gives 0 without rounding.
        if (need > 0 && !rounded.count(need)) {
            rounded[need] = roundUp(need, pack);
        }
        quantities.push_back(need > 0 ? double(rounded[need]) : 0);
    }
    StockCheck c;
    c.available = availableStock(barcode);
    // prorate gives one share per row in the same order, which the second pass writes back by
    // position.
    const std::vector<double> shares = prorate(quantities, pack, c.available);
    std::size_t i = 0;
    for (QDt.first(); !QDt.eof(); QDt.next(), ++i) {
        QDt.edit();
        QDt[share_dt::OrderQnty].setValue(shares[i]);
        QDt.post();
        c.total += shares[i];
    }
    // fits is set from the sum of the shares written, not from the rounded needs.
    c.fits = c.total <= c.available;
    return c;
}

// ---- saving and approval ------------------------------------------------------------

QDateTime ShareOrder::serverDate() {
    // Only the server's date is kept, at the start of the day, so new orders carry no time of day.
    return services_.serverDateTime().date().startOfDay();
}

bool ShareOrder::stillOpen() {
    QStillOpen.close();
    QStillOpen.params().set(QStringLiteral("Id"), QHd[share_hd::Id].asInteger());
    QStillOpen.open();
    // The header counts as open when QStillOpen returns any row for its id.
    const bool open = !QStillOpen.isEmpty();
    QStillOpen.close();
    return open;
}

// Rows without a quantity go; the next row takes the place of a removed one. The save puts
// them back when it does not go through.
void ShareOrder::dropRowsWithoutQuantity() {
    QDt.first();
    while (!QDt.isEmpty() && !QDt.eof()) {
        if (QDt[share_dt::OrderQnty].asFloat() == 0) {
            // Deleting moves the cursor to the next row, so only kept rows call next(): quantities
            // 0, 3, 0 leave the single row of 3.
            QDt.deleteRecord();
        } else {
            QDt.next();
        }
    }
}

SaveOutcome ShareOrder::save(bool approveOnly, StockCheck* shortage) {
    if (approveOnly) {
        dropRowsWithoutQuantity();
    }
    // The header as it was, to put back when the save does not go through after the
    // stored header was read again.
    std::vector<std::pair<QString, QVariant>> before;
    // The header is captured before anything changes, because a new order's header is replaced by
    // the stored one once it has been numbered.
    for (const auto& f : QHd.fields()) {
        before.emplace_back(f->name(), f->value());
    }
    bool headerReread = false;
    // The guard runs on every return or exception until it is dismissed. It first restores the
    // dropped rows and then, if the stored header was read, reopens an empty header and copies the
    // captured values back.
    auto putBack = qScopeGuard([&] {
        QDt.restoreDeleted(); // rows without a quantity that an approval took off
        if (!headerReread) {
            return;
        }
        // Nothing was stored: the unsaved header again, still a new order.
        QHd.close();
        QHd.params().set(QStringLiteral("DocNo"), QString());
        QHd.open();
        QHd.edit();
        for (const auto& [name, value] : before) {
            if (db::Field* f = QHd.findField(name)) {
                f->setValue(value);
            }
        }
    });

    db::Unit unit(services_.business()); // the write lock from here on
    // A stored order that is no longer open is left alone and rolled back.
    if (!IsNewOrder && !stillOpen()) {
        unit.rollback();
        return SaveOutcome::TakenElsewhere;
    }
    // Checked again under the lock: another workstation may have taken the stock since.
    const StockCheck stock = check(true, QHd[share_hd::BarCode].asString().trimmed());
    if (!stock.fits) {
        // The shortage reaches the caller only when a pointer was passed.
        if (shortage) {
            *shortage = stock;
        }
        unit.rollback();
        return SaveOutcome::StockShort;
    }

    QHd.edit();
    // A new order is numbered only when it has rows. Applying the header and reading it back by
    // number gives the header whose Id the rows are linked to below.
    if (IsNewOrder && !QDt.isEmpty()) {
        const QString number =
            services_.nextDocumentNo(DocCode, QHd[share_hd::OrderDate].asDateTime());
        QHd[share_hd::UserCode].setValue(services_.run().userCode);
        QHd[share_hd::Delflag].setValue(QStringLiteral("N"));
        QHd[share_hd::Version].setValue(VersionText);
        QHd[share_hd::LocalIP].setValue(GetLocalIP());
        QHd[share_hd::OrderNO].setValue(number);
        QHd.applyUpdates();
        headerReread = true;
        QHd.close();
        QHd.params().set(QStringLiteral("DocNo"), number);
        QHd.open();
    }
    const qint64 headerId = QHd[share_hd::Id].asInteger();
    for (QDt.first(); !QDt.eof(); QDt.next()) {
        QDt.edit();
        // A null quantity becomes 0, except on approval, which has already dropped the rows
        // without a quantity.
        if (!approveOnly && QDt[share_dt::OrderQnty].isNull()) {
            QDt[share_dt::OrderQnty].setValue(0);
        }
        QDt[share_dt::OrderShereHd].setValue(headerId);
        QDt.post();
    }
    QDt.applyUpdates();
    // A stored order saved without approval only updates its UserCode on the header.
    if (!IsNewOrder && !approveOnly) {
        QHd.edit();
        QHd[share_hd::UserCode].setValue(services_.run().userCode);
        QHd.applyUpdates();
    }
    // The approval script runs in the same unit for every save that gets this far, keyed by the
    // order number.
    SQLInsertTranBranch.params().set(QStringLiteral("GetDocNo"), QHd[share_hd::OrderNO].asString());
    SQLInsertTranBranch.params().set(QStringLiteral("UserApproced"), services_.run().userId);
    SQLInsertTranBranch.execute();
    unit.commit();
    // The guard is dismissed only after commit, so a failed commit still puts the rows and header
    // back.
    putBack.dismiss();
    return SaveOutcome::Saved;
}

} // namespace orders
