// Office Open XML workbooks (xlsx, xlsm), Transitional and Strict: the first worksheet's cells.
#include "platform/sheet/Messages.h"
#include "platform/sheet/Readers.h"
#include "platform/sheet/XmlPart.h"

#include <QHash>
#include <QUrl>
#include <climits>
#include <cmath>
#include <cstring>

namespace sheet::detail {

namespace {

using namespace Qt::StringLiterals;

// Both URIs name the SpreadsheetML main namespace, so is() accepts an element from a Transitional
// or a Strict part through the same code.
constexpr QByteArrayView kTransitional =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr QByteArrayView kStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// A SpreadsheetML element of that local name, whatever its prefix.
bool is(const XmlPart& xml, QByteArrayView local) {
    if (!same(xml.localName(), local)) {
        return false;
    }
    return xml.inNamespace(kTransitional) || xml.inNamespace(kStrict);
}

bool startOf(const XmlPart& xml, QByteArrayView local) {
    return xml.isStart() && is(xml, local);
}

bool endOf(const XmlPart& xml, QByteArrayView local) {
    return xml.isEnd() && is(xml, local);
}

QString text(QByteArrayView utf8) {
    return QString::fromUtf8(utf8);
}

struct Relationship {
    QString type;
    QString target; // part name from the package root
};

// Keeps the trailing slash so a relative target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty folder.
QString folderOf(const QString& part) {
    const int slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target, relative to the source part's folder or absolute from the root.
QString resolve(const QString& folder, const QString& target) {
    // The target is percent-decoded first. Then "." segments are dropped and ".." pops one
    // segment, or does nothing at the root. Example: folder "xl/" with target
    // "../docProps/app.xml" gives "docProps/app.xml". "/xl/styles.xml" gives "xl/styles.xml"
    // because empty segments, the leading one included, are skipped.
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const QString path = decoded.startsWith(u'/') ? decoded : folder + decoded;
    QStringList parts;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
        } else if (segment != u".") {
            parts.append(segment);
        }
    }
    return parts.join(u'/');
}

QHash<QString, Relationship> readRelationships(ZipArchive& zip, const QString& sourcePart) {
    const QString folder = folderOf(sourcePart);
    // The relationships part sits in a _rels folder beside its source: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and the empty source name used for the package gives
    // "_rels/.rels".
    const QString relsName = folder + "_rels/"_L1 + sourcePart.mid(folder.size()) + ".rels"_L1;
    QHash<QString, Relationship> found;
    XmlPart xml(zip, relsName, true);
    while (xml.next() != XmlPart::Token::EndDocument) {
        // Relationship elements are matched by local name alone, without the namespace check that
        // is() makes.
        if (xml.isStart() && xml.localName() == "Relationship") {
            // External targets are not parts of the package, so they are neither resolved nor
            // kept.
            if (xml.attribute("TargetMode") == "External") {
                continue;
            }
            // Entries are keyed by Id; a repeated Id keeps the last one, because QHash::insert
            // replaces.
            found.insert(
                text(xml.attribute("Id")),
                {text(xml.attribute("Type")), resolve(folder, text(xml.attribute("Target")))});
        }
    }
    return found;
}

// The pointer points into rels and stays valid only while that hash lives unchanged. QHash
// iteration order is arbitrary, so when several relationships share a type, document order does
// not decide which one is returned.
const Relationship* firstOfType(const QHash<QString, Relationship>& rels, QStringView suffix) {
    for (const auto& r : rels) {
        if (r.type.endsWith(suffix)) {
            return &r;
        }
    }
    return nullptr;
}

// Text escapes for characters XML cannot hold: _x000D_ is a carriage return, _x005F_ '_'.
QString decodeEscapes(QString text) {
    // Text without "_x" cannot hold an escape and is returned as it came.
    if (!text.contains("_x"_L1)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters "_xHHHH_", and the i + 6 bound keeps that closing index
        // inside the string. When the four characters are not hex, the underscore is copied and
        // the scan goes on. Example: "a_x000D_b" gives "a", a carriage return, then "b".
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                // Moves to the closing underscore; the loop's ++i then steps past it.
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// The UTF-8 text of a shared or inline string, appended to out: every <t>, rich-text runs
// included, phonetic runs (the reading aid above the text) left out. The current element
// is <si> or <is>.
void readStringItem(XmlPart& xml, QByteArrayView item, std::string& out) {
    // Reads up to the end tag of item. Other nested elements are walked through, so a <t> inside a
    // rich-text run is still collected. Texts are appended with no separator between them.
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (endOf(xml, item)) {
            break;
        }
        // The whole phonetic element is skipped, its own <t> children included.
        if (startOf(xml, "rPh")) {
            xml.skipElement();
        } else if (startOf(xml, "t")) {
            xml.readText(out);
        }
    }
}

// A string item's text as a cell shows it: escapes decoded only when there may be one.
QString stringText(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // The "_x" test on the bytes avoids a second scan in decodeEscapes for most strings.
    return utf8.find("_x") == std::string::npos ? s : decodeEscapes(std::move(s));
}

// Strings are added in document order, so each <si>'s position is the index an "s" cell refers to.
// Without a sharedStrings relationship none are added, and any "s" cell then fails the bounds
// check in readCell.
void readSharedStrings(ZipArchive& zip, const Relationship* rel, RangeBuilder& cells) {
    if (!rel) {
        return;
    }
    XmlPart xml(zip, rel->target);
    std::string item;
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (startOf(xml, "si")) {
            // The buffer is cleared rather than recreated, so its capacity is reused from item to
            // item.
            item.clear();
            readStringItem(xml, "si", item);
            cells.addShared(stringText(item));
        }
    }
}

// A number format shows a date or time when it has a day, month, year, hour or second
// code outside quoted text, [colour]/[locale] brackets and escaped characters.
bool isDateFormatCode(QStringView code) {
    // Examples: "yyyy-mm-dd" is true at its first y. "[Red]0.00" is false, since the bracket is
    // jumped over. 0"days" is false, since the d is quoted. A '[' without a ']' ends the scan with
    // false.
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            // Inside quotes only a closing '"' ends the literal; every other character is ignored.
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            if (close < 0) {
                return false;
            }
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown or used as padding, not a code
        } else if (QStringView(u"dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

bool isBuiltInDateFormat(int id) {
    // 14-22 and 45-47 everywhere; 71-81 are the Thai date and time formats.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 71 && id <= 81);
}

// For each cell style (the s attribute), whether it shows numbers as dates.
std::vector<bool> readDateStyles(ZipArchive& zip, const Relationship* rel) {
    std::vector<bool> dateStyles;
    if (!rel) {
        return dateStyles;
    }
    // Custom formats are keyed by numFmtId, and a custom id takes precedence over the built-in
    // table. So a workbook that redefines a built-in date id as a plain number loses the date
    // reading.
    QHash<int, bool> customIsDate;
    XmlPart xml(zip, rel->target);
    bool inCellXfs = false;
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (startOf(xml, "numFmt")) {
            // A missing or non-numeric numFmtId reads as 0.
            customIsDate.insert(xml.attribute("numFmtId").toInt(),
                                isDateFormatCode(text(xml.attribute("formatCode"))));
        } else if (startOf(xml, "cellXfs")) {
            inCellXfs = true;
        } else if (endOf(xml, "cellXfs")) {
            break;
        } else if (inCellXfs && startOf(xml, "xf")) {
            const int id = xml.attribute("numFmtId").toInt();
            dateStyles.push_back(customIsDate.contains(id) ? customIsDate.value(id)
                                                           : isBuiltInDateFormat(id));
        }
    }
    return dateStyles;
}

// A serial day number as a date; empty when it is no day a calendar shows.
QString serialDateText(double serial, bool date1904) {
    // Non-finite values, serials below 1 and serials at or past the upper bound give an empty
    // text; readCell then shows the number instead.
    if (!std::isfinite(serial) || serial < 1 || serial >= 2958466) {
        return {};
    }
    // The fraction, the time of day, is dropped; only the day is shown.
    const qint64 day = qint64(std::floor(serial));
    // In the 1904 system serial 1 is 2 January 1904.
    if (date1904) {
        return dateText(QDate(1904, 1, 1).addDays(day));
    }
    // The 1900 system counts a 29 February 1900 that never was, at serial 60.
    if (day == 60) {
        return QStringLiteral("29/02/1900");
    }
    // Below 60 the base is 31 December 1899, so serial 1 is 1 January 1900. From 61 on, the base
    // is one day earlier to cancel the phantom day: 30 December 1899 plus 61 days is 1 March 1900.
    return dateText(QDate(1899, 12, day < 60 ? 31 : 30).addDays(day));
}

// A cell reference such as "AB12": its column, and its row when it has digits.
bool parseReference(QByteArrayView ref, qint64& row, qint64& column) {
    qsizetype i = 0;
    qint64 col = 0;
    // At most four ASCII letters and then at most ten digits are read; anything left over, such as
    // "$", fails. Example "AB12": A gives 1 and B gives 1*26+2=28, so column 27 and row 11. A
    // reference of letters only, such as "C", sets column 2 and leaves row untouched.
    while (i < ref.size() && i < 4 && QChar::isLetter(uchar(ref[i])) && uchar(ref[i]) < 0x80) {
        col = col * 26 + (QChar::toUpper(uchar(ref[i])) - 'A' + 1);
        ++i;
    }
    qint64 r = 0;
    const qsizetype digitsFrom = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && i - digitsFrom < 10) {
        r = r * 10 + (ref[i] - '0');
        ++i;
    }
    if (col == 0 || i != ref.size()) {
        return false;
    }
    column = col - 1;
    if (i > digitsFrom) {
        row = r - 1;
    }
    return true;
}

int clamped(qint64 v) {
    // Clamps into int range so the narrowing cannot wrap. The lower bound -1 keeps a row of "A0"
    // as -1.
    return int(std::clamp<qint64>(v, -1, INT_MAX));
}

struct SheetContext {
    std::vector<bool> dateStyles;
    bool date1904 = false;
};

QByteArrayView trimmed(QByteArrayView v) {
    return v.trimmed();
}

// Reads the current <c> to its end and gives its value to the builder.
void readCell(XmlPart& xml, const SheetContext& context, RangeBuilder& cells, int row, int column,
              QByteArrayView type, int style, std::string& value) {
    // value is a buffer the caller reuses for every cell. A later <v> or <is> replaces the text of
    // an earlier one.
    value.clear();
    bool haveValue = false;
    bool inlineString = false;
    while (xml.next() != XmlPart::Token::EndDocument) {
        if (endOf(xml, "c")) {
            break;
        }
        if (startOf(xml, "v")) {
            value.clear();
            xml.readText(value);
            haveValue = true;
            inlineString = false;
        } else if (startOf(xml, "is")) {
            value.clear();
            readStringItem(xml, "is", value);
            haveValue = true;
            inlineString = true;
        } else if (xml.isStart()) {
            xml.skipElement(); // the formula, extensions
        }
    }
    // A cell without a value, or with an empty one, gives the builder nothing.
    if (!haveValue || value.empty()) {
        return;
    }
    const QByteArrayView v(value.data(), qsizetype(value.size()));
    // Types are tried in order: s, the string types, b, e, d. Any other type, a missing one
    // included, is read as a number.
    if (same(type, "s")) {
        bool ok = false;
        const qint64 index = trimmed(v).toLongLong(&ok);
        // The index must fall inside the strings already read; otherwise the error quotes the
        // start of the value and the count.
        if (!ok || index < 0 || index >= cells.sharedCount()) {
            throwDamaged(QStringLiteral("a cell refers to shared string %1 of %2")
                             .arg(QString::fromUtf8(leftOf(v, 20)))
                             .arg(cells.sharedCount()));
        }
        cells.setShared(row, column, index);
        return;
    }
    // inlineString also covers an <is> found in a cell whose t says something else.
    if (same(type, "inlineStr") || same(type, "str") || inlineString) {
        if (value.find("_x") == std::string::npos) {
            cells.setUtf8(row, column, v);
        } else {
            cells.set(row, column, stringText(value));
        }
        return;
    }
    if (same(type, "b")) {
        const QByteArrayView b = trimmed(v);
        // After trimming, "1" or "true" is TRUE; any other value, "0" included, is FALSE.
        cells.set(row, column, b == "1" || b == "true" ? u"TRUE" : u"FALSE");
        return;
    }
    if (same(type, "e")) {
        cells.setUtf8(row, column, v);
        return;
    }
    if (same(type, "d")) {
        // Only the date part of an ISO value is parsed, so a date-time shows its date alone. Text
        // that does not parse is kept as written.
        const QDate date = QDate::fromString(text(leftOf(trimmed(v), 10)), Qt::ISODate);
        if (date.isValid()) {
            cells.set(row, column, dateText(date));
        } else {
            cells.setUtf8(row, column, v);
        }
        return;
    }
    // A missing style (-1) or one past the table counts as not a date.
    const bool dateStyle = style >= 0 && style < int(context.dateStyles.size()) &&
                           context.dateStyles[std::size_t(style)];
    if (!dateStyle && isPlainNumber(v)) {
        cells.setUtf8(row, column, v); // already as numberText writes it
        return;
    }
    bool ok = false;
    const double number = trimmed(v).toDouble(&ok);
    if (!ok) {
        cells.setUtf8(row, column, v);
        return;
    }
    // When the serial is out of calendar range, a date-styled cell falls back to its number text.
    if (dateStyle) {
        const QString date = serialDateText(number, context.date1904);
        if (!date.isEmpty()) {
            cells.set(row, column, date);
            return;
        }
    }
    cells.set(row, column, numberText(number));
}

void readSheetCells(ZipArchive& zip, const QString& name, const SheetContext& context,
                    RangeBuilder& cells) {
    XmlPart xml(zip, name);
    bool inSheetData = false;
    qint64 row = -1;
    qint64 column = -1;
    std::string value;
    while (xml.next() != XmlPart::Token::EndDocument) {
        // End tags matter only once inside sheetData. Before that, start elements are only checked
        // for sheetData.
        if (!xml.isStart()) {
            if (inSheetData && endOf(xml, "sheetData")) {
                return; // nothing after the cells is needed
            }
            continue;
        }
        if (!inSheetData) {
            inSheetData = is(xml, "sheetData");
            continue;
        }
        if (is(xml, "row")) {
            const QByteArrayView r = xml.attribute("r");
            if (r.isNull()) {
                // A row without r follows the previous one; from the initial -1 the first such row
                // is 0.
                row = std::min(row + 1, qint64(cells.limits().maxRows)); // refused with a cell
            } else {
                bool ok = false;
                const qint64 number = r.toLongLong(&ok);
                // Explicit row numbers are one-based and must lie within maxRows; otherwise the
                // read fails with the limits error.
                if (!ok || number < 1 || number > cells.limits().maxRows) {
                    cells.throwBeyondLimits();
                }
                row = number - 1;
            }
            // Reset so that the first cell without a reference in this row lands in column 0.
            column = -1;
        } else if (is(xml, "c")) {
            const QByteArrayView ref = xml.attribute("r");
            if (ref.isEmpty()) {
                // A cell's reference also sets row, so a cell's row can differ from its <row>
                // element's. A letters-only reference keeps the current row.
                column = std::min(column + 1, qint64(cells.limits().maxColumns));
            } else if (!parseReference(ref, row, column)) {
                throwDamaged(QStringLiteral("a cell has the reference %1")
                                 .arg(QString::fromUtf8(leftOf(ref, 20))));
            }
            // Copied: the attributes live only until the next token.
            char type[16] = {};
            const QByteArrayView t = xml.attribute("t");
            if (!t.isEmpty()) {
                // At most 15 bytes are kept and zero-terminated. A longer type is cut short and
                // then matches none of the known types.
                std::memcpy(type, t.data(), std::size_t(std::min<qsizetype>(t.size(), 15)));
            }
            const QByteArrayView s = xml.attribute("s");
            // A non-numeric s reads as style 0.
            const int style = s.isEmpty() ? -1 : s.toInt();
            readCell(xml, context, cells, clamped(row), clamped(column),
                     QByteArrayView(type, std::min<qsizetype>(t.size(), 15)), style, value);
        } else {
            // Any other element inside sheetData, and its children, are skipped whole.
            xml.skipElement();
        }
    }
}

} // namespace

// Finds the workbook through the package's root relationships. Reads the date system and the sheet
// ids in workbook order, then takes the first one whose relationship is a worksheet. Shared
// strings and date styles are loaded before the cells, because readCell checks indexes against
// both.
UsedRange readOfficeOpenXml(ZipArchive& zip, const Limits& limits) {
    const auto rootRels = readRelationships(zip, QString());
    const Relationship* document = firstOfType(rootRels, u"/officeDocument");
    // A missing officeDocument relationship, or a target not in the archive, marks the file as no
    // spreadsheet.
    if (!document || !zip.contains(document->target)) {
        throwNotSpreadsheet();
    }
    // The binary format is recognised by the part name's extension alone.
    if (document->target.endsWith(".bin"_L1, Qt::CaseInsensitive)) {
        throw SheetError(QStringLiteral("Binary workbooks (xlsb) cannot be read; save the sheet "
                                        "as xlsx."));
    }
    SheetContext context;
    QStringList sheetIds;
    {
        XmlPart xml(zip, document->target);
        bool first = true;
        while (xml.next() != XmlPart::Token::EndDocument) {
            if (!xml.isStart()) {
                continue;
            }
            // Only the first start element is tested; it must be workbook in either namespace.
            if (first && !is(xml, "workbook")) {
                throwNotSpreadsheet(); // a text document or a presentation
            }
            first = false;
            if (is(xml, "workbookPr")) {
                const QByteArrayView v = xml.attribute("date1904");
                context.date1904 = v == "1" || v == "true";
            } else if (is(xml, "sheet")) {
                // The sheet's id attribute is picked by local name and a namespace ending in
                // "relationships", whatever its prefix.
                for (int i = 0; i < xml.attributeCount(); ++i) {
                    if (xml.attributeLocal(i) == "id" &&
                        xml.attributeNamespace(i).endsWith("relationships")) {
                        sheetIds.append(text(xml.attributeValue(i)));
                    }
                }
            } else if (endOf(xml, "sheets")) {
                // Nothing after sheets is read, so workbookPr counts only when it comes before
                // that end tag.
                break;
            }
        }
    }
    const auto rels = readRelationships(zip, document->target);
    // The first sheet in workbook order that is a worksheet (not a chart).
    QString sheetPart;
    for (const QString& id : sheetIds) {
        const auto rel = rels.constFind(id);
        // Ids without a relationship, and sheets of other types such as charts, are passed over.
        if (rel != rels.constEnd() && rel->type.endsWith(u"/worksheet")) {
            sheetPart = rel->target;
            break;
        }
    }
    if (sheetPart.isEmpty()) {
        throw SheetError(QStringLiteral("The workbook has no worksheet."));
    }
    RangeBuilder cells(limits);
    readSharedStrings(zip, firstOfType(rels, u"/sharedStrings"), cells);
    context.dateStyles = readDateStyles(zip, firstOfType(rels, u"/styles"));
    readSheetCells(zip, sheetPart, context, cells);
    return cells.take();
}

} // namespace sheet::detail
