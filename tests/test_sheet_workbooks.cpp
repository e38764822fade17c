// Workbooks as office software and hand-made files store them: every reader gives the same
// texts for the same order lines.
#include "platform/sheet/Sheet.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Rows = std::vector<QStringList>;

// Joins the name to the directory the build passes as ORDERTOOL_SHEET_FIXTURES. The file is not
// checked here, so a missing one shows up as a SheetError in the test.
QString fixture(const char* name) {
    return QDir(QStringLiteral(ORDERTOOL_SHEET_FIXTURES)).filePath(QLatin1String(name));
}

// These are compared as exact QStrings, so a decoding slip in any reader shows up as a mismatch.
const QString kWater = QStringLiteral("น้ำดื่ม ตราภูผา");
const QString kRice = QStringLiteral("ข้าวหอมมะลิ 5 กก.");
const QString kSoap = QStringLiteral("สบู่ก้อน");
const QString kMilk = QStringLiteral("นมสด");
const QStringList kHeader = {"BarCode", "ThaiName", "UOM", "Order_Qty"};

// The order lines of make_fixtures.py; formula and boolean cells as each writer stores them.
Rows orderLines(const QString& formula, const QString& boolean) {
    // The header is followed by four order lines. The formula and boolean texts fill the last
    // column of the third and fourth lines, because writers store those cells differently. The
    // leading zero of the second barcode and the date written as dd/mm/yyyy must come back as
    // these texts.
    return {kHeader,
            {"8850999320014", kWater, QStringLiteral("ขวด"), "10"},
            {"0885099932001", kRice, QStringLiteral("ถุง"), "12.5"},
            {"", kSoap, QStringLiteral("ก้อน"), formula},
            {"8851111111111", kMilk, "15/03/2024", boolean}};
}

// Each fixture is compared with its full list of rows.
TEST(SheetWorkbooks, EveryFixtureReadsToItsRows) {
    const struct {
        const char* file;
        Rows rows;
    } cases[] = {
        // LibreOffice keeps a TRUE without a boolean format as the number 1.
        {"lo_order.xlsx", orderLines("10", "1")},
        {"lo_order.ods", orderLines("10", "1")},
        // FreeXL gives no value for a formula cell and a boolean as its number.
        {"lo_order.xls", orderLines("", "1")},
        {"xlwt_order.xls", orderLines("", "1")},
        // openpyxl stores no result for a formula it cannot compute.
        {"openpyxl_order.xlsx", orderLines("", "TRUE")},
        {"handmade_transitional.xlsx",
         {kHeader,
          {"8850999320014", kWater, QStringLiteral("ขวด"), "10"},
          {"", "", "", ""},
          {"", "", "  two spaces\r", "Tab\t"},
          {"", "", "", "Tab\there _x0041_"}}},
        {"handmade_strict.xlsx",
         {kHeader,
          {"8850999320014", kWater, "#N/A", "12.5"},
          {"", "FALSE", "15/03/2024", "10"},
          {"15/03/2024", "15/03/2024", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            const auto range = sheet::readFirstSheet(fixture(c.file));
            EXPECT_EQ(range.rows(), c.rows);
        } catch (const sheet::SheetError& e) {
            // A refusal becomes a test failure carrying its message, and the loop goes on to the
            // next fixture.
            ADD_FAILURE() << e.what();
        }
    }
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Joined with "/officeDocument", "/worksheet" and "/styles" to make the relationship types.
const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each test writes into its own temporary directory, held in dir_ and removed along with the
// fixture.
class SheetBuilt : public ::testing::Test {
protected:
    // The file is closed before it is read, so every byte is on disk. A SheetError passes on to
    // the test.
    sheet::UsedRange read(const QByteArray& bytes, const char* name) {
        const QString path = dir_.filePath(QLatin1String(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return sheet::readFirstSheet(path);
    }

    // An xlsx of one sheet and a style sheet.
    sheet::UsedRange readXlsx(const QByteArray& rows, const QByteArray& styles) {
        // The root relationship targets /xl/workbook.xml with a leading slash. The workbook
        // relationships point to sheet.xml and styles.xml relative to xl/, so the parts are found
        // only by following the relationships.
        support::ZipWriter zip;
        zip.add("_rels/.rels",
                QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "relationships\"><Relationship Id=\"a\" Type=\"") +
                    kRelNs + "/officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>");
        // The sheet element carries only r:id, with no name or sheetId.
        zip.add("xl/workbook.xml", QByteArray("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" +
                                       kRelNs +
                                       "\"><sheets><sheet r:id=\"s\"/></sheets></workbook>");
        zip.add("xl/_rels/workbook.xml.rels",
                QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                           "relationships\"><Relationship Id=\"s\" Type=\"") +
                    kRelNs + "/worksheet\" Target=\"sheet.xml\"/><Relationship Id=\"t\" Type=\"" +
                    kRelNs + "/styles\" Target=\"styles.xml\"/></Relationships>");
        zip.add("xl/styles.xml",
                QByteArray("<styleSheet xmlns=\"") + kMain + "\">" + styles + "</styleSheet>");
        zip.add("xl/sheet.xml", QByteArray("<worksheet xmlns=\"") + kMain + "\"><sheetData>" +
                                    rows + "</sheetData></worksheet>");
        return read(zip.finish(), "built.xlsx");
    }

    QTemporaryDir dir_;
};

// Each case becomes one cell of a single row. Cell i uses style i, whose xf points at a built-in
// format id or a custom code. For example, 45366 under a date format shows as 15/03/2024.
TEST_F(SheetBuilt, NumberFormatsDecideWhichNumbersAreDates) {
    const struct {
        const char* format; // a custom code, or "#id" for a built-in one
        const char* serial;
        QString text;
    } cases[] = {
        {"#14", "45366", "15/03/2024"},
        {"#22", "45366.5", "15/03/2024"},
        {"#47", "45366", "15/03/2024"},
        {"#76", "45366", "15/03/2024"}, // a Thai built-in date format
        {"#0", "45366", "45366"},
        {"#2", "45366", "45366"},
        {"#49", "45366", "45366"},
        {"dd/mm/yyyy", "45366", "15/03/2024"},
        {"[$-1070000]d/mm/yyyy;@", "45366", "15/03/2024"},
        {"yyyy-mm-dd h:mm", "45366.25", "15/03/2024"},
        {"\"Qty \"0.0", "45366", "45366"},
        {"[Red]0.00;[Blue]-0.00", "45366", "45366"},
        {"0_)\\d", "45366", "45366"},
        {"General", "8850999320014", "8850999320014"},
        // The 1900 system counts a 29 February that never was.
        {"#14", "59", "28/02/1900"},
        {"#14", "60", "29/02/1900"},
        {"#14", "61", "01/03/1900"},
        {"#14", "1", "01/01/1900"},
        // No calendar day: the number stays.
        {"#14", "0.5", "0.5"},
        {"#14", "-3", "-3"},
    };
    // Custom codes take id 164 plus their column. For example, "dd/mm/yyyy" in column 7 gets id
    // 171.
    QByteArray numFmts, xfs, cells;
    int column = 0;
    for (const auto& c : cases) {
        int id = 0;
        if (c.format[0] == '#') {
            id = QByteArray(c.format + 1).toInt();
        } else {
            id = 164 + column;
            // Quotes in a code are written as &quot; so that the attribute stays well-formed, as
            // in "Qty "0.0.
            numFmts += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" +
                       QByteArray(c.format).replace("\"", "&quot;") + "\"/>";
        }
        xfs += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
        // The s attribute indexes cellXfs, and here it always equals the column. The cells have no
        // r attribute, so their positions come from their order.
        cells += "<c s=\"" + QByteArray::number(column) + "\"><v>" + c.serial + "</v></c>";
        ++column;
    }
    // A style of the cell styles table must not shift the cell formats.
    const QByteArray styles = "<numFmts>" + numFmts +
                              "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                              "<cellXfs>" +
                              xfs + "</cellXfs>";
    const auto range = readXlsx("<row>" + cells + "</row>", styles);
    // There is one row holding as many columns as there are cases.
    ASSERT_EQ(range.rowCount(), 1);
    ASSERT_EQ(range.columnCount(), column);
    for (int i = 0; i < column; ++i) {
        // Under #22, 45366.5 shows only the date, dropping the time. Serials 0.5 and -3 fall
        // before day 1 and stay numbers.
        EXPECT_EQ(range.cell(0, i).toString(), cases[i].text)
            << cases[i].format << " " << cases[i].serial;
    }
}

TEST_F(SheetBuilt, OdsRepeatsCoveredCellsAndParagraphs) {
    // Empty repeated rows and columns, the first two rows and the 1048000 rows at the end, must
    // stay outside the used range and never be allocated. Header rows and row groups are read as
    // ordinary rows. Table B is never read.
    const QByteArray content =
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"A\">"
        "<table:table-column table:number-columns-repeated=\"1024\"/>"
        "<table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>"
        "<table:table-header-rows><table:table-row><table:table-cell/>"
        "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b"
        "<text:tab/>c<text:s/></text:p><text:p>second <text:span>line</text:span>"
        "<text:line-break/>x</text:p><office:annotation><text:p>a comment</text:p>"
        "</office:annotation></table:table-cell>"
        "<table:table-cell table:number-columns-spanned=\"2\" office:value-type=\"percentage\" "
        "office:value=\"0.125\"><text:p>12.50%</text:p></table:table-cell>"
        "<table:covered-table-cell/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-15T10:30:00\">"
        "<text:p>15/03/24</text:p></table:table-cell></table:table-row></table:table-header-rows>"
        "<table:table-row-group><table:table-row table:number-rows-repeated=\"2\">"
        "<table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\">"
        "<text:p>FALSE</text:p></table:table-cell><table:covered-table-cell/>"
        "<table:table-cell office:value-type=\"currency\" office:currency=\"THB\" "
        "office:value=\"8850999320014\"><text:p>8,850,999,320,014.00 THB</text:p>"
        "</table:table-cell></table:table-row></table:table-row-group>"
        "<table:table-row table:number-rows-repeated=\"1048000\">"
        "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
        "</table:table><table:table table:name=\"B\"><table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>not this</text:p></table:table-cell>"
        "</table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>";
    // The mimetype entry is added first, before content.xml.
    support::ZipWriter zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add("content.xml", content);
    const auto range = read(zip.finish(), "built.ods");
    // In the first row, text:s c="3" gives three spaces, a bare text:s gives one, text:tab gives a
    // tab, and paragraphs and line breaks become newlines. The annotation is dropped. The
    // percentage gives its value, 0.125, and the date drops its time. Covered cells read as empty,
    // and the empty first column is trimmed.
    const Rows expected = {
        {"a   b\tc \nsecond line\nx", "0.125", "", "15/03/2024"},
        {"", "FALSE", "", "8850999320014"},
        {"", "FALSE", "", "8850999320014"},
    };
    // The repeated row of the group appears twice, with identical texts.
    EXPECT_EQ(range.rows(), expected);
}

} // namespace
