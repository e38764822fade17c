#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <exception>
#include <vector>

namespace sheet {

namespace detail {
class RangeBuilder;
}

// The first worksheet's used range: the rectangle from the first to the last row and column
// that hold a value, as the cells' texts. Every row is as wide as the rectangle; an empty
// cell is an empty text. The texts lie in one buffer, each cell a span of it.
class UsedRange {
public:
    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }
    // A cell's text; empty outside the range. Valid as long as the range.
    QStringView cell(int row, int column) const {
        if (row < 0 || column < 0 || row >= rows_ || column >= columns_) {
            return {};
        }
        const Span s = spans_[std::size_t(row) * std::size_t(columns_) + std::size_t(column)];
        return QStringView(text_).mid(s.offset, s.length);
    }
    QStringList row(int row) const;
    std::vector<QStringList> rows() const; // every row, for small ranges and tests

private:
    friend class detail::RangeBuilder;
    struct Span {
        quint32 offset = 0;
        quint32 length = 0;
    };
    int rows_ = 0;
    int columns_ = 0;
    QString text_;
    std::vector<Span> spans_;
};

// Bounds for reading files from anywhere, sized for order files (a few thousand lines of a
// few columns; 100,000 lines read in well under a second): a file that exceeds one is
// refused, not read, as soon as the excess shows.
struct Limits {
    qint64 maxFileBytes = qint64(64) << 20;        // the file itself
    qint64 maxInflatedPerPart = qint64(128) << 20; // bytes actually inflated from one zip entry
    qint64 maxInflatedTotal = qint64(192) << 20;   // and from all entries read
    int maxEntries = 10000;                        // zip entries
    int maxRows = 1048576;                         // positions, as far as a sheet goes
    int maxColumns = 16384;
    qint64 maxCells = 2'000'000;            // cells holding a value; shared strings too
    qint64 maxRangeCells = 4'000'000;       // the used range's rectangle, empty cells included
    qint64 maxTextChars = qint64(32) << 20; // the texts of all cells and shared strings
};

// A file that cannot be read as a spreadsheet; the message names the problem in words a
// user can act on ("not a spreadsheet file", "password-protected", ...).
class SheetError : public std::exception {
public:
    explicit SheetError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Reads the first worksheet's used range of an xlsx/xlsm, ods, xls or csv/txt file. The
// reader is chosen by the file's content (zip, OLE compound file, text), not its name.
UsedRange readFirstSheet(const QString& path, const Limits& limits = {});
// The same for a file's bytes held in memory.
UsedRange readFirstSheetOf(const QByteArray& bytes, const Limits& limits = {});

// Cell texts as spreadsheet automation gives them: a number plain with up to 15 significant
// digits (8850999320014, 12.5, 10), a date as DD/MM/YYYY.
QString numberText(double value);
QString dateText(const QDate& date);

} // namespace sheet
