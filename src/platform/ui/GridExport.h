#pragma once

#include "platform/sheet/SheetWriter.h"
#include "platform/ui/DatasetModel.h"

#include <QString>
#include <functional>
#include <vector>

namespace ui {

// A grid's rows and columns as the grid shows them, as a table for a spreadsheet file. It
// works on the grid's model alone (no widget), so it runs the same in a window and in a test.
//
// Titles are the column titles shown. A numeric column gives the value its display format
// shows as a number, in a number format that shows it the same way; a text column, a date
// and a numeric column holding codes (its field named like "...Code") keep their text, so
// barcodes and codes never turn into numbers.
class GridExport {
public:
    explicit GridExport(const DatasetModel& model);

    // The model's columns to write, in the order shown; all of them by default.
    void setColumns(std::vector<int> columns) { columns_ = std::move(columns); }

    // Reads the rows the dataset still has to fetch from the server (a lookup's rows come a
    // slice at a time); after each slice progress gets the rows read so far. Returns the
    // number of rows.
    int readAll(const std::function<void(int rows)>& progress = {}) const;
    // Whether there is a row to write: one read so far that shows a value in a written
    // column, or rows still to read. A row that shows nothing (a document's line to type the
    // next entry into) is no row of the file.
    bool hasRows() const;
    // The rows read so far that show a value, as a table.
    sheet::Table table(const QString& sheetName) const;
    // readAll, then the table to path (xlsx, or csv by its suffix). Throws sheet::SheetError.
    void write(const QString& path, const QString& sheetName,
               const std::function<void(int rows)>& progress = {}) const;

    // The spreadsheet cell of a field's value that a grid shows as shown.
    static sheet::Cell cell(const db::Field& field, const QVariant& value, const QString& shown);
    // Whether a column of this field is written as text whatever its type.
    static bool holdsCodes(const db::Field& field);

private:
    std::vector<int> shownColumns() const;
    std::vector<sheet::Cell> row(int r, const std::vector<const db::Field*>& fields) const;

    const DatasetModel& model_;
    std::vector<int> columns_;
};

} // namespace ui
