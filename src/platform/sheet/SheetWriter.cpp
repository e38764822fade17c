/*
 * Turns tables into the bytes of an xlsx or csv file and puts them at a path through a QSaveFile,
 * which replaces the target only on commit. For xlsx, every table is first checked against Excel's
 * bounds. XlsxBook then writes one worksheet per table with libxlsxwriter inside a private
 * temporary folder, and the finished workbook is read back as bytes. For csv, csvBytes joins the
 * first table's titles and cells into UTF-8 lines. Text cells are written with a text format,
 * numbers with a cached number format, and dates as day counts from dayZero shown as dd/mm/yyyy;
 * every failure is thrown as a SheetError worded for the user.
 */
#include "platform/sheet/SheetWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <xlsxwriter.h>

namespace sheet {

namespace {

// Excel's bounds: a worksheet's rows and columns, a cell's characters and a sheet name's.
constexpr qsizetype kMaxRows = 1048576;
constexpr qsizetype kMaxColumns = 16384;
constexpr qsizetype kMaxCellChars = 32767;
constexpr qsizetype kMaxSheetNameChars = 31;
// Caps only widths worked out by fittedWidth; a Column with its own width above zero is passed on
// as given.
constexpr double kMaxFittedWidth = 60;

// The day the serial count starts from, built once on first call: 1 January 1900 is 2 days after
// it, so Cell::ofDate stores 2 for it.
const QDate& dayZero() {
    static const QDate day(1899, 12, 30);
    return day;
}

// Characters as a spreadsheet counts them: code points, a surrogate pair one.
qsizetype codePoints(QStringView text) {
    // Each low surrogate closes a pair whose high half is already counted, so subtracting them
    // counts the pair once: "a" plus one emoji is 3 UTF-16 units, 1 low surrogate, 2 code points.
    return text.size() -
           std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

[[noreturn]] void throwCannotWrite(const QString& path, const QString& why) {
    throw SheetError(QStringLiteral("The file %1 cannot be written: %2")
                         .arg(QDir::toNativeSeparators(path), why));
}

// The widest of the titles and of every row, since a row may run past the titles: 3 titles and a
// 5-cell row give 5.
qsizetype columnCount(const Table& table) {
    qsizetype columns = qsizetype(table.columns.size());
    for (const auto& row : table.rows) {
        columns = std::max(columns, qsizetype(row.size()));
    }
    return columns;
}

// What Excel cannot hold is refused before anything is written, with the way out.
void checkFitsXlsx(const Table& table) {
    // The +1 is the title row, so 1,048,575 data rows pass and 1,048,576 are refused.
    if (qsizetype(table.rows.size()) + 1 > kMaxRows) {
        throw SheetError(QStringLiteral("%1 rows are more than an Excel worksheet holds (%2 "
                                        "below the titles); save them as CSV instead.")
                             .arg(table.rows.size())
                             .arg(kMaxRows - 1));
    }
    if (columnCount(table) > kMaxColumns) {
        throw SheetError(QStringLiteral("%1 columns are more than an Excel worksheet holds (%2).")
                             .arg(columnCount(table))
                             .arg(kMaxColumns));
    }
    const auto tooLong = [](const QString& text) { return codePoints(text) > kMaxCellChars; };
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (tooLong(table.columns[c].title)) {
            throw SheetError(QStringLiteral("The title of column %1 is longer than an Excel cell "
                                            "holds (%2 characters).")
                                 .arg(c + 1)
                                 .arg(kMaxCellChars));
        }
    }
    // Messages give sheet positions: r + 2 counts from 1 and skips the title row, so rows[0] is
    // reported as row 2.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            if (tooLong(table.rows[r][c].text)) {
                throw SheetError(QStringLiteral("The cell in row %1, column %2 is longer than an "
                                                "Excel cell holds (%3 characters); save it as "
                                                "CSV instead.")
                                     .arg(r + 2)
                                     .arg(c + 1)
                                     .arg(kMaxCellChars));
            }
        }
    }
}

// Worksheet names: at most 31 characters, none of []:*?/\, not quoted, each different.
QString sheetName(const QString& wanted, int index, QStringList& taken) {
    // Forbidden characters and control characters become '_', and apostrophes are stripped from
    // both ends; a name left blank becomes "Sheet" plus the 1-based table index.
    QString name = wanted;
    for (QChar& c : name) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    while (name.startsWith(QLatin1Char('\''))) {
        name.remove(0, 1);
    }
    while (name.endsWith(QLatin1Char('\''))) {
        name.chop(1);
    }
    if (name.trimmed().isEmpty()) {
        name = QStringLiteral("Sheet%1").arg(index + 1);
    }
    // Drops code points from the end until name plus tail fit in 31, taking two UTF-16 units when
    // the last one is a low surrogate, so no half pair is left.
    const auto fitted = [](QString text, const QString& tail) {
        while (codePoints(text) + tail.size() > kMaxSheetNameChars) {
            text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
        }
        return text + tail;
    };
    QString unique = fitted(name, {});
    // Names differing only in case count as taken. Two tables named "Orders" give "Orders" and
    // "Orders (2)"; a 31-character name is cut to 27 before " (2)" is added.
    for (int n = 2; taken.contains(unique, Qt::CaseInsensitive); ++n) {
        unique = fitted(name, QStringLiteral(" (%1)").arg(n));
    }
    taken << unique;
    return unique;
}

// The longest title or cell in the column, counted in code points: a date counts 10 and any other
// non-text cell, an empty one included, counts 12. Two characters of padding are added, within the
// cap: a longest text of 20 gives 22, one of 70 gives 60.
double fittedWidth(const Table& table, std::size_t column) {
    qsizetype chars = column < table.columns.size() ? codePoints(table.columns[column].title) : 0;
    for (const auto& row : table.rows) {
        if (column < row.size()) {
            const Cell& cell = row[column];
            chars = std::max(chars, cell.kind == Cell::Kind::Text   ? codePoints(cell.text)
                                    : cell.kind == Cell::Kind::Date ? qsizetype(10)
                                                                    : qsizetype(12));
        }
    }
    return std::min(kMaxFittedWidth, double(chars) + 2);
}

// One workbook being made by libxlsxwriter; closed (and freed) exactly once.
class XlsxBook {
public:
    // tmpdir_ is kept as a member because the options pass only its pointer. Two shared formats
    // are made once: plain text ("@") for cells and bold text for titles.
    XlsxBook(const QByteArray& path, QByteArray tmpdir) : tmpdir_(std::move(tmpdir)) {
        lxw_workbook_options options{};
        // Rows go to the library's temporary files as they are written: a long list does
        // not sit in memory twice.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir_.data();
        book_ = workbook_new_opt(path.constData(), &options);
        if (book_ == nullptr) {
            throw SheetError(QStringLiteral("The Excel file could not be started."));
        }
        text_ = workbook_add_format(book_);
        format_set_num_format(text_, "@");
        title_ = workbook_add_format(book_);
        format_set_bold(title_);
        format_set_num_format(title_, "@");
    }
    // Closes only when close() was never reached, for example when add throws. close() nulls
    // book_, so the workbook is never closed twice.
    ~XlsxBook() {
        if (book_ != nullptr) {
            workbook_close(book_);
        }
    }
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    // Column settings come first, then row 0 with the titles, then the data rows in ascending
    // order, as constant-memory mode needs rows written in order.
    void add(const Table& table, const QString& name) {
        lxw_worksheet* sheet = workbook_add_worksheet(book_, name.toUtf8().constData());
        if (sheet == nullptr) {
            throw SheetError(QStringLiteral("The worksheet %1 could not be added.").arg(name));
        }
        const qsizetype columns = columnCount(table);
        for (qsizetype c = 0; c < columns; ++c) {
            // Columns past the titles get a default Column: a fitted width and no text format.
            const Column column =
                std::size_t(c) < table.columns.size() ? table.columns[std::size_t(c)] : Column{};
            const double width =
                column.width > 0 ? column.width : fittedWidth(table, std::size_t(c));
            check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width,
                                       column.textFormat ? text_ : nullptr));
        }
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            writeText(sheet, 0, c, table.columns[c].title, title_);
        }
        // Freezes the title row only when there is one.
        if (!table.columns.empty()) {
            worksheet_freeze_panes(sheet, 1, 0);
        }
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const auto& row = table.rows[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                // Data always start at sheet row 1, so row 0 stays empty when there are no titles.
                writeCell(sheet, lxw_row_t(r + 1), c, row[c]);
            }
        }
    }

    void close() {
        // book_ is cleared before the error check so that the destructor does not close it again
        // after a throw.
        const lxw_error error = workbook_close(book_);
        book_ = nullptr;
        if (error != LXW_NO_ERROR) {
            throw SheetError(
                QStringLiteral("The Excel file could not be made: %1.").arg(lxw_strerror(error)));
        }
    }

private:
    void check(lxw_error error) {
        if (error != LXW_NO_ERROR) {
            throw SheetError(
                QStringLiteral("The Excel file could not be made: %1.").arg(lxw_strerror(error)));
        }
    }

    void writeText(lxw_worksheet* sheet, lxw_row_t row, std::size_t column, const QString& text,
                   lxw_format* format) {
        // An empty text is written as a blank carrying the format, so the cell keeps its text or
        // bold title look.
        if (text.isEmpty()) {
            check(worksheet_write_blank(sheet, row, lxw_col_t(column), format));
            return;
        }
        check(worksheet_write_string(sheet, row, lxw_col_t(column), text.toUtf8().constData(),
                                     format));
    }

    void writeCell(lxw_worksheet* sheet, lxw_row_t row, std::size_t column, const Cell& cell) {
        switch (cell.kind) {
        case Cell::Kind::Empty:
            return;
        case Cell::Kind::Text:
            // Formatted as text too: typed over in the spreadsheet, it stays text.
            writeText(sheet, row, column, cell.text, text_);
            return;
        case Cell::Kind::Number:
            // NaN and infinities are not written, which leaves the cell empty.
            if (std::isfinite(cell.number)) {
                check(worksheet_write_number(sheet, row, lxw_col_t(column), cell.number,
                                             numberFormat(cell.format)));
            }
            return;
        case Cell::Kind::Date:
            // The date's serial number is shown as dd/mm/yyyy, the same form dateText gives in
            // csv.
            check(worksheet_write_number(sheet, row, lxw_col_t(column), cell.number,
                                         numberFormat(QStringLiteral("dd/mm/yyyy"))));
            return;
        }
    }

    // One format per code for the whole workbook, kept in numberFormats_: the hash lookup inserts
    // a null entry, which is filled on first use. An empty code returns nullptr, the General
    // format.
    lxw_format* numberFormat(const QString& code) {
        if (code.isEmpty()) {
            return nullptr;
        }
        lxw_format*& format = numberFormats_[code];
        if (format == nullptr) {
            format = workbook_add_format(book_);
            format_set_num_format(format, code.toUtf8().constData());
        }
        return format;
    }

    QByteArray tmpdir_; // the library keeps the pointer
    lxw_workbook* book_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_format* title_ = nullptr;
    QHash<QString, lxw_format*> numberFormats_;
};

// libxlsxwriter opens files by 8-bit names (on Windows in the system's code page): a folder
// whose name that encoding holds, the system's temporary folder or else the target's.
QString workFolderFor(const QString& target) {
    for (const QString& folder : {QDir::tempPath(), QFileInfo(target).absolutePath()}) {
        // A folder qualifies when its name survives encoding to 8 bits and decoding back
        // unchanged; the system temporary folder is tried before the target's.
        if (QFile::decodeName(QFile::encodeName(folder)) == folder) {
            return folder;
        }
    }
    throw SheetError(QStringLiteral("No folder to make the Excel file in: the names of the "
                                    "temporary folder and of %1 have characters the system's "
                                    "code page lacks.")
                         .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
}

// The xlsx file's bytes, made in a private temporary folder (libxlsxwriter writes to a
// named file only, and its own temporary files beside it).
QByteArray xlsxBytes(const QString& target, std::span<const Table> tables) {
    for (const Table& table : tables) {
        checkFitsXlsx(table);
    }
    // QTemporaryDir fills in the X's, and the folder is removed with everything in it when work
    // goes out of scope, after the bytes are read.
    QTemporaryDir work(workFolderFor(target) + QStringLiteral("/ordertool-XXXXXX"));
    if (!work.isValid()) {
        throw SheetError(QStringLiteral("No temporary folder to make the Excel file in: %1")
                             .arg(work.errorString()));
    }
    const QString made = work.filePath(QStringLiteral("book.xlsx"));
    {
        // Scoped so the workbook is closed and its file complete before it is opened for reading.
        XlsxBook book(QFile::encodeName(QDir::toNativeSeparators(made)),
                      QFile::encodeName(QDir::toNativeSeparators(work.path())));
        // One list of names for the whole workbook keeps each sheet name different from every
        // earlier one.
        QStringList names;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            book.add(tables[i], sheetName(tables[i].name, int(i), names));
        }
        book.close();
    }
    QFile file(made);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SheetError(QStringLiteral("The Excel file made could not be read back: %1")
                             .arg(file.errorString()));
    }
    return file.readAll();
}

QString csvField(const QString& text) {
    // Quoting is needed for separators, quotes, line breaks and edge spaces; inner quotes are
    // doubled, so He said "hi" becomes "He said ""hi""".
    const bool quoted = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                        text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    if (!quoted) {
        return text;
    }
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Numbers and dates use numberText and dateText, the same texts the readers produce, so a file
// written here reads back the same.
QString csvText(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::Text:
        return cell.text;
    case Cell::Kind::Number:
        return numberText(cell.number);
    case Cell::Kind::Date:
        return dateText(cell.date());
    }
    return {};
}

} // namespace

Cell Cell::ofDate(const QDate& date) {
    Cell cell;
    // An invalid date leaves the cell Empty.
    if (date.isValid()) {
        cell.kind = Kind::Date;
        cell.number = double(dayZero().daysTo(date));
    }
    return cell;
}

QDate Cell::date() const {
    // The serial number is cut to whole days before adding, so any fraction is dropped.
    return kind == Kind::Date ? dayZero().addDays(qint64(number)) : QDate();
}

FileType fileTypeFor(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
               ? FileType::Csv
               : FileType::Xlsx;
}

QByteArray csvBytes(const Table& table) {
    QByteArray out = "\xEF\xBB\xBF";
    const auto line = [&out](QStringList fields) {
        for (QString& field : fields) {
            field = csvField(field);
        }
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    };
    // The title line is written only when there are columns. Each row gives one line with as many
    // fields as it has cells, so an empty row gives an empty line.
    if (!table.columns.empty()) {
        QStringList titles;
        for (const Column& column : table.columns) {
            titles << column.title;
        }
        line(titles);
    }
    for (const auto& row : table.rows) {
        QStringList fields;
        for (const Cell& cell : row) {
            fields << csvText(cell);
        }
        line(fields);
    }
    return out;
}

void writeTables(const QString& path, std::span<const Table> tables, FileType type) {
    // The order is: refuse bad input, open the save file, build the bytes, then write and commit.
    // If building throws, the uncommitted QSaveFile is discarded and the target is left alone.
    if (tables.empty()) {
        throw SheetError(QStringLiteral("There is nothing to write."));
    }
    // A blank path or an existing folder is refused before anything is opened.
    if (path.trimmed().isEmpty() || QFileInfo(path).isDir()) {
        throwCannotWrite(path, QStringLiteral("it names a folder, not a file"));
    }
    // Opened first: a folder that takes no file is told before any work is done.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throwCannotWrite(path, file.errorString());
    }
    const QByteArray bytes =
        type == FileType::Csv ? csvBytes(tables.front()) : xlsxBytes(path, tables);
    // A short write and a failed commit are both reported with the save file's error.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throwCannotWrite(path, file.errorString());
    }
}

} // namespace sheet
