// OpenDocument spreadsheets (ods): the first table of content.xml.
#include "platform/sheet/Messages.h"
#include "platform/sheet/Readers.h"
#include "platform/sheet/XmlPart.h"

#include <climits>

namespace sheet::detail {

namespace {

using namespace Qt::StringLiterals;

constexpr QByteArrayView kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QByteArrayView kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QByteArrayView kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// A repeat count, at most one past the sheet's limit: positions are summed from these, and a
// position past the limit is refused as soon as a value lands there.
qint64 repeatCount(const XmlPart& xml, QByteArrayView attribute, int limit) {
    bool ok = false;
    const qint64 n = xml.attribute(attribute, kTable).toLongLong(&ok);
    return ok && n > 0 ? std::min(n, qint64(limit) + 1) : 1;
}

// Spaces written as <text:s text:c="n"/>: a few bytes of XML can ask for a great many.
constexpr qint64 kMaxGeneratedSpaces = qint64(16) << 20;

class CellText {
public:
    explicit CellText(XmlPart& xml) : xml_(xml) {}

    // The current element is a cell; reads it to its end and leaves its text (UTF-8) in
    // text(). The number a float cell shows is kept as written when it is plain already.
    void read() {
        // Copied: the attributes live only until the next token.
        const QByteArrayView type = xml_.attribute("value-type", kOffice);
        kind_ = same(type, "float") || same(type, "percentage") || same(type, "currency")
                    ? Kind::Number
                : same(type, "date")    ? Kind::Date
                : same(type, "boolean") ? Kind::Boolean
                                        : Kind::Text;
        const QByteArrayView value = kind_ == Kind::Number ? xml_.attribute("value", kOffice)
                                     : kind_ == Kind::Date ? xml_.attribute("date-value", kOffice)
                                     : kind_ == Kind::Boolean
                                         ? xml_.attribute("boolean-value", kOffice)
                                         : xml_.attribute("string-value", kOffice);
        const bool stringValue = kind_ == Kind::Text && same(type, "string") && !value.isNull();
        value_.assign(value.data(), std::size_t(value.size()));
        shown_.clear();
        paragraphs();
        text_.clear();
        switch (kind_) {
        case Kind::Number: {
            const QByteArrayView v(value_.data(), qsizetype(value_.size()));
            bool ok = false;
            if (isPlainNumber(v)) {
                text_ = value_;
            } else if (const double d = v.toDouble(&ok); ok) {
                text_ = numberText(d).toStdString();
            } else {
                text_ = shown_;
            }
            break;
        }
        case Kind::Date: {
            const QDate date = QDate::fromString(
                QString::fromUtf8(value_.data(),
                                  qsizetype(std::min<std::size_t>(value_.size(), 10))),
                Qt::ISODate);
            text_ = date.isValid() ? dateText(date).toStdString() : shown_;
            break;
        }
        case Kind::Boolean:
            text_ = value_ == "true" || value_ == "1" ? "TRUE" : "FALSE";
            break;
        case Kind::Text:
            text_ = stringValue ? value_ : shown_;
            break;
        }
    }
    QByteArrayView text() const { return QByteArrayView(text_.data(), qsizetype(text_.size())); }

private:
    enum class Kind { Number, Date, Boolean, Text };

    // Paragraphs joined by line feeds; comments, frames and anything not text left out.
    void paragraphs() {
        bool first = true;
        while (xml_.next() != XmlPart::Token::EndDocument) {
            if (xml_.isEnd()) {
                break; // the cell's end
            }
            if (!xml_.isStart()) {
                continue;
            }
            if (xml_.is(kText, "p") || xml_.is(kText, "h")) {
                if (!first) {
                    shown_ += '\n';
                }
                first = false;
                paragraph();
            } else {
                xml_.skipElement();
            }
        }
    }

    void paragraph() {
        for (int depth = 1; depth > 0;) {
            const auto token = xml_.next();
            if (token == XmlPart::Token::EndDocument) {
                return;
            }
            if (token == XmlPart::Token::Characters) {
                shown_.append(xml_.text().data(), std::size_t(xml_.text().size()));
            } else if (token == XmlPart::Token::EndElement) {
                --depth;
            } else if (!xml_.inNamespace(kText)) {
                xml_.skipElement(); // office:annotation, draw:frame
            } else if (same(xml_.localName(), "s")) {
                const qint64 n = std::clamp<qint64>(xml_.attribute("c", kText).toLongLong(), 1,
                                                    kMaxGeneratedSpaces);
                spaces_ += n;
                if (spaces_ > kMaxGeneratedSpaces) {
                    throwTooLarge(QStringLiteral("its cells ask for more than %1 spaces")
                                      .arg(kMaxGeneratedSpaces));
                }
                shown_.append(std::size_t(n), ' ');
                ++depth;
            } else if (same(xml_.localName(), "tab")) {
                shown_ += '\t';
                ++depth;
            } else if (same(xml_.localName(), "line-break")) {
                shown_ += '\n';
                ++depth;
            } else {
                ++depth; // spans, links and other runs of text
            }
        }
    }

    XmlPart& xml_;
    Kind kind_ = Kind::Text;
    std::string value_;
    std::string shown_;
    std::string text_;
    qint64 spaces_ = 0;
};

void readTable(XmlPart& xml, const Limits& limits, RangeBuilder& cells) {
    CellText cellText(xml);
    qint64 row = 0;
    // The row's values, each with its first column and repeat; texts one after another.
    struct Value {
        qint64 column;
        qint64 repeat;
        std::size_t from;
        std::size_t size;
    };
    std::vector<Value> values;
    std::string texts;
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (xml.endOf(kTable, "table")) {
            return;
        }
        if (!xml.startOf(kTable, "table-row")) {
            continue; // row groups, header rows and columns hold rows or nothing
        }
        const qint64 rowRepeat = repeatCount(xml, "number-rows-repeated", limits.maxRows);
        values.clear();
        texts.clear();
        qint64 column = 0;
        qint64 valueCount = 0;
        while (xml.next() != XmlPart::Token::EndDocument && !xml.endOf(kTable, "table-row")) {
            if (!xml.isStart()) {
                continue;
            }
            if (!xml.is(kTable, "table-cell") && !xml.is(kTable, "covered-table-cell")) {
                xml.skipElement();
                continue;
            }
            const qint64 repeat = repeatCount(xml, "number-columns-repeated", limits.maxColumns);
            cellText.read();
            if (!cellText.text().isEmpty()) {
                if (column + repeat > limits.maxColumns) {
                    cells.throwBeyondLimits();
                }
                values.push_back(
                    {column, repeat, texts.size(), std::size_t(cellText.text().size())});
                texts.append(cellText.text().data(), std::size_t(cellText.text().size()));
                valueCount += repeat;
            }
            column = std::min(column + repeat, qint64(limits.maxColumns) + 1);
        }
        // Repeated rows cost nothing unless they hold values; then they are refused before
        // they are made when they would pass the limit on cells.
        if (!values.empty() && rowRepeat * valueCount > limits.maxCells) {
            throw SheetError(QStringLiteral("The worksheet has more than %1 cells with a value.")
                                 .arg(limits.maxCells));
        }
        for (qint64 r = 0; r < rowRepeat && !values.empty(); ++r) {
            for (const Value& v : values) {
                const QByteArrayView t(texts.data() + v.from, qsizetype(v.size));
                for (qint64 c = v.column; c < v.column + v.repeat; ++c) {
                    cells.setUtf8(int(row + r), int(c), t);
                }
            }
        }
        row = std::min(row + rowRepeat, qint64(limits.maxRows) + 1);
    }
}

} // namespace

UsedRange readOpenDocument(ZipArchive& zip, const Limits& limits) {
    if (zip.contains(u"mimetype"_s)) {
        const QByteArray type = zip.read(u"mimetype"_s).trimmed();
        if (!type.startsWith("application/vnd.oasis.opendocument.spreadsheet")) {
            throwNotSpreadsheet();
        }
    }
    if (zip.read(u"META-INF/manifest.xml"_s).contains("encryption-data")) {
        throwPasswordProtected();
    }
    if (!zip.contains(u"content.xml"_s)) {
        throwNotSpreadsheet();
    }
    XmlPart xml(zip, u"content.xml"_s);
    RangeBuilder cells(limits);
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (xml.startOf(kTable, "table")) {
            readTable(xml, limits, cells);
            break;
        }
    }
    return cells.take();
}

UsedRange readZipWorkbook(const QByteArray& bytes, const Limits& limits) {
    ZipArchive zip(bytes, limits);
    if (zip.contains(u"_rels/.rels"_s)) {
        return readOfficeOpenXml(zip, limits);
    }
    if (zip.contains(u"mimetype"_s) || zip.contains(u"content.xml"_s)) {
        return readOpenDocument(zip, limits);
    }
    throwNotSpreadsheet();
}

} // namespace sheet::detail
