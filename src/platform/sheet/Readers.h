#pragma once

// The readers behind readFirstSheet, one per file family. Each gets the file's bytes and
// returns the used range of its first worksheet or throws SheetError.
#include "platform/sheet/Sheet.h"

#include <QByteArray>

namespace sheet::detail {

UsedRange readZipWorkbook(const QByteArray& bytes, const Limits& limits); // xlsx, xlsm, ods
// xls; encrypted xlsx. path names the file for FreeXL; empty when only the bytes exist.
UsedRange readCompoundFile(const QString& path, const QByteArray& bytes, const Limits& limits);
UsedRange readDelimitedText(const QByteArray& bytes, const Limits& limits); // csv, txt

// Whether a number as written in a file is already the text numberText gives its value (an
// integer of at most 15 digits, a decimal of at most 15 significant digits without trailing
// zeros and not below 0.0001), so that it can be kept as it is, unparsed.
bool isPlainNumber(QByteArrayView literal);

// Collects cells in any order and returns the used range; enforces the row, column, cell and
// text limits as cells arrive, so a declared size never allocates anything. Texts go into one
// buffer; shared strings go there once and every cell showing one points at it.
class RangeBuilder {
public:
    explicit RangeBuilder(const Limits& limits) : limits_(limits) {}
    // row and column count from 0; an empty text is not a value.
    void set(int row, int column, QStringView text);
    void setUtf8(int row, int column, QByteArrayView utf8);
    // A shared string, kept for setShared; returns its index.
    qsizetype addShared(QStringView text);
    qsizetype sharedCount() const { return qsizetype(shared_.size()); }
    void setShared(int row, int column, qsizetype index);
    UsedRange take();
    const Limits& limits() const { return limits_; }
    // A position past the last row or column was found.
    [[noreturn]] void throwBeyondLimits() const;

private:
    using Span = UsedRange::Span;
    struct Cell {
        int row;
        int column;
        Span span;
    };
    Span append(QStringView text);
    void place(int row, int column, Span span);

    const Limits& limits_;
    QString text_;
    std::vector<Span> shared_;
    std::vector<Cell> cells_;
    int top_ = -1, left_ = -1, bottom_ = -1, right_ = -1;
};

} // namespace sheet::detail
