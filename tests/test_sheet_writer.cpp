// Writing tables to xlsx and csv: read back by our readers (and openpyxl when installed) to
// the same cells, texts staying texts, and refusals that leave no file behind.
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetWriter.h"
#include "platform/sheet/ZipArchive.h"
#include "support/Openpyxl.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using sheet::Cell;
using Rows = std::vector<QStringList>;

// One Thai product name shared by orderLines and orderLineTexts, so the written cell and the
// expected text cannot drift apart.
const QString kWater = QStringLiteral("น้ำดื่ม ตราภูผา");

// Gives an empty array when the file cannot be opened, so a missing file never equals non-empty
// expected bytes such as the earlier export in the refusal test.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on with the
// failure recorded. The write's own result is not checked.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lines that keep what spreadsheets like to change: long and zero-led barcodes, codes that
// look like numbers in exponent form, Thai, quotes, commas and line breaks, signs and dates.
sheet::Table orderLines() {
    // Only the Barcode column is given a second value, true; the openpyxl test expects column A's
    // format as a whole to be "@".
    sheet::Table t;
    t.name = QStringLiteral("ใบสั่ง");
    t.columns = {{QStringLiteral("Barcode"), true},
                 {QStringLiteral("ชื่อสินค้า")},
                 {QStringLiteral("จำนวน")},
                 {QStringLiteral("ราคา")},
                 {QStringLiteral("วันที่")}};
    // Four data rows below the header, so table row i is worksheet row i + 2: the first row's
    // barcode is A2. The {} entries are empty cells, expected back as "".
    t.rows = {
        {Cell::ofText("8850999320014"), Cell::ofText(kWater), Cell::ofNumber(1608, "#,##0"),
         Cell::ofNumber(12.5, "#,##0.00"), Cell::ofDate(QDate(2024, 3, 15))},
        {Cell::ofText("0885099932001"), Cell::ofText("ข้าว \"หอมมะลิ\", 5 กก."), Cell::ofNumber(-3),
         Cell::ofNumber(0.25), Cell::ofDate(QDate(1999, 12, 31))},
        {Cell::ofText("8.85E+12"),
         Cell::ofText("บรรทัด 1\nบรรทัด 2"),
         {},
         Cell::ofNumber(123456789012.0, "0"),
         {}},
        {Cell::ofText("1E5"),
         Cell::ofText(" ช่องว่างหน้าหลัง "),
         Cell::ofNumber(0, "#,##0"),
         {},
         Cell::ofDate(QDate(2024, 2, 29))},
    };
    return t;
}

// What our readers give for orderLines: texts as written, numbers plain, dates DD/MM/YYYY.
Rows orderLineTexts() {
    // Row 0 is the header. Formats do not reach the texts: 1608 with "#,##0" reads "1608",
    // 123456789012.0 with "0" reads "123456789012", and QDate(2024, 3, 15) reads "15/03/2024".
    return {{"Barcode", "ชื่อสินค้า", "จำนวน", "ราคา", "วันที่"},
            {"8850999320014", kWater, "1608", "12.5", "15/03/2024"},
            {"0885099932001", "ข้าว \"หอมมะลิ\", 5 กก.", "-3", "0.25", "31/12/1999"},
            {"8.85E+12", "บรรทัด 1\nบรรทัด 2", "", "123456789012", ""},
            {"1E5", " ช่องว่างหน้าหลัง ", "0", "", "29/02/2024"}};
}

// Each cell's type attribute in the first worksheet's XML ("" for a number), by reference.
QMap<QString, QString> xlsxCellTypes(const QByteArray& bytes) {
    sheet::Limits limits;
    // Default limits. Only the part xl/worksheets/sheet1.xml is read, so the map covers the first
    // worksheet alone.
    sheet::detail::ZipArchive zip(bytes, limits);
    const QString xml = QString::fromUtf8(zip.read(QStringLiteral("xl/worksheets/sheet1.xml")));
    QMap<QString, QString> types;
    // The first pattern captures the reference and the rest of the opening tag, and it needs r to
    // be the cell's first attribute. The second pattern finds t="..." in that rest. A cell without
    // t gives an empty capture, which is how a number maps to "". Both patterns are static, so
    // each is built once.
    static const QRegularExpression cell(QStringLiteral(R"re(<c r="([A-Z]+[0-9]+)"([^>]*)>)re"));
    static const QRegularExpression type(QStringLiteral(R"re(t="([a-zA-Z]+)")re"));
    for (auto m = cell.globalMatch(xml); m.hasNext();) {
        const auto found = m.next();
        types.insert(found.captured(1), type.match(found.captured(2)).captured(1));
    }
    return types;
}

TEST(SheetWriter, CellsReadBackAsWrittenInBothFileTypes) {
    QTemporaryDir dir;
    const sheet::Table table = orderLines();
    // The upper-case name runs the same read-back; which branch below it takes follows
    // fileTypeFor's answer for it.
    for (const char* name : {"lines.xlsx", "lines.csv", "LINES.CSV"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        sheet::writeTable(path, table);
        // The comparison includes the header row, so column names are checked too.
        EXPECT_EQ(sheet::readFirstSheet(path).rows(), orderLineTexts());
        const QByteArray bytes = bytesOf(path);
        if (sheet::fileTypeFor(path) == sheet::FileType::Csv) {
            // The literal is split because a hex escape runs on over hex digits: "\xBFBarcode"
            // would swallow the "Ba". EF BB BF is the UTF-8 byte order mark.
            EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"
                                         "Barcode,"))
                << "UTF-8 with its mark";
            // The header line ends in CR LF, and the first data row starts with its barcode bare,
            // with no quote or other mark before it.
            EXPECT_TRUE(bytes.contains("\r\n8850999320014,")) << "CR LF line ends";
            continue;
        }
        // A zip archive starts with "PK". ASSERT ends this test here because the checks below
        // parse the archive.
        ASSERT_TRUE(bytes.startsWith("PK")) << "an xlsx file, not text";
        // Texts are strings in the file, whatever they look like; numbers are numbers.
        const QMap<QString, QString> types = xlsxCellTypes(bytes);
        // A1 is the header and A2 to A5 are the barcodes, including "8.85E+12" and "1E5", which
        // look like numbers. B2 is the Thai name. Either inline or shared strings pass.
        for (const char* ref : {"A1", "A2", "A3", "A4", "A5", "B2"}) {
            EXPECT_TRUE(types.value(QLatin1String(ref)) == QLatin1String("inlineStr") ||
                        types.value(QLatin1String(ref)) == QLatin1String("s"))
                << ref;
        }
        // C2 is 1608, D2 is 12.5, C3 is -3 and D4 is 123456789012. E2, the date 2024-03-15, is
        // also expected without a type attribute, the way a number is written.
        for (const char* ref : {"C2", "D2", "E2", "C3", "D4"}) {
            EXPECT_EQ(types.value(QLatin1String(ref)), QString()) << ref;
        }
    }
}

TEST(SheetWriter, OpenpyxlReadsTextsAsTextsNumbersAndDatesWithTheirFormats) {
    // GTEST_SKIP marks the test skipped, not passed or failed, on machines without the module.
    if (!support::haveOpenpyxl()) {
        GTEST_SKIP() << "python3-openpyxl is not installed";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.xlsx"));
    sheet::writeTable(path, orderLines());
    QString error;
    // The result tests false on failure, with the reason in error; the ASSERT prints that reason
    // before stopping.
    const auto sheets = support::readWithOpenpyxl(path, &error);
    ASSERT_TRUE(sheets) << error.toStdString();
    // One table was written, so exactly one worksheet is expected, named as the table.
    ASSERT_EQ(sheets->size(), 1u);
    const support::OpenpyxlSheet& s = sheets->front();
    EXPECT_EQ(s.name, QStringLiteral("ใบสั่ง"));
    EXPECT_EQ(s.columnAFormat, QStringLiteral("@")) << "the barcode column is text as a whole";
    const Rows texts = orderLineTexts();
    ASSERT_EQ(s.rows.size(), texts.size());
    // Columns run over the expected row's width, so any further cells openpyxl reports are not
    // compared. Values are compared as texts in the same form our readers give.
    for (std::size_t r = 0; r < texts.size(); ++r) {
        for (int c = 0; c < texts[r].size(); ++c) {
            const support::OpenpyxlCell& got = s.rows[r][std::size_t(c)];
            EXPECT_EQ(got.value, texts[r][c]) << "row " << r << " column " << c;
        }
    }
    // Row 0 is the header, so s.rows[1] is the first data row. [1][0] is 8850999320014, [1][2] is
    // 1608, [1][3] is 12.5, [1][4] is 2024-03-15, and [3][3] is 123456789012.
    const support::OpenpyxlCell barcode = s.rows[1][0];
    EXPECT_EQ(barcode.type, QStringLiteral("s"));
    EXPECT_EQ(barcode.format, QStringLiteral("@"));
    EXPECT_EQ(s.rows[1][2].type, QStringLiteral("n"));
    EXPECT_EQ(s.rows[1][2].format, QStringLiteral("#,##0"));
    EXPECT_EQ(s.rows[1][3].format, QStringLiteral("#,##0.00"));
    EXPECT_EQ(s.rows[3][3].format, QStringLiteral("0")) << "a long whole number shown in full";
    EXPECT_EQ(s.rows[1][4].type, QStringLiteral("d"));
}

TEST(SheetWriter, EveryTableIsAWorksheetWithANameExcelTakes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    // Four tables; only the first has a column, and the other three have no columns and no rows.
    std::vector<sheet::Table> tables(4);
    // Each of / : * ? [ ] becomes "_": "a/b:c*d?[e]" gives "a_b_c_d__e_", with the "?[" pair
    // giving two underscores.
    tables[0].name = QStringLiteral("a/b:c*d?[e]");
    tables[0].columns = {{QStringLiteral("first")}};
    // Expected to be cut to its first 31 UTF-16 units, as left(31) gives.
    const QString longName = QStringLiteral("ชื่อแผ่นงานที่ยาวเกินสามสิบเอ็ดตัวอักษรแน่นอน");
    tables[1].name = longName;
    // The cleaned name differs from the first only in case, yet it is expected as "A_B_C_D__E_
    // (2)". Names equal apart from case are taken as one, and the later one gets a number.
    tables[2].name = QStringLiteral("A/B:C*D?[E]"); // the same as the first once cleaned
    // An empty name is expected as "Sheet4", the table's 1-based position.
    tables[3].name = QString();
    sheet::writeTables(path, tables, sheet::FileType::Xlsx);
    EXPECT_EQ(sheet::readFirstSheet(path).rows(), Rows{{"first"}}) << "the first table is read";

    const QByteArray bytes = bytesOf(path);
    sheet::Limits limits;
    sheet::detail::ZipArchive zip(bytes, limits);
    const QString workbook = QString::fromUtf8(zip.read(QStringLiteral("xl/workbook.xml")));
    QStringList names;
    // Names are taken in the workbook's order, from each sheet element whose first attribute is
    // name. None of the expected names holds a character that XML would escape.
    static const QRegularExpression name(QStringLiteral(R"re(<sheet name="([^"]*)")re"));
    for (auto m = name.globalMatch(workbook); m.hasNext();) {
        names << m.next().captured(1);
    }
    EXPECT_EQ(names, (QStringList{"a_b_c_d__e_", longName.left(31), "A_B_C_D__E_ (2)", "Sheet4"}));
}

// Each refusal says why in words, leaves an earlier file as it was and no other file.
TEST(SheetWriter, RefusalsLeaveTheOldFileAndNoOtherFile) {
    QTemporaryDir dir;
    // A plain file, so a path through it has a file where a folder should be.
    put(dir.filePath(QStringLiteral("a-file")), "not a folder");
    QDir(dir.path()).mkdir(QStringLiteral("a-folder"));
    // Made read-only only for the locked case below, and given its write access back after it.
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    const QByteArray old = "the earlier export";
    const sheet::Table lines = orderLines();

    sheet::Table tooManyRows = lines;
    // Four real rows, then empty ones up to 1,048,576, plus the header: 1,048,577 worksheet rows,
    // one more than an Excel worksheet's 1,048,576.
    tooManyRows.rows.resize(1048576);
    sheet::Table tooLongACell = lines;
    // 32,768 characters is one over Excel's 32,767 per cell. Data row 1, column 1, counted from 0,
    // is worksheet row 3, column 2, counted from 1 with the header as row 1. That is the place the
    // expected message names.
    tooLongACell.rows[1][1] = Cell::ofText(QString(32768, QLatin1Char('x')));

    struct Case {
        const char* what;
        QString path;
        // The tables are locals declared above the array, so these references outlive the loop.
        const sheet::Table& table;
        const char* says;
        bool oldFile;        // an earlier file is there to keep
        bool locked = false; // the folder takes no new file (not for root)
    } cases[] = {
        {"a folder that is not there", dir.filePath("missing/out.xlsx"), lines, "cannot be written",
         false},
        {"a file where the folder should be", dir.filePath("a-file/out.xlsx"), lines,
         "cannot be written", false},
        {"a folder for the file", dir.filePath("a-folder"), lines, "names a folder", false},
        {"a name longer than the file system takes",
         dir.filePath(QString(300, QLatin1Char('n')) + ".xlsx"), lines, "cannot be written", false},
        {"more rows than a worksheet holds", dir.filePath("rows.xlsx"), tooManyRows,
         "more than an Excel worksheet holds", true},
        {"a cell longer than Excel takes", dir.filePath("long.xlsx"), tooLongACell,
         "row 3, column 2 is longer than an Excel cell holds", true},
        {"a folder that takes no file", dir.filePath("locked/out.xlsx"), lines, "cannot be written",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool locked = c.locked;
        // The locked case is skipped on Windows and when running as root (effective user id 0).
        if (locked) {
#ifdef _WIN32
            continue; // folder permissions work otherwise there
#else
            if (geteuid() == 0) {
                continue; // root writes anywhere
            }
#endif
        }
        // The earlier file is written before the folder is locked; after that, put itself could
        // not create it.
        if (c.oldFile) {
            put(c.path, old);
        }
        if (locked) {
            // Read and search only, for the owner: the folder can be listed and entered, but no
            // entry can be created in it.
            QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner |
                                                              QFile::ReadUser | QFile::ExeUser);
        }
        // Snapshot of the target's parent folder, hidden entries included, so a left-over
        // temporary file would show as a difference. For the missing folder both lists are empty,
        // which also shows the folder was not made.
        const QStringList before =
            QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden);
        try {
            // Returning normally fails the case. Any exception other than SheetError escapes, and
            // gtest records the test as failed.
            sheet::writeTable(c.path, c.table);
            ADD_FAILURE() << "written";
        } catch (const sheet::SheetError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
        }
        EXPECT_EQ(QDir(QFileInfo(c.path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden),
                  before);
        if (c.oldFile) {
            EXPECT_EQ(bytesOf(c.path), old);
        }
        if (locked) {
            // Write access is given back so QTemporaryDir can remove the folder at the end.
            QFile::setPermissions(dir.filePath("locked"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // Replaced whole once it can be.
    const QString path = dir.filePath(QStringLiteral("rows.xlsx"));
    // rows.xlsx still holds the earlier bytes from the too-many-rows case; a table that fits
    // replaces them and reads back in full.
    sheet::writeTable(path, orderLines());
    EXPECT_EQ(sheet::readFirstSheet(path).rows(), orderLineTexts());
}

} // namespace
