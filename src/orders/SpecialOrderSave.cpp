#include "orders/SpecialOrderSave.h"

#include "orders/DocumentFields.h"
#include "orders/OrderTexts.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSql.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "util/Text.h"

#include <QCollator>
#include <QLocale>
#include <QScopeGuard>
#include <map>

namespace orders {

namespace {

// A function, not a static object: these classes may be built during another file's static
// initialisation, before this file's objects exist.
QString business() {
    return QStringLiteral("DMDATA");
}
// Longer than the 10 characters a stored pick group keeps: the first row always opens a group.
QString noGroupYet() {
    return QStringLiteral("MOOXdsdplsd");
}

void onBusiness(db::Query& q, const QString& name, const db::SqlSource& sql) {
    q.setObjectName(name);
    q.setConnectionName(business());
    q.setSql(sql);
}

QLocale thai() {
    return QLocale(QLocale::Thai, QLocale::Thailand);
}

// The quantity as the row stores it: at most two decimals.
double twoDecimals(double quantity) {
    const std::optional<db::Decimal> d = db::Decimal::fromVariant(quantity);
    return d ? d->rounded(2).toDouble() : quantity;
}

} // namespace

SpecialOrderSave::SpecialOrderSave(SpecialOrder& order) : order_(order) {
    onBusiness(SQLInsert, QStringLiteral("SQLInsert"), special_sql::insertLine());
    onBusiness(QTranBranch, QStringLiteral("QTranBranch"), special_sql::pickRows());
    QTranBranch.setCachedUpdates(true); // never applied
    QTranBranch.declareField(QStringLiteral("OnhandDC"), db::FieldType::Float);
    QTranBranch.declareField(QStringLiteral("ResponsProdGroup"), db::FieldType::Text);
    QTranBranch.declareField(QStringLiteral("SortGroup"), db::FieldType::Text);
    onBusiness(SQLUpdateTranBranch, QStringLiteral("SQLUpdateTranBranch"),
               special_sql::pickUpdate());
    onBusiness(SQLCloseTranBranch, QStringLiteral("SQLCloseTranBranch"), special_sql::pickClose());
    onBusiness(QNumberUsed, QStringLiteral("QNumberUsed"), special_sql::numberUsed());
}

OwnedStatements SpecialOrderSave::statements() const {
    OwnedStatements list;
    for (const db::Query* q :
         {&SQLInsert, &QTranBranch, &SQLUpdateTranBranch, &SQLCloseTranBranch, &QNumberUsed}) {
        addStatement(list, *q);
    }
    return list;
}

QString SpecialOrderSave::chunkText(int chunk) {
    return (QStringLiteral("00") + QString::number(chunk)).right(3);
}

int SpecialOrderSave::lineCount() const {
    return order_.QMemOrder.isActive() ? order_.QMemOrder.recordCount() : 0;
}

// ---- preparation --------------------------------------------------------------------

QStringList SpecialOrderSave::prepare(const QString& branch) {
    db::MemTable& lines = order_.QMemOrder;
    QStringList refused;
    if (!lines.isActive()) {
        return refused;
    }
    lines.first();
    lines.disableControls();
    auto resume = qScopeGuard([&lines] {
        lines.first();
        lines.enableControls();
    });
    while (!lines.eof() && !lines.isEmpty()) {
        const db::Field& barcode = lines[special_line::Barcode];
        const db::Field& qty = lines[special_line::OrderQnty];
        if (barcode.isNull() || barcode.asString().trimmed().isEmpty() || qty.isNull() ||
            qty.asFloat() == 0) {
            lines.deleteRecord();
        } else {
            lines.next();
        }
    }
    for (lines.first(); !lines.eof(); lines.next()) {
        if (!order_.CheckOrderQnty(branch)) {
            refused << texts::lineRefused(lines[special_line::Barcode].asString());
        }
    }
    return refused;
}

// The checks of line entry again, on the figures read now: the stock may have gone since
// a line was entered. Every line's stock is read in one go, then each line is checked as at
// entry.
QStringList SpecialOrderSave::recheck(const QString& branch) {
    db::MemTable& lines = order_.QMemOrder;
    QStringList refused;
    lines.disableControls();
    auto resume = qScopeGuard([&lines] {
        lines.first();
        lines.enableControls();
    });
    const auto negative = [&lines] {
        return lines[special_line::Negative].asString() == QLatin1String("N");
    };
    const auto trimmedBarcode = [&lines] {
        return util::upperAscii(lines[special_line::Barcode].asString().trimmed());
    };
    std::vector<db::Params> asks;
    for (lines.first(); !lines.eof(); lines.next()) {
        if (negative()) {
            asks.push_back(order_.stockAsk(trimmedBarcode(), branch));
        } else if (order_.allocated()) {
            asks.push_back(order_.stockAsk(lines[special_line::Barcode].asString(), branch));
        }
    }
    std::vector<db::ResultSet> stock = order_.QChkOnHand.queryBatch(asks);
    size_t next = 0;
    for (lines.first(); !lines.eof(); lines.next()) {
        const bool checksStock = negative();
        const bool allocated = order_.allocated();
        if (!checksStock && !allocated) {
            continue;
        }
        order_.takeStock(std::move(stock[next++]));
        if (checksStock && order_.exceedsStock()) {
            order_.clearQuantity();
            refused << texts::lineStockShort(lines[special_line::Barcode].asString().trimmed());
        }
        if (allocated && !order_.keepOrderable()) {
            refused << texts::lineRefused(lines[special_line::Barcode].asString());
        }
    }
    return refused;
}

// ---- saving -------------------------------------------------------------------------

SaveReport SpecialOrderSave::save(const SaveRequest& request, const SaveProgress& progress) {
    SaveReport outcome;
    outcome.lines = lineCount();
    if (outcome.lines == 0) {
        return outcome;
    }
    const QString branch = request.branch.trimmed();
    const bool autoRun = order_.numbersIssuedAtSaving(request.orderDate, false);
    QString number = request.typedNumber.trimmed();
    if (!autoRun && number.isEmpty()) {
        outcome.result = SaveResult::NumberMissing;
        return outcome;
    }
    // The write lock from here on; the sibling databases the statements name are reached first.
    db::Unit unit(order_.services().business(),
                  {QTranBranch.reached(), order_.QChkOnHand.reached()});
    outcome.messages = recheck(request.branch);
    if (!outcome.messages.isEmpty()) {
        unit.rollback();
        outcome.result = SaveResult::LinesRefused;
        return outcome;
    }
    if (autoRun) {
        number = order_.services().nextDocumentNo(order_.DocCode, request.orderDate);
    } else if (numberUsed(number)) {
        unit.rollback();
        outcome.result = SaveResult::NumberTaken;
        outcome.number = number;
        return outcome;
    }
    if (progress.numbered) {
        progress.numbered(number);
    }
    insertLines(number, request.orderDate, branch);
    const std::vector<PickRow> rows = readPickRows(number, progress);
    if (int(rows.size()) != outcome.lines) {
        // Some rows would stay unpicked (a branch out of operation, a barcode no unit has).
        unit.rollback();
        outcome.result = SaveResult::CountMismatch;
        outcome.rows = int(rows.size());
        return outcome;
    }
    fillMemoryPick(rows);
    assignPicking(number, request.orderDate, progress);
    unit.commit();
    outcome.result = SaveResult::Saved;
    outcome.number = number;
    return outcome;
}

bool SpecialOrderSave::numberUsed(const QString& number) {
    QNumberUsed.close();
    QNumberUsed.params().set(QStringLiteral("OrderNo"), number);
    QNumberUsed.open();
    auto close = qScopeGuard([this] { QNumberUsed.close(); });
    return QNumberUsed[QStringLiteral("Used")].asInteger() > 0;
}

void SpecialOrderSave::insertLines(const QString& number, const QDateTime& date,
                                   const QString& branch) {
    db::MemTable& lines = order_.QMemOrder;
    lines.disableControls();
    auto resume = qScopeGuard([&lines] {
        lines.first();
        lines.enableControls();
    });
    db::Params& p = SQLInsert.params();
    p.set(QStringLiteral("OrderNo"), number);
    p.set(QStringLiteral("OrderDate"), date);
    p.set(QStringLiteral("BranchCode"), branch);
    // Every line in one batch, in line order.
    std::vector<db::Params> rows;
    rows.reserve(size_t(lines.recordCount()));
    for (lines.first(); !lines.eof(); lines.next()) {
        p.set(QStringLiteral("ProdCode"), lines[special_line::ProdCode].asString());
        // Whole, as the unit has it: a barcode cut short names no unit (or another one), and
        // picking could never serve the row.
        p.set(QStringLiteral("BarCode"), lines[special_line::Barcode].asString().trimmed());
        p.set(QStringLiteral("OrderQnty"), twoDecimals(lines[special_line::OrderQnty].asFloat()));
        rows.push_back(p);
    }
    SQLInsert.execBatch(rows);
}

// The rows just inserted with their stock and pick group, one per row: a product with
// several stock rows comes back once per stock row, and the row with the most stock (on a
// tie, the first group in sort order) gives the row its group.
std::vector<SpecialOrderSave::PickRow>
SpecialOrderSave::readPickRows(const QString& number, const SaveProgress& progress) {
    QTranBranch.close();
    QTranBranch.params().set(QStringLiteral("PickOrder"), number);
    QTranBranch.open();
    auto close = qScopeGuard([this] { QTranBranch.close(); });
    QCollator collator(thai());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::map<qint64, PickRow> byId;
    const int count = QTranBranch.recordCount();
    int i = 0;
    for (QTranBranch.first(); !QTranBranch.eof(); QTranBranch.next()) {
        ++i;
        if (progress.step) {
            progress.step(QStringLiteral("กำลังบันทึก Memory %1 / %2").arg(i).arg(count), QString());
        }
        PickRow row;
        row.id = QTranBranch[QStringLiteral("Id")].asInteger();
        row.onhand = QTranBranch[QStringLiteral("OnhandDC")].asFloat();
        row.group = QTranBranch[QStringLiteral("ResponsProdGroup")].asString();
        row.sortGroup = QTranBranch[QStringLiteral("SortGroup")].asString();
        auto [it, added] = byId.try_emplace(row.id, row);
        if (!added && (row.onhand > it->second.onhand ||
                       (row.onhand == it->second.onhand &&
                        collator.compare(row.sortGroup, it->second.sortGroup) < 0))) {
            it->second = row;
        }
    }
    std::vector<PickRow> rows;
    rows.reserve(byId.size());
    for (auto& [id, row] : byId) {
        rows.push_back(std::move(row));
    }
    return rows;
}

void SpecialOrderSave::fillMemoryPick(const std::vector<PickRow>& rows) {
    db::MemTable& pick = order_.MemoryPick;
    pick.close();
    pick.open();
    for (const PickRow& row : rows) { // in Id order: rows of one sort group stay in that order
        pick.append();
        pick[QStringLiteral("Id")].setValue(row.id);
        pick[QStringLiteral("ResponsProdGroup")].setValue(row.group);
        pick[QStringLiteral("SortGroup")].setValue(row.sortGroup);
        pick[QStringLiteral("Status")].setValue(
            db::variantToInteger(row.onhand) <= 0 ? QStringLiteral("B") : QStringLiteral("P"));
        pick.post();
    }
    pick.sortOn(QStringLiteral("SortGroup"), false, thai());
    pick.first();
}

// Where each row goes: its group's chunk, its place among the chunk's sort groups, and
// which of the picking numbers drawn for the order it takes (-1: none, not picked).
std::vector<SpecialOrderSave::PickPlace> SpecialOrderSave::planPicking(int& draws) {
    db::MemTable& pick = order_.MemoryPick;
    std::vector<PickPlace> places;
    places.reserve(size_t(pick.recordCount()));
    QString previousGroup = noGroupYet();
    QString previousSort;
    int count = 1;
    int chunk = 1;
    draws = 0;
    for (pick.first(); !pick.eof(); pick.next()) {
        const QString group = pick[QStringLiteral("ResponsProdGroup")].asString();
        const QString sortGroup = pick[QStringLiteral("SortGroup")].asString();
        const bool picked = pick[QStringLiteral("Status")].asString() == QLatin1String("P");
        if (picked) {
            if (group != previousGroup) {
                count = 1;
                chunk = 1;
                previousGroup = group;
                previousSort = sortGroup;
                ++draws;
            } else {
                if (sortGroup != previousSort) {
                    previousSort = sortGroup;
                    ++count;
                }
                if (count > GroupsPerNumber) {
                    ++chunk;
                    count = 1;
                    ++draws;
                }
            }
        }
        places.push_back({count, chunk, picked ? draws - 1 : -1});
    }
    return places;
}

void SpecialOrderSave::assignPicking(const QString& number, const QDateTime& date,
                                     const SaveProgress& progress) {
    const int userId = order_.services().run().userId;
    db::MemTable& pick = order_.MemoryPick;
    auto close = qScopeGuard([&pick] { pick.close(); });
    int draws = 0;
    const std::vector<PickPlace> places = planPicking(draws);
    // The picking numbers in the order the groups open, drawn together; each group's number
    // is the one it would have drawn on its own.
    const QStringList pickingNos =
        order_.services().nextDocumentNos(QStringLiteral("PRODUCTMANAGE"), date, draws);
    const int rows = pick.recordCount();
    // Each row touches its own Id: the picked rows and the closed ones go out as two batches.
    std::vector<db::Params> pickedRows;
    std::vector<db::Params> closedRows;
    int i = 0;
    for (pick.first(); !pick.eof(); pick.next(), ++i) {
        const PickPlace& place = places[size_t(i)];
        const QString status = pick[QStringLiteral("Status")].asString();
        const QString group = pick[QStringLiteral("ResponsProdGroup")].asString();
        if (progress.step) {
            progress.step(QStringLiteral("กำลังบันทึกข้อมูล %1 / %2").arg(i + 1).arg(rows),
                          QString::number(place.count) + QStringLiteral(" => ") + group +
                              QStringLiteral("#") + chunkText(place.chunk));
        }
        const qint64 id = pick[QStringLiteral("Id")].asInteger();
        if (place.draw >= 0) {
            db::Params& p = SQLUpdateTranBranch.params();
            p.set(QStringLiteral("PickNo"), number);
            p.set(QStringLiteral("UserPick"), userId);
            p.set(QStringLiteral("ResponsProdGroup"),
                  group + QStringLiteral("#") + chunkText(place.chunk));
            p.set(QStringLiteral("ProductManageNo"), pickingNos.value(place.draw));
            p.set(QStringLiteral("Id"), id);
            pickedRows.push_back(p);
        } else {
            db::Params& p = SQLCloseTranBranch.params();
            p.set(QStringLiteral("PickNo"), number);
            p.set(QStringLiteral("UserPick"), userId);
            p.set(QStringLiteral("Status"), status);
            p.set(QStringLiteral("ResponsProdGroup"), QString());
            p.set(QStringLiteral("Id"), id);
            closedRows.push_back(p);
        }
    }
    if (!pickedRows.empty()) {
        SQLUpdateTranBranch.execBatch(pickedRows);
    }
    if (!closedRows.empty()) {
        SQLCloseTranBranch.execBatch(closedRows);
    }
}

} // namespace orders
