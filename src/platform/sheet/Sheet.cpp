/*
 * Reads the first worksheet of a file or a byte array. readBytes picks a reader from the leading
 * bytes: zip, compound file, or else delimited text. The readers feed RangeBuilder, which checks
 * the limits as each cell arrives; take() then packs the cells into a UsedRange of spans over one
 * text buffer. Numbers and dates are also turned into the text a cell shows.
 */
#include "platform/sheet/Sheet.h"

#include "platform/sheet/Readers.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace sheet {

QString numberText(double value) {
    if (!std::isfinite(value)) {
        return QString();
    }
    // A whole value below 1e15 prints as an integer, so 42.0 gives "42".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(qint64(value));
    }
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        // Plain digits, as a cell shows them, for what 'g' writes with an exponent.
        const int decimals = std::max(0, 14 - int(std::floor(std::log10(std::fabs(value)))));
        // The 30 caps how many decimals a very small value can ask for.
        text = QString::number(value, 'f', std::min(decimals, 30));
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0'))) {
                text.chop(1);
            }
            if (text.endsWith(QLatin1Char('.'))) {
                text.chop(1);
            }
        }
    }
    return text;
}

namespace detail {

bool isPlainNumber(QByteArrayView v) {
    qsizetype i = 0;
    if (i < v.size() && v[i] == '-') {
        ++i;
    }
    const qsizetype intFrom = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        ++i;
    }
    const qsizetype intDigits = i - intFrom;
    // Refuses a number with no integer digits (".5") and one with a leading zero ("007").
    if (intDigits == 0 || (intDigits > 1 && v[intFrom] == '0')) {
        return false;
    }
    const bool zero = intDigits == 1 && v[intFrom] == '0';
    if (i == v.size()) {
        // An integer of up to 15 digits is plain. "-0" is refused because numberText writes it as
        // "0".
        return intDigits <= 15 && !(zero && intFrom == 1); // "-0" reads "0"
    }
    if (v[i] != '.') {
        return false;
    }
    const qsizetype fracFrom = ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        ++i;
    }
    const qsizetype fracDigits = i - fracFrom;
    // There must be fraction digits, nothing after them, and no trailing zero, since "1.50" would
    // print as "1.5".
    if (i != v.size() || fracDigits == 0 || v[i - 1] == '0') {
        return false;
    }
    if (!zero) {
        // Counts significant digits: "123.45" has 5.
        return intDigits + fracDigits <= 15;
    }
    qsizetype leadingZeros = 0;
    // The loop ends inside the fraction, because its last digit is known not to be zero.
    while (v[fracFrom + leadingZeros] == '0') {
        ++leadingZeros;
    }
    // "0.000123" has 3 leading zeros and is plain; "0.0000123" has 4 and is refused.
    return leadingZeros <= 3 && fracDigits - leadingZeros <= 15;
}

} // namespace detail

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

namespace {

UsedRange readBytes(const QString& path, const QByteArray& bytes, const Limits& limits) {
    // These are the ZIP local-file and end-of-archive signatures: xlsx, xlsm and ods are zip
    // archives.
    if (bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06")) {
        return detail::readZipWorkbook(bytes, limits);
    }
    if (bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
        return detail::readCompoundFile(path, bytes, limits);
    }
    return detail::readDelimitedText(bytes, limits);
}

QString tooLarge(const QString& path, const Limits& limits) {
    // Shifting by 20 gives whole megabytes, rounded down.
    return QStringLiteral("The file %1 is too large to be read (%2 MB at most).")
        .arg(path)
        .arg(limits.maxFileBytes >> 20);
}

} // namespace

UsedRange readFirstSheet(const QString& path, const Limits& limits) {
    QFile file(path);
    // Existence is checked first, so a missing file gets its own message rather than open's error.
    if (!QFileInfo::exists(path)) {
        throw SheetError(QStringLiteral("The file %1 does not exist.").arg(path));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw SheetError(
            QStringLiteral("The file %1 cannot be opened: %2").arg(path, file.errorString()));
    }
    // The size is checked before any byte is read or mapped.
    if (file.size() > limits.maxFileBytes) {
        throw SheetError(tooLarge(path, limits));
    }
    // Mapped, not copied: the readers go through it once.
    if (file.size() > 0) {
        // If mapping fails, the file is read whole below instead. fromRawData does not copy, so
        // the bytes are only valid while the file is open, that is, inside this call.
        if (uchar* mapped = file.map(0, file.size())) {
            const QByteArray bytes =
                QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size());
            return readBytes(path, bytes, limits);
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw SheetError(
            QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString()));
    }
    return readBytes(path, bytes, limits);
}

UsedRange readFirstSheetOf(const QByteArray& bytes, const Limits& limits) {
    if (bytes.size() > limits.maxFileBytes) {
        // The word "given" takes the place of a path in the message.
        throw SheetError(tooLarge(QStringLiteral("given"), limits));
    }
    // An empty path tells readCompoundFile that only the bytes exist.
    return readBytes(QString(), bytes, limits);
}

QStringList UsedRange::row(int row) const {
    QStringList texts;
    texts.reserve(columns_);
    for (int c = 0; c < columns_; ++c) {
        texts.append(cell(row, c).toString());
    }
    return texts;
}

std::vector<QStringList> UsedRange::rows() const {
    std::vector<QStringList> all;
    all.reserve(std::size_t(rows_));
    for (int r = 0; r < rows_; ++r) {
        all.push_back(row(r));
    }
    return all;
}

namespace detail {

RangeBuilder::Span RangeBuilder::append(QStringView text) {
    // Checks the running total against maxTextChars before anything is appended. The returned span
    // is an offset and a length into text_.
    if (text_.size() + text.size() > limits_.maxTextChars) {
        throw SheetError(QStringLiteral("The worksheet holds more than %1 million characters.")
                             .arg(limits_.maxTextChars / 1'000'000));
    }
    const Span span{quint32(text_.size()), quint32(text.size())};
    text_.append(text);
    return span;
}

void RangeBuilder::place(int row, int column, Span span) {
    // Bounds are checked first, then the count of cells against maxCells.
    if (row < 0 || column < 0 || row >= limits_.maxRows || column >= limits_.maxColumns) {
        throwBeyondLimits();
    }
    if (qint64(cells_.size()) >= limits_.maxCells) {
        throw SheetError(QStringLiteral("The worksheet has more than %1 cells with a value.")
                             .arg(limits_.maxCells));
    }
    cells_.push_back({row, column, span});
    // top_ below 0 means no cell has been placed yet.
    if (top_ < 0) {
        top_ = bottom_ = row;
        left_ = right_ = column;
    } else {
        top_ = std::min(top_, row);
        left_ = std::min(left_, column);
        bottom_ = std::max(bottom_, row);
        right_ = std::max(right_, column);
    }
}

void RangeBuilder::set(int row, int column, QStringView text) {
    if (!text.isEmpty()) {
        // Bounds are checked before append, so a cell out of range adds no text to the buffer.
        if (row < 0 || column < 0 || row >= limits_.maxRows || column >= limits_.maxColumns) {
            throwBeyondLimits();
        }
        place(row, column, append(text));
    }
}

void RangeBuilder::setUtf8(int row, int column, QByteArrayView utf8) {
    if (utf8.isEmpty()) {
        return;
    }
    bool ascii = true;
    for (const char c : utf8) {
        ascii = ascii && uchar(c) < 0x80;
    }
    // On the ASCII path each byte is one UTF-16 unit, so the byte count is the text's length and a
    // Latin-1 append is exact.
    if (ascii) {
        if (row < 0 || column < 0 || row >= limits_.maxRows || column >= limits_.maxColumns) {
            throwBeyondLimits();
        }
        if (text_.size() + utf8.size() > limits_.maxTextChars) {
            // Appending spaces of the same length throws the limit's message.
            append(QString(utf8.size(), u' ')); // refuses with the message
        }
        const Span span{quint32(text_.size()), quint32(utf8.size())};
        text_.append(QLatin1StringView(utf8.data(), utf8.size()));
        place(row, column, span);
    } else {
        set(row, column, QString::fromUtf8(utf8));
    }
}

qsizetype RangeBuilder::addShared(QStringView text) {
    // Shared strings count against maxCells as well.
    if (qint64(shared_.size()) >= limits_.maxCells) {
        throw SheetError(
            QStringLiteral("The workbook has more than %1 shared strings.").arg(limits_.maxCells));
    }
    shared_.push_back(append(text));
    return qsizetype(shared_.size()) - 1;
}

void RangeBuilder::setShared(int row, int column, qsizetype index) {
    // The index must be one that addShared returned. An empty shared string places no cell.
    const Span span = shared_[std::size_t(index)];
    if (span.length > 0) {
        place(row, column, span);
    }
}

void RangeBuilder::throwBeyondLimits() const {
    throw SheetError(QStringLiteral("The worksheet has a cell beyond %1 rows or %2 columns.")
                         .arg(limits_.maxRows)
                         .arg(limits_.maxColumns));
}

UsedRange RangeBuilder::take() {
    UsedRange range;
    if (cells_.empty()) {
        return range;
    }
    const qint64 width = right_ - left_ + 1;
    const qint64 height = bottom_ - top_ + 1;
    // A used range of far more empty cells than values is what a stray cell far away makes;
    // the rectangle is bounded like the cells are.
    if (width * height > std::max<qint64>(limits_.maxRangeCells, 1)) {
        throw SheetError(QStringLiteral(
            "The worksheet's used range is too large: a value lies far from the others."));
    }
    range.rows_ = int(height);
    range.columns_ = int(width);
    range.spans_.assign(std::size_t(width * height), Span{});
    for (const Cell& c : cells_) { // a later cell at the same place wins
        // Cells at (2,3) and (5,4) give height 4 and width 2, so 8 spans; the cell (5,4) lands at
        // index 3*2+1 = 7.
        range.spans_[std::size_t(c.row - top_) * std::size_t(width) +
                     std::size_t(c.column - left_)] = c.span;
    }
    // The builder is emptied, so a second take returns an empty range.
    cells_ = {};
    shared_ = {};
    range.text_ = std::move(text_);
    text_ = QString();
    return range;
}

} // namespace detail

} // namespace sheet
