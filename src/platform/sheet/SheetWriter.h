#pragma once

// Writing tables to spreadsheet files: xlsx through libxlsxwriter, csv as UTF-8 text.
#include "platform/sheet/Sheet.h"

#include <QDate>
#include <QString>
#include <span>
#include <vector>

namespace sheet {

// One cell of a table to write. A text is written as text whatever it looks like, so a
// barcode never becomes a number (nor 8.85E+12); a number carries the format it shows with.
struct Cell {
    enum class Kind : quint8 { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;      // Text
    double number = 0; // Number; Date: days since 30/12/1899, as spreadsheets count them
    QString format;    // Number: a number format such as "#,##0.00"; empty: General

    static Cell ofText(QString text) { return {Kind::Text, std::move(text), 0, {}}; }
    static Cell ofNumber(double value, QString format = {}) {
        return {Kind::Number, {}, value, std::move(format)};
    }
    static Cell ofDate(const QDate& date);
    QDate date() const; // of a Date cell
};

struct Column {
    QString title;
    // The whole column is formatted as text, so what is typed into it later stays text.
    bool textFormat = false;
    double width = 0; // in characters; 0: as wide as the column's longest text, within limits
};

// A worksheet: the titles as its first row, then the rows (a row may be shorter than the
// titles; cells past the titles are written too).
struct Table {
    QString name;
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

enum class FileType { Xlsx, Csv };

// The type a file name asks for: Csv for the suffix .csv (any case), Xlsx otherwise.
FileType fileTypeFor(const QString& path);

// Writes the tables to path, all or nothing: the file is made beside the target under
// another name and replaces it only when complete, so a failure leaves any earlier file as
// it was and no part of a new one. An xlsx holds one worksheet per table; a csv (UTF-8 with
// a byte-order mark, so office software reads Thai right; CR LF line ends) holds the first
// table. Throws SheetError naming the problem.
void writeTables(const QString& path, std::span<const Table> tables, FileType type);
inline void writeTable(const QString& path, const Table& table) {
    writeTables(path, {&table, 1}, fileTypeFor(path));
}

// The bytes of a csv file of the table, as writeTables writes them.
QByteArray csvBytes(const Table& table);

} // namespace sheet
