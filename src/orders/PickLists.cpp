/*
 * Reads a stored special order's rows through one query and splits them into pick lists. The rows
 * become lines, are sorted on the same key the save sorted on, and are then grouped by picking
 * number. Rows without a number go to an unassigned list, or to a no-stock list when CloseOrder is
 * "B". A scope guard closes the query after each read, so nothing stays open between calls.
 */
#include "orders/PickLists.h"

#include "orders/SpecialOrderSql.h"
#include "platform/db/MemTable.h"

#include <QLocale>
#include <QScopeGuard>
#include <map>

namespace orders {

namespace {

QString business() {
    return QStringLiteral("DMDATA");
}

// Joins the distinct groups of a list's lines in their order: normally there is one.
QString groupsOf(const std::vector<PickLine>& lines) {
    QStringList groups;
    for (const PickLine& line : lines) {
        // Empty groups are skipped and a repeated group keeps its first place: lines of A01, A01
        // and B02 give "A01, B02".
        if (!line.group.isEmpty() && !groups.contains(line.group)) {
            groups << line.group;
        }
    }
    return groups.join(QStringLiteral(", "));
}

} // namespace

PickLists::PickLists() {
    QPickLines.setObjectName(QStringLiteral("QPickLines"));
    QPickLines.setConnectionName(business());
    QPickLines.setSql(special_sql::pickLines());
    QPickLines.declareField(QStringLiteral("OrderQnty"), db::FieldType::Float);
    QPickLines.declareField(QStringLiteral("OrderDate"), db::FieldType::DateTime);
}

OwnedStatements PickLists::statements() const {
    OwnedStatements list;
    addStatement(list, QPickLines);
    return list;
}

QString PickLists::sortGroup(const QString& storedGroup, const QString& barcode) {
    // The save sorted on the zone before the chunk was appended to it.
    QString group = storedGroup.trimmed();
    // Only the last '#' marks the chunk: "A01#001" with barcode "885" gives "A01--885", and a
    // group without '#' is kept whole.
    const qsizetype chunk = group.lastIndexOf(QLatin1Char('#'));
    if (chunk >= 0) {
        group.truncate(chunk);
    }
    return group + QStringLiteral("--") + barcode.trimmed();
}

PickListSet PickLists::read(const QString& orderNo) {
    PickListSet set;
    // The query is closed before its DocNo is set, so that the new number takes effect when it
    // reopens.
    QPickLines.close();
    QPickLines.params().set(QStringLiteral("DocNo"), orderNo.trimmed());
    QPickLines.open();
    // The guard is placed after open, so the query is closed on the empty return as well as after
    // the grouping.
    auto close = qScopeGuard([this] { QPickLines.close(); });
    if (QPickLines.isEmpty()) {
        return set;
    }
    // The order's number, date and branch come from the first row only.
    QPickLines.first();
    set.orderNo = QPickLines[QStringLiteral("OrderNo")].asString();
    set.orderDate = QPickLines[QStringLiteral("OrderDate")].asDateTime().date();
    set.branchCode = QPickLines[QStringLiteral("BranchCode")].asString();
    set.branchName = QPickLines[QStringLiteral("BranchName")].asString();

    // The rows sorted as the save sorted them before numbering: the same table sort in Thai
    // order without regard to case; rows of one key stay in the order they were stored.
    db::MemTable sorted;
    // The sort table holds just the key and an index into lines, so sorting it reorders the
    // indexes and leaves the lines untouched.
    sorted.addField(QStringLiteral("SortGroup"), db::FieldType::Text, 80);
    sorted.addField(QStringLiteral("Row"), db::FieldType::Integer);
    sorted.open();
    std::vector<PickLine> lines;
    std::vector<QString> pickingNos;
    for (QPickLines.first(); !QPickLines.eof(); QPickLines.next()) {
        PickLine line;
        line.barcode = QPickLines[QStringLiteral("BarCode")].asString().trimmed();
        line.name = QPickLines[QStringLiteral("ThaiName")].asString();
        line.unit = QPickLines[QStringLiteral("UnitName")].asString();
        line.quantity = QPickLines[QStringLiteral("OrderQnty")].asFloat();
        line.closeOrder = QPickLines[QStringLiteral("CloseOrder")].asString().trimmed();
        line.group = QPickLines[QStringLiteral("ResponsProdGroup")].asString().trimmed();
        sorted.append();
        sorted[QStringLiteral("SortGroup")].setValue(sortGroup(line.group, line.barcode));
        // The index is taken before push_back, so it is exactly the position this line gets in
        // lines and pickingNos.
        sorted[QStringLiteral("Row")].setValue(qint64(lines.size()));
        sorted.post();
        lines.push_back(line);
        pickingNos.push_back(QPickLines[QStringLiteral("ProductManageNo")].asString().trimmed());
    }
    sorted.sortOn(QStringLiteral("SortGroup"), false, QLocale(QLocale::Thai, QLocale::Thailand));

    // The map only finds a list's index, while the lists themselves stay in the order their first
    // sorted row was met.
    std::map<QString, std::size_t> byNumber; // picking number -> its list
    PickList unassigned{PickList::Kind::Unassigned, {}, {}, {}};
    PickList noStock{PickList::Kind::NoStock, {}, {}, {}};
    for (sorted.first(); !sorted.eof(); sorted.next()) {
        const auto row = std::size_t(sorted[QStringLiteral("Row")].asInteger());
        const QString& number = pickingNos[row];
        if (number.isEmpty()) {
            (lines[row].closeOrder == QLatin1String("B") ? noStock : unassigned)
                .lines.push_back(lines[row]);
            continue;
        }
        // try_emplace stores the index the new list is about to take. added is true only for a
        // number's first row, so each number gets exactly one list.
        auto [it, added] = byNumber.try_emplace(number, set.lists.size());
        if (added) {
            set.lists.push_back({PickList::Kind::Picking, number, {}, {}});
        }
        set.lists[it->second].lines.push_back(lines[row]);
    }
    // The two extra lists come after every picking list, and each is added only when it has lines,
    // so an order whose rows all have numbers gets no empty extras.
    for (PickList* extra : {&unassigned, &noStock}) {
        if (!extra->lines.empty()) {
            set.lists.push_back(std::move(*extra));
        }
    }
    for (PickList& list : set.lists) {
        list.group = groupsOf(list.lines);
    }
    return set;
}

} // namespace orders
