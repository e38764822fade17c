// Delimited text files and the cell texts every reader gives.
#include "platform/sheet/Sheet.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes the bytes to a file of the given name inside dir and returns its path. The file is closed
// when f goes out of scope, before the caller reads it. Every call with the default name writes
// lines.csv again, replacing the earlier content.
QString write(const QTemporaryDir& dir, const QByteArray& bytes, const char* name = "lines.csv") {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The temporary directory lives only for this call. The rows are returned by value, so they
// outlive the file and its directory.
std::vector<QStringList> rowsOf(const QByteArray& bytes) {
    QTemporaryDir dir;
    return sheet::readFirstSheet(write(dir, bytes)).rows();
}

const QString kThaiName = QStringLiteral("น้ำดื่ม ตราภูผา");

TEST(SheetText, EncodingsAndDelimiters) {
    // kThaiName as Thai Windows saves it (code page 874).
    const QByteArray thai874("\xB9\xE9\xD3\xB4\xD7\xE8\xC1\x20\xB5\xC3\xD2\xC0\xD9\xBC\xD2");
    // UTF-16LE bytes behind an FF FE mark, with a tab between the two fields. The reader has to
    // find both the encoding and the delimiter from the bytes alone.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const QByteArray utf16Bytes =
        QByteArray("\xFF\xFE") + QByteArray(utf16.encode(QStringLiteral("BarCode\t") + kThaiName));
    // Every case is written as lines.csv, so only the content tells the encodings apart.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList firstRow;
    } cases[] = {
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF"
         "BarCode," +
             kThaiName.toUtf8(),
         {QStringLiteral("BarCode"), kThaiName}},
        {"UTF-8 without one",
         "BarCode;" + kThaiName.toUtf8(),
         {QStringLiteral("BarCode"), kThaiName}},
        {"Windows-874", "BarCode," + thai874, {QStringLiteral("BarCode"), kThaiName}},
        {"UTF-16 with a mark, tabs", utf16Bytes, {QStringLiteral("BarCode"), kThaiName}},
        {"semicolons win over a comma in a field", "A;\"1,5\";C", {"A", "1,5", "C"}},
    };
    // In the last case the comma sits inside quotes. The two semicolons therefore decide the
    // delimiter, and "1,5" stays one field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = rowsOf(c.bytes);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.firstRow);
    }
}

TEST(SheetText, QuotingLineBreaksAndTheUsedRange) {
    // CRLF ends each record, but the bare LF inside quotes stays part of its field.
    const auto rows = rowsOf("\r\n,,\r\n,BarCode,Qty\r\n,\"0012\",\" 5 \"\r\n,\"two\nlines\",\"say "
                             "\"\"hi\"\"\"\r\n,,\r\n");
    // Blank rows and the empty first column are outside the used range.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (QStringList{"BarCode", "Qty"}));
    // Quotes are removed, but leading zeros and surrounding spaces are kept, since texts are not
    // turned into numbers.
    EXPECT_EQ(rows[1], (QStringList{"0012", " 5 "})) << "texts as stored";
    // A doubled quote inside a quoted field becomes a single quote.
    EXPECT_EQ(rows[2], (QStringList{"two\nlines", "say \"hi\""}));
}

TEST(SheetText, FilesThatAreNoSheetsAreRefusedWithTheirProblem) {
    QTemporaryDir dir;
    // The binary case passes its length, 16, because its literal holds zero bytes that would
    // otherwise end the QByteArray early.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a spreadsheet"},
        {"cut inside quotes", "A,\"B\nC", "incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            sheet::readFirstSheet(write(dir, c.bytes));
            // Reaching this line means a file that should be refused was read.
            ADD_FAILURE() << "read";
        } catch (const sheet::SheetError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
        }
    }
    // A path that does not exist must also throw SheetError.
    EXPECT_THROW(sheet::readFirstSheet(dir.filePath(QStringLiteral("gone.xlsx"))),
                 sheet::SheetError);
}

// Whole numbers up to 15 digits are shown in full, without an exponent. Other values are rounded
// to 15 significant digits, so 0.1 + 0.2 shows as 0.3 and 123456789012.345678 shows as
// 123456789012.346.
TEST(SheetText, NumbersAndDatesAsCellsShowThem) {
    const struct {
        double value;
        const char* text;
    } numbers[] = {
        {8850999320014.0, "8850999320014"},
        {12.5, "12.5"},
        {10.0, "10"},
        {-3, "-3"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {1e15, "1000000000000000"},
        {123456789012.345678, "123456789012.346"},
        {0.000012, "0.000012"},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(sheet::numberText(n.value), QLatin1String(n.text)) << n.text;
    }
    // Day and month always take two digits: 9 March 2026 becomes 09/03/2026.
    EXPECT_EQ(sheet::dateText(QDate(2026, 3, 9)), QStringLiteral("09/03/2026"));
}

} // namespace
