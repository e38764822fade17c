/*
 * Keeps a special order's lines in the in-memory table QMemOrder, along with the server statements
 * that load, fill, check and cancel them. load reads an order's rows through QLoad into QMemOrder
 * and ends with one empty line. enterBarcode fills the current line from the product query and its
 * stock, and refuses a barcode already on another line through QMemOrder's barcode index. The
 * quantity methods round, cap and check the current line's OrderQnty. Most methods work on
 * QMemOrder's current record and leave it posted or in edit state, so the caller must position the
 * table first. cancel marks the stored order cancelled under the write lock and then reloads it.
 */
#include "orders/SpecialOrder.h"

#include "data/SharedStatements.h"
#include "orders/DocumentFields.h"
#include "orders/Numbering.h"
#include "orders/Quantities.h"
#include "orders/SpecialOrderSql.h"
#include "platform/db/Connection.h"
#include "util/Text.h"
#include "util/Workstation.h"

#include <QScopeGuard>

namespace orders {

namespace {

// Gives a query its object name, the connection it runs on and its statement.
void onConnection(db::Query& q, const QString& name, const QString& connection,
                  const db::SqlSource& sql) {
    q.setObjectName(name);
    q.setConnectionName(connection);
    q.setSql(sql);
}

// A function, not a static object: these classes may be built during another file's static
// initialisation, before this file's objects exist.
QString business() {
    return QStringLiteral("DMDATA");
}

// A line's stock figures, and its pack size and levels (whole numbers), wherever they are
// read from.
const QList<QLatin1String>& stockFields() {
    // A static local built on its first call, for the same reason business() is a function.
    static const QList<QLatin1String> fields{special_line::OnHand, special_line::OnhandBranch,
                                             special_line::QntyBackOrder,
                                             special_line::QntyOrderOK};
    return fields;
}
const QList<QLatin1String>& packFields() {
    static const QList<QLatin1String> fields{special_line::MinQnty, special_line::MaxQnty,
                                             special_line::UnitPicking};
    return fields;
}

QString upperTrimmed(const QString& text) {
    return util::upperAscii(text.trimmed());
}

} // namespace

SpecialOrder::SpecialOrder(data::DocumentServices& services) : services_(services) {
    defineLines();
    QMemOrder.setIndexField(special_line::Barcode);
    // The formats are set again after every open, for those of the four fields the table then has;
    // a missing field is skipped.
    QObject::connect(&QMemOrder, &db::Dataset::afterOpen, &QMemOrder, [this] {
        for (const QLatin1String name : {special_line::OnHand, special_line::QntyBackOrder,
                                         special_line::QntyOrderOK, special_line::OrderQnty}) {
            if (db::Field* f = QMemOrder.findField(name)) {
                f->displayFormat = QStringLiteral("#,##0.##");
                f->editFormat = QStringLiteral("###0.##");
            }
        }
    });

    MemoryPick.setObjectName(QStringLiteral("MemoryPick"));
    MemoryPick.addField(QStringLiteral("Id"), db::FieldType::Integer);
    MemoryPick.addField(QStringLiteral("ResponsProdGroup"), db::FieldType::Text, 10);
    MemoryPick.addField(QStringLiteral("Status"), db::FieldType::Text, 1);
    MemoryPick.addField(QStringLiteral("SortGroup"), db::FieldType::Text, 50);

    onConnection(QGetBranch, QStringLiteral("QGetBranch"), QStringLiteral("DmCfg"),
                 special_sql::branch());
    onConnection(QLoad, QStringLiteral("QLoad"), business(), special_sql::load());
    for (const QLatin1String f :
         {special_line::OnHand, special_line::QntyBackOrder, special_line::QntyOrderOK,
          special_line::OnhandBranch, special_line::OrderQnty, special_line::MinQnty,
          special_line::MaxQnty, special_line::UnitPicking}) {
        // QLoad's stock, quantity and pack fields are declared as floats; appendLoadedLine later
        // copies the pack fields as whole numbers.
        QLoad.declareField(f, db::FieldType::Float);
    }
    QLoad.declareField(QStringLiteral("DelF"), db::FieldType::Integer);
    QLoad.declareField(QStringLiteral("Status"), db::FieldType::Text);
    onConnection(QGetBarcode, QStringLiteral("QGetBarcode"), business(), special_sql::product());
    QGetBarcode.setCachedUpdates(true); // never applied
    onConnection(QChkOnHand, QStringLiteral("QChkOnHand"), business(), special_sql::stock());
    QChkOnHand.setCachedUpdates(true); // never applied
    for (const QLatin1String f : {special_line::OnHand, special_line::QntyBackOrder,
                                  special_line::QntyOrderOK, special_line::OnhandBranch}) {
        QChkOnHand.declareField(f, db::FieldType::Float);
    }
    onConnection(QRoundup, QStringLiteral("QRoundup"), business(), contract::roundupStatement());
    onConnection(QMovedOn, QStringLiteral("QMovedOn"), business(), special_sql::movedOnCount());
    onConnection(SQLCancel, QStringLiteral("SQLCancel"), business(), special_sql::cancel());
}

void SpecialOrder::defineLines() {
    using db::FieldType;
    QMemOrder.setObjectName(QStringLiteral("QMemOrder"));
    // Barcodes as wide as the stored column: a barcode cut short would be saved as another.
    QMemOrder.addField(special_line::Barcode, FieldType::Text, 30);
    QMemOrder.addField(special_line::ThaiName, FieldType::Text, 255);
    QMemOrder.addField(special_line::UnitName, FieldType::Text, 60);
    QMemOrder.addField(special_line::OnHand, FieldType::Float);
    QMemOrder.addField(special_line::OnhandBranch, FieldType::Float);
    QMemOrder.addField(special_line::QntyBackOrder, FieldType::Float);
    QMemOrder.addField(special_line::QntyOrderOK, FieldType::Float);
    QMemOrder.addField(special_line::OrderQnty, FieldType::Float);
    QMemOrder.addField(special_line::OrderAllocate, FieldType::Text, 1);
    QMemOrder.addField(special_line::ProdCode, FieldType::Text, 30);
    QMemOrder.addField(special_line::BarcodeOld, FieldType::Text, 30);
    // The levels and the picking multiple are held as whole numbers, while the stock figures and
    // the quantity are floats.
    QMemOrder.addField(special_line::MinQnty, FieldType::Integer);
    QMemOrder.addField(special_line::MaxQnty, FieldType::Integer);
    QMemOrder.addField(special_line::Status, FieldType::Text, 30);
    QMemOrder.addField(special_line::UnitPicking, FieldType::Integer);
    // RecNo is the line's number, taken from the LineNo counter.
    QMemOrder.addField(special_line::RecNo, FieldType::Integer);
    QMemOrder.addField(special_line::Negative, FieldType::Text, 1);
}

// Closes the branch, product and line tables and restarts the line count; load opens QMemOrder
// again.
void SpecialOrder::reset() {
    LineNo = 0;
    QGetBranch.close();
    QGetBarcode.close();
    QMemOrder.close();
}

// ---- loading ------------------------------------------------------------------------

void SpecialOrder::load(const QString& number) {
    QLoad.close();
    // The number is trimmed before it reaches the query, so a padded number still finds its order.
    QLoad.params().set(QStringLiteral("DocNo"), number.trimmed());
    QLoad.open();
    // QLoad is closed on every return, the early one for a new order included.
    auto closeLoad = qScopeGuard([this] { QLoad.close(); });
    // An empty result means no stored order of that number: the header fields stay cleared and the
    // table stays empty, without even the trailing empty line.
    IsNewOrder = QLoad.isEmpty();
    QMemOrder.close();
    QMemOrder.open();
    LineNo = 0; // the table is empty: its lines are numbered afresh
    orderNo_.clear();
    orderDate_ = {};
    branchCode_.clear();
    movedOn_ = 0;
    if (IsNewOrder) {
        return;
    }
    QLoad.first();
    orderNo_ = QLoad[QStringLiteral("OrderNo")].asString();
    // Only the date is kept, at the start of its day, so a stored time of day is dropped.
    orderDate_ = QLoad[QStringLiteral("OrderDate")].asDateTime().date().startOfDay();
    branchCode_ = QLoad[QStringLiteral("BranchCode")].asString();
    // DelF is kept as it was read at loading; cancel asks the server again rather than relying on
    // it.
    movedOn_ = QLoad[QStringLiteral("DelF")].asInteger();
    // No repaint for each appended line; the guard turns the controls back on even if a copy
    // throws.
    QMemOrder.disableControls();
    auto enable = qScopeGuard([this] { QMemOrder.enableControls(); });
    for (; !QLoad.eof(); QLoad.next()) {
        appendLoadedLine();
    }
    QMemOrder.append(); // the empty line to go on from
    QMemOrder.post();
    QMemOrder.first();
}

void SpecialOrder::appendLoadedLine() {
    QMemOrder.append();
    // Loaded lines are numbered 1, 2, 3 in the order they are read, and enterBarcode continues
    // from LineNo for new lines.
    QMemOrder[special_line::RecNo].setValue(++LineNo);
    QMemOrder[special_line::ProdCode].setValue(QLoad[QStringLiteral("ProdCode")].value());
    QMemOrder[special_line::Barcode].setValue(QLoad[QStringLiteral("Barcode")].value());
    // BarcodeOld remembers the barcode the line was filled with, so enterBarcode can tell a
    // retyped barcode from a new one.
    QMemOrder[special_line::BarcodeOld].setValue(QLoad[QStringLiteral("Barcode")].value());
    copyFields(QMemOrder, QLoad,
               {special_line::ThaiName, special_line::UnitName, special_line::Status,
                special_line::Negative},
               CopyAs::Value);
    // The stock figures and the ordered quantity are copied as floats.
    copyFields(QMemOrder, QLoad, stockFields() + QList{special_line::OrderQnty}, CopyAs::Float);
    copyFields(QMemOrder, QLoad, packFields(), CopyAs::Integer);
    QMemOrder.post();
}

OwnedStatements SpecialOrder::statements() const {
    OwnedStatements list;
    for (const db::Query* q :
         {&QGetBranch, &QLoad, &QGetBarcode, &QChkOnHand, &QRoundup, &QMovedOn, &SQLCancel}) {
        addStatement(list, *q);
    }
    return list;
}

// Asks the shared numbering settings for this document code, re-reading them when reread is set.
bool SpecialOrder::numbersIssuedAtSaving(const QDateTime& date, bool reread) {
    return orders::numbersIssuedAtSaving(services_.numberingSettings(), DocCode, date, reread);
}

// ---- branch -------------------------------------------------------------------------

void SpecialOrder::showBranch(const QString& code) {
    // Runs the branch query again for the given code, as passed without trimming.
    QGetBranch.close();
    QGetBranch.params().set(QStringLiteral("Branch"), code);
    QGetBranch.open();
}

BranchCheck SpecialOrder::checkBranch(const QString& typed) {
    // For example, " ab01" is looked up as "AB01"; an empty or blank entry returns Empty without
    // any query.
    const QString code = upperTrimmed(typed);
    if (code.isEmpty()) {
        return BranchCheck::Empty;
    }
    return lookUpBranch(QGetBranch, code);
}

// ---- barcode lines ------------------------------------------------------------------

BarcodeEntry SpecialOrder::enterBarcode(const QString& typed, const QString& branch) {
    QGetBarcode.close();
    QGetBarcode.params().set(QStringLiteral("Barcode"), upperTrimmed(typed));
    QGetBarcode.params().set(QStringLiteral("BranchCode"), upperTrimmed(branch));
    QGetBarcode.open();
    auto closeProduct = qScopeGuard([this] { QGetBarcode.close(); });

    QMemOrder.edit();
    // An unknown barcode empties the product fields and zeroes the figures and quantity, but
    // leaves RecNo, the levels and Status as they were.
    if (QGetBarcode.isEmpty()) {
        for (const QLatin1String f :
             {special_line::ProdCode, special_line::Barcode, special_line::BarcodeOld,
              special_line::ThaiName, special_line::UnitName, special_line::OrderAllocate}) {
            QMemOrder[f].clear();
        }
        for (const QLatin1String f : {special_line::OnHand, special_line::QntyBackOrder,
                                      special_line::QntyOrderOK, special_line::OrderQnty}) {
            QMemOrder[f].setValue(0);
        }
        QMemOrder.post();
        return BarcodeEntry::NotFound;
    }

    const QString found = QGetBarcode[QStringLiteral("Barcode")].asString();
    // The line gives up its barcode first, so the search below does not meet the line itself.
    QMemOrder[special_line::Barcode].clear();
    QMemOrder.post();
    const db::Dataset::Bookmark edited = QMemOrder.bookmark();
    // On a match the table is left on that other line, and the edited line stays posted with its
    // barcode cleared.
    if (QMemOrder.findIndexed(found)) {
        return BarcodeEntry::OnOtherLine;
    }
    QMemOrder.gotoBookmark(edited);
    QMemOrder.edit();
    // The barcode typed again on its own line only gets its barcode back; the product, pack and
    // stock figures are not read again.
    if (QMemOrder[special_line::BarcodeOld].asString() == found) {
        QMemOrder[special_line::Barcode].setValue(found);
        QMemOrder.post();
        return BarcodeEntry::Unchanged;
    }

    // A line with no number yet takes the next one, while loaded lines keep theirs.
    if (QMemOrder[special_line::RecNo].asInteger() < 1) {
        QMemOrder[special_line::RecNo].setValue(++LineNo);
    }
    QMemOrder[special_line::Barcode].setValue(found);
    QMemOrder[special_line::BarcodeOld].setValue(found);
    copyFields(QMemOrder, QGetBarcode,
               {special_line::ProdCode, special_line::Negative, special_line::ThaiName,
                special_line::UnitName, special_line::OrderAllocate},
               CopyAs::Value);
    copyFields(QMemOrder, QGetBarcode, packFields(), CopyAs::Integer);
    // The branch goes to the stock query as passed, whereas the product query above took it
    // trimmed and upper-cased.
    readStock(upperTrimmed(found), branch);
    QMemOrder[special_line::Status].clear();
    QMemOrder.post();
    return BarcodeEntry::Filled;
}

void SpecialOrder::readStock(const QString& barcode, const QString& branch) {
    QChkOnHand.close();
    // stockAsk keeps every other parameter of the stock query and replaces only Barcode and
    // BranchCode.
    QChkOnHand.params() = stockAsk(barcode, branch);
    QChkOnHand.open();
    auto closeStock = qScopeGuard([this] { QChkOnHand.close(); });
    // The line is left in edit state with the new figures; enterBarcode posts them, while
    // CheckOrderQnty leaves the posting to its caller.
    QMemOrder.edit();
    copyFields(QMemOrder, QChkOnHand, stockFields(), CopyAs::Float);
}

// Begins with the stock query's current parameters and sets Barcode and BranchCode on them,
// without running the query.
db::Params SpecialOrder::stockAsk(const QString& barcode, const QString& branch) {
    db::Params ask = QChkOnHand.params();
    ask.set(QStringLiteral("Barcode"), barcode);
    ask.set(QStringLiteral("BranchCode"), branch);
    return ask;
}

void SpecialOrder::takeStock(db::ResultSet stock) {
    // Copies the same four figures as readStock, but from a result set already fetched instead of
    // running the query.
    QChkOnHand.openWith(std::move(stock));
    auto closeStock = qScopeGuard([this] { QChkOnHand.close(); });
    QMemOrder.edit();
    copyFields(QMemOrder, QChkOnHand, stockFields(), CopyAs::Float);
}

// ---- quantities ---------------------------------------------------------------------

void SpecialOrder::roundQuantityUp() {
    // The quantity is read as a whole number and then rounded up to the pack multiple by the
    // QRoundup statement.
    const qint64 typed = QMemOrder[special_line::OrderQnty].asInteger();
    const qint64 rounded =
        roundUpToPack(QRoundup, typed, QMemOrder[special_line::UnitPicking].asFloat());
    QMemOrder.edit();
    QMemOrder[special_line::OrderQnty].setValue(rounded);
}

bool SpecialOrder::exceedsStock() const {
    // True only when OnHand is below OrderQnty, both read as whole numbers, and Negative is
    // exactly "N". For example, on hand 10 and ordered 12 with "N" exceeds, but with "Y" or an
    // empty flag it does not.
    return QMemOrder[special_line::OnHand].asInteger() <
               QMemOrder[special_line::OrderQnty].asInteger() &&
           QMemOrder[special_line::Negative].asString() == QLatin1String("N");
}

void SpecialOrder::clearQuantity() {
    QMemOrder.edit();
    QMemOrder[special_line::OrderQnty].setValue(0);
}

bool SpecialOrder::CheckOrderQnty(const QString& branch) {
    // Passes without reading any stock when the table is closed or the line is not allocated, that
    // is when OrderAllocate is not "Y".
    if (!QMemOrder.isActive() || !allocated()) {
        return true;
    }
    // The stock is read fresh for the line's barcode before the quantity is held against it.
    readStock(QMemOrder[special_line::Barcode].asString(), branch);
    return keepOrderable();
}

bool SpecialOrder::allocated() const {
    return QMemOrder[special_line::OrderAllocate].asString() == QLatin1String("Y");
}

bool SpecialOrder::keepOrderable() {
    const double orderable = QMemOrder[special_line::QntyOrderOK].asFloat();
    // For example, with 40 orderable and 50 ordered, the line is set to 40 and the method returns
    // false, leaving the line in edit state.
    if (orderable >= QMemOrder[special_line::OrderQnty].asFloat()) {
        return true;
    }
    QMemOrder.edit();
    QMemOrder[special_line::OrderQnty].setValue(orderable);
    return false;
}

// ---- cancelling ---------------------------------------------------------------------

CancelOutcome SpecialOrder::cancel() {
    // The number is taken before the reload below clears orderNo_.
    const QString number = orderNo_;
    CancelOutcome outcome = CancelOutcome::MovedOn;
    {
        // The unit spans the count and the cancel, and it either commits or rolls back before the
        // reload.
        db::Unit unit(services_.business()); // the write lock from here on
        QMovedOn.close();
        QMovedOn.params().set(QStringLiteral("DocNo"), number);
        QMovedOn.open();
        const qint64 movedOn = QMovedOn[QStringLiteral("MovedOn")].asInteger();
        QMovedOn.close();
        // Only an order with nothing moved on is cancelled; any other count leaves the outcome
        // MovedOn.
        if (movedOn == 0) {
            SQLCancel.params().set(QStringLiteral("DocNo"), number);
            // When the cancel statement changes no row, the outcome stays MovedOn even though the
            // count was zero.
            if (SQLCancel.execSQL() > 0) {
                outcome = CancelOutcome::Cancelled;
            }
        }
        if (outcome == CancelOutcome::Cancelled) {
            unit.commit();
        } else {
            unit.rollback();
        }
    }
    // The reload happens once the unit has ended, so the lines and header come back as the server
    // now holds them, whatever the outcome.
    LineNo = 0;
    load(number);
    return outcome;
}

} // namespace orders
