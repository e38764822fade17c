// Delimited text (csv, txt) as office software and Thai desktops save it.
#include "platform/sheet/Readers.h"

#include "platform/sheet/ThaiCodePage.h"

#include <QStringDecoder>
#include <array>

namespace sheet::detail {

namespace {

// UTF-8 or UTF-16 with a byte-order mark, UTF-8 without one when the bytes are valid
// UTF-8, else the Thai Windows code page, which is what Thai desktops write.
QString decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                          : QStringConverter::Utf16BE);
        QString text = utf16.decode(bytes.mid(2));
        if (utf16.hasError()) {
            throw SheetError(QStringLiteral("The text file is damaged: not valid UTF-16."));
        }
        return text;
    }
    if (bytes.contains('\0')) {
        throw SheetError(QStringLiteral("This is not a spreadsheet file (xlsx, xlsm, xls, ods, "
                                        "csv or txt)."));
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    // Decoded by our own table: Qt's named code pages need ICU, which the Windows build lacks.
    std::optional<QString> thai = fromWindows874(bytes);
    if (!thai) {
        throw SheetError(QStringLiteral("The text file's characters cannot be read: neither "
                                        "UTF-8 nor Thai (Windows-874)."));
    }
    return *thai;
}

// The delimiter the first line uses most: comma, semicolon or tab.
QChar delimiterOf(const QString& text) {
    std::array<int, 3> counts{};
    const std::array<QChar, 3> candidates{QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            break;
        } else if (!quoted) {
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                counts[i] += c == candidates[i];
            }
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < counts.size(); ++i) {
        if (counts[i] > counts[best]) {
            best = i;
        }
    }
    return candidates[best];
}

} // namespace

UsedRange readDelimitedText(const QByteArray& bytes, const Limits& limits) {
    const QString text = decode(bytes);
    const QChar delimiter = delimiterOf(text);
    RangeBuilder range(limits);
    const QStringView all(text);
    const qsizetype n = all.size();
    int row = 0;
    int column = 0;
    // A field is a slice of the text; only a quoted field with doubled quotes is copied.
    QString unquoted;
    qsizetype i = 0;
    while (i < n) {
        QStringView field;
        if (all[i] == u'"') {
            unquoted.clear();
            qsizetype from = ++i;
            for (;;) {
                const qsizetype quote = all.indexOf(u'"', i);
                if (quote < 0) {
                    throw SheetError(QStringLiteral("The text file ends inside a quoted field: "
                                                    "it is incomplete or damaged."));
                }
                if (quote + 1 < n && all[quote + 1] == u'"') {
                    unquoted.append(all.mid(from, quote + 1 - from)); // "" is one quote
                    i = from = quote + 2;
                    continue;
                }
                unquoted.append(all.mid(from, quote - from));
                i = quote + 1;
                break;
            }
            // Anything between the closing quote and the delimiter belongs to the field.
            const qsizetype tail = i;
            while (i < n && all[i] != delimiter && all[i] != u'\r' && all[i] != u'\n') {
                ++i;
            }
            unquoted.append(all.mid(tail, i - tail));
            field = unquoted;
        } else {
            const qsizetype from = i;
            while (i < n && all[i] != delimiter && all[i] != u'\r' && all[i] != u'\n') {
                ++i;
            }
            field = all.mid(from, i - from);
        }
        range.set(row, column, field);
        if (i < n && all[i] == delimiter) {
            ++column;
            ++i;
            if (i == n) {
                break;
            }
        } else if (i < n) {
            i += all[i] == u'\r' && i + 1 < n && all[i + 1] == u'\n' ? 2 : 1;
            row = std::min(row + 1, limits.maxRows); // a value there is refused
            column = 0;
        }
    }
    return range.take();
}

} // namespace sheet::detail
