#include "orders/ImportRows.h"

#include "platform/sheet/SheetWriter.h"

using namespace Qt::StringLiterals;

namespace orders {

void writeRejectedRows(const QString& path, const QStringList& columns,
                       const std::vector<RejectedRow>& rows) {
    // The sheet writer's csv: the same quoting, mark and line ends as an exported grid.
    sheet::Table table;
    for (const QString& name : columns) {
        table.columns.push_back({name});
    }
    table.columns.push_back({u"Reason"_s});
    table.rows.reserve(rows.size());
    for (const RejectedRow& r : rows) {
        std::vector<sheet::Cell> cells;
        for (const QString& text : r.cells) {
            cells.push_back(sheet::Cell::ofText(text));
        }
        cells.push_back(sheet::Cell::ofText(r.reason));
        table.rows.push_back(std::move(cells));
    }
    sheet::writeTables(path, {&table, 1}, sheet::FileType::Csv);
}

} // namespace orders
