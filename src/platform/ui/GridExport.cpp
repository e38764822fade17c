/*
 * Turns a dataset grid into a spreadsheet table and writes it out. readAll fetches every record in
 * slices and reports progress. table then builds one cell per shown column for each row, using the
 * field's type, its display text and its display format, and drops rows whose cells are all empty.
 * hasRows answers with the same test, without building the table. write runs readAll, then table,
 * then sheet::writeTable.
 */
#include "platform/ui/GridExport.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ui {

namespace {

// Records fetched per call; progress is reported after each slice.
constexpr int kSliceRows = 4096;

// A value shown through a display format: the number as shown (rounded as shown), in a
// format with as many decimals as shown and the same thousands grouping.
sheet::Cell formattedNumber(const db::Field& field, const QString& shown) {
    QString digits = shown;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    // Example: shown "1,234.50" becomes digits "1234.50", value 1234.5, point 4, decimals 2. With
    // the picture "#,##0.00" this gives the format "#,##0.00".
    const double value = digits.toDouble(&ok); // the C locale, as the display formats write
    if (!ok) {
        return sheet::Cell::ofText(shown); // a picture with words in it
    }
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    const qsizetype decimals = point < 0 ? 0 : digits.size() - point - 1;
    // Only the first ';' section of the picture decides grouping, and only its part before the
    // point.
    const QString picture = field.displayFormat.section(QLatin1Char(';'), 0, 0);
    const bool grouping = picture.section(QLatin1Char('.'), 0, 0).contains(QLatin1Char(','));
    QString format = grouping ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0) {
        format += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    }
    return sheet::Cell::ofNumber(value, format);
}

} // namespace

GridExport::GridExport(const DatasetModel& model) : model_(model) {}

bool GridExport::holdsCodes(const db::Field& field) {
    // This is a case-insensitive substring test, so "ItemCode" and "barcode" both match. Such
    // numbers are exported as their shown text.
    return field.name().contains(QLatin1String("code"), Qt::CaseInsensitive);
}

sheet::Cell GridExport::cell(const db::Field& field, const QVariant& value, const QString& shown) {
    // A null or invalid value gives an empty cell for every field type.
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    switch (field.type()) {
    case db::FieldType::Text:
        return shown.isEmpty() ? sheet::Cell{} : sheet::Cell::ofText(shown);
    case db::FieldType::DateTime:
        // Only the date part is kept; the time of day is dropped.
        return sheet::Cell::ofDate(db::variantToDateTime(value).date());
    case db::FieldType::Integer:
    case db::FieldType::Float:
        break;
    }
    if (shown.isEmpty()) {
        return {};
    }
    if (holdsCodes(field)) {
        return sheet::Cell::ofText(shown);
    }
    if (!field.displayFormat.isEmpty()) {
        return formattedNumber(field, shown);
    }
    // Whole numbers in full (General would show a long one as 8.85E+12).
    const double number = db::variantToDouble(value);
    // Example: 8850000000000 is whole and below 1e15, so it gets the format "0". A value of 2.5
    // gets an empty format.
    const bool whole = number == std::trunc(number) && std::fabs(number) < 1e15;
    return sheet::Cell::ofNumber(number, whole ? QStringLiteral("0") : QString());
}

std::vector<int> GridExport::shownColumns() const {
    // The set column list is used when there is one; otherwise every model column 0..n-1 is used.
    if (!columns_.empty()) {
        return columns_;
    }
    std::vector<int> all(std::size_t(model_.columnCount()));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

int GridExport::readAll(const std::function<void(int rows)>& progress) const {
    db::Dataset* dataset = model_.dataset();
    if (dataset == nullptr || !dataset->isActive()) {
        return 0;
    }
    while (dataset->canFetchMore()) {
        // A slice that returns no records ends the loop even if canFetchMore still says true.
        if (dataset->fetchMore(kSliceRows) == 0) {
            break;
        }
        if (progress) {
            progress(dataset->recordCount());
        }
    }
    return dataset->recordCount();
}

std::vector<sheet::Cell> GridExport::row(int r, const std::vector<const db::Field*>& fields) const {
    const db::Dataset* dataset = model_.dataset();
    std::vector<sheet::Cell> cells;
    cells.reserve(fields.size());
    for (const db::Field* field : fields) {
        // A column without a field still gets an empty cell, so cells stay aligned with the
        // columns.
        cells.push_back(field == nullptr ? sheet::Cell{}
                                         : cell(*field, dataset->valueAt(r, field->index()),
                                                model_.displayText(r, *field)));
    }
    return cells;
}

namespace {

bool showsNothing(const std::vector<sheet::Cell>& cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [](const sheet::Cell& c) { return c.kind == sheet::Cell::Kind::Empty; });
}

} // namespace

bool GridExport::hasRows() const {
    const db::Dataset* dataset = model_.dataset();
    if (dataset == nullptr || !dataset->isActive()) {
        return false;
    }
    // Records not yet fetched are taken to mean there are rows, without checking whether they
    // would show anything.
    if (dataset->canFetchMore()) {
        return true;
    }
    std::vector<const db::Field*> fields;
    for (int c : shownColumns()) {
        fields.push_back(model_.fieldAt(c));
    }
    // Uses the same all-empty test as table, so once everything is fetched, hasRows is true only
    // if the table would get at least one row.
    for (int r = 0; r < model_.rowCount(); ++r) {
        if (!showsNothing(row(r, fields))) {
            return true;
        }
    }
    return false;
}

sheet::Table GridExport::table(const QString& sheetName) const {
    sheet::Table table;
    table.name = sheetName;
    std::vector<const db::Field*> fields;
    for (int c : shownColumns()) {
        const db::Field* field = model_.fieldAt(c);
        fields.push_back(field);
        sheet::Column column;
        column.title = model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Text fields, and code fields that are not dates, get textFormat; a code column of
        // Integer or Float type qualifies.
        column.textFormat =
            field != nullptr && (field->type() == db::FieldType::Text ||
                                 (field->type() != db::FieldType::DateTime && holdsCodes(*field)));
        table.columns.push_back(column);
    }
    const int rows = model_.rowCount();
    table.rows.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<sheet::Cell> cells = row(r, fields);
        // Rows whose cells are all empty are left out, as hasRows expects.
        if (!showsNothing(cells)) {
            table.rows.push_back(std::move(cells));
        }
    }
    return table;
}

void GridExport::write(const QString& path, const QString& sheetName,
                       const std::function<void(int rows)>& progress) const {
    // Fetching everything first lets table read every record rather than only the loaded ones.
    readAll(progress);
    sheet::writeTable(path, table(sheetName));
}

} // namespace ui
