// Reading an order sheet of 100,000 lines (barcode numbers, Thai names, units, quantities)
// from xlsx as openpyxl's write-only mode stores it (inline strings), and the same lines as
// ods and csv. The files are written here, into a temp folder; each is read in a process of
// its own so that its peak memory is the reader's alone.
//
//   bench_sheet_read            writes the three files and prints every figure
//   bench_sheet_read FILE       reads FILE and prints its figures (any file readFirstSheet reads)
#include "platform/sheet/Sheet.h"
#include "support/ZipWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

// Number of data lines written to each file. The header line comes on top of these, so a reader of
// any of the three files sees kRows + 1 rows.
constexpr int kRows = 100'000;

// Holds one data line's four fields as UTF-8 bytes. All three writers use it, so xlsx, ods and csv
// carry the same text.
struct Line {
    QByteArray barcode, name, unit, quantity;
};

// Computes line r from r alone. The barcode is 8850000000000 + r, so r = 3 gives 8850000000003.
// The name's number repeats every 5000 lines. The quantity is 12.5 when r is a multiple of 7 and r
// % 50 otherwise, so r = 14 gives 12.5 and r = 15 gives 15.
Line line(int r) {
    // Indexed by r % 4, so each of the four units comes back every fourth line.
    static const char* const units[] = {"ขวด", "แพ็ค", "ลัง", "ชิ้น"};
    return {QByteArray::number(8850000000000LL + r),
            QStringLiteral("น้ำดื่ม ตราภูผา ขนาด %1 มล.").arg(r % 5000).toUtf8(), units[r % 4],
            QByteArray::number(r % 7 == 0 ? 12.5 : r % 50)};
}

// Builds the whole worksheet XML in one buffer. Header cells are inline strings. In data rows, the
// barcode and quantity are t="n" values, while the name and unit are inline strings.
QByteArray xlsxSheet() {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://"
                     "schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>BarCode</t></is></c>"
                     "<c r=\"B1\" t=\"inlineStr\"><is><t>ThaiName</t></is></c>"
                     "<c r=\"C1\" t=\"inlineStr\"><is><t>UOM</t></is></c>"
                     "<c r=\"D1\" t=\"inlineStr\"><is><t>Order_Qty</t></is></c></row>";
    // Reserves 22,000,000 bytes up front so the appends below seldom reallocate. The buffer still
    // grows if the rows need more.
    xml.reserve(kRows * 220);
    for (int i = 1; i <= kRows; ++i) {
        const Line l = line(i);
        // Holds the sheet row number. Data line i goes to row i + 1 because the header is row 1,
        // so the first data line fills cells A2 to D2.
        const QByteArray r = QByteArray::number(i + 1);
        xml += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"n\"><v>" + l.barcode +
               "</v></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + l.name +
               "</t></is></c><c r=\"C" + r + "\" t=\"inlineStr\"><is><t>" + l.unit +
               "</t></is></c><c r=\"D" + r + "\" t=\"n\"><v>" + l.quantity + "</v></c></row>";
    }
    return xml + "</sheetData></worksheet>";
}

// Writes a package of exactly four parts. The root relationship points to the workbook, the
// workbook names one sheet by rId1, and the workbook relationships map rId1 to the worksheet. The
// result is whatever writeTo returns.
bool writeXlsx(const QString& path) {
    support::ZipWriter zip;
    // Shared by the relationship types and the workbook's r: prefix, so the three parts agree on
    // the namespace.
    const QByteArray relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    zip.add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                           "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                               relNs +
                               "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                               "</Relationships>");
    zip.add("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/"
                               "spreadsheetml/2006/main\" xmlns:r=\"" +
                                   relNs +
                                   "\"><sheets><sheet name=\"Order\" sheetId=\"1\" "
                                   "r:id=\"rId1\"/></sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                relNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip.add("xl/worksheets/sheet1.xml", xlsxSheet());
    return zip.writeTo(path);
}

// A number cell carries its text twice, once in office:value and once in text:p. A string cell
// carries it only in text:p.
QByteArray odsCell(const QByteArray& text, bool number) {
    return (number ? "<table:table-cell office:value-type=\"float\" office:value=\"" + text + "\">"
                   : QByteArray("<table:table-cell office:value-type=\"string\">")) +
           "<text:p>" + text + "</text:p></table:table-cell>";
}

bool writeOds(const QString& path) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                     "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                     "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                     "<office:body><office:spreadsheet><table:table table:name=\"Order\">"
                     "<table:table-row>" +
                     odsCell("BarCode", false) + odsCell("ThaiName", false) +
                     odsCell("UOM", false) + odsCell("Order_Qty", false) + "</table:table-row>";
    // Reserves 40,000,000 bytes, more per row than xlsx, because each ods cell wraps its value in
    // longer markup.
    xml.reserve(kRows * 400);
    for (int i = 1; i <= kRows; ++i) {
        const Line l = line(i);
        xml += "<table:table-row>" + odsCell(l.barcode, true) + odsCell(l.name, false) +
               odsCell(l.unit, false) + odsCell(l.quantity, true) + "</table:table-row>";
    }
    xml += "</table:table></office:spreadsheet></office:body></office:document-content>";
    support::ZipWriter zip;
    // Puts mimetype first in the package, where OpenDocument readers look for it.
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add("content.xml", xml);
    return zip.writeTo(path);
}

// Writes fields without quoting. That holds here only because no generated field contains a comma,
// quote or line break. Lines end in CRLF.
bool writeCsv(const QString& path) {
    QByteArray text = "BarCode,ThaiName,UOM,Order_Qty\r\n";
    for (int i = 1; i <= kRows; ++i) {
        const Line l = line(i);
        text += l.barcode + ',' + l.name + ',' + l.unit + ',' + l.quantity + "\r\n";
    }
    QFile f(path);
    // Succeeds only if the file opens and every byte is written. The file closes when f is
    // destroyed.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The peak resident memory of this process: VmHWM starts again at exec, unlike the
// rusage figure, which keeps the parent's.
double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                // Turns the line into megabytes. "VmHWM:   12345 kB" becomes "12345 kB" after
                // mid(6) and trimmed, the first word is 12345, and 12345 / 1024 gives about 12.06
                // MB.
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    // Fallback when /proc cannot be read. On Linux, ru_maxrss is in kilobytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Reads one file five times; figures are named after prefix.
int readFile(const QString& path, const char* prefix) {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    qint64 cells = 0;
    int rows = 0;
    // Returns the CPU time of the whole process, all threads included, in seconds.
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuNow();
        try {
            // The range is destroyed at the end of each try block, so runs do not pile up. The
            // reported peak is the highest single run.
            const sheet::UsedRange range = sheet::readFirstSheet(path);
            rows = range.rowCount();
            // Counts every cell of the used rectangle, header row and any empty cells included.
            // For example, 100,001 rows × 4 columns gives 400,004 cells.
            cells = qint64(range.rowCount()) * range.columnCount();
        } catch (const sheet::SheetError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            // The first read error ends the process with 1, which the parent counts as a failure.
            return 1;
        }
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpuSeconds.push_back(cpuNow() - cpuStart);
    }
    // Sorting puts the median at the middle index. With five runs, that is index 2, the
    // third-fastest time.
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpuSeconds.begin(), cpuSeconds.end());
    const double median = seconds[seconds.size() / 2];
    const double cpuMedian = cpuSeconds[cpuSeconds.size() / 2];
    std::printf("%s_rows: %d rows\n", prefix, rows);
    std::printf("%s_read_seconds_median: %.3f s\n", prefix, median);
    std::printf("%s_cells_per_second: %.0f cells/s (target: >= 2000000)\n", prefix,
                double(cells) / median);
    // The processor time alone, for a machine busy with other work.
    std::printf("%s_cells_per_cpu_second: %.0f cells/s\n", prefix, double(cells) / cpuMedian);
    // Read after all five runs, so it is the highest peak among them.
    std::printf("%s_peak_memory: %.1f MB (target: <= 64)\n", prefix, peakMegabytes());
    return 0;
}

} // namespace

// Given a file argument, the process acts as a reader child. The optional second argument names
// the figures and defaults to "file".
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2) {
        return readFile(args[1], args.size() >= 3 ? qPrintable(args[2]) : "file");
    }
    // The folder and the files in it are removed when dir goes out of scope at the end of main.
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("order.xlsx"));
    const QString ods = dir.filePath(QStringLiteral("order.ods"));
    const QString csv = dir.filePath(QStringLiteral("order.csv"));
    // The || chain stops at the first failure, so no later file is written after one fails.
    if (!dir.isValid() || !writeXlsx(xlsx) || !writeOds(ods) || !writeCsv(csv)) {
        std::fprintf(stderr, "cannot write the order files\n");
        return 1;
    }
    int failures = 0;
    for (const auto& [path, prefix] : {std::pair{xlsx, "xlsx"}, {ods, "ods"}, {csv, "csv"}}) {
        // Reports the size in MiB, since 1 << 20 is 1,048,576 bytes.
        std::printf("%s_file_size: %.2f MB\n", prefix, double(QFile(path).size()) / (1 << 20));
        // Flushed before the child starts, so this line prints before the child's forwarded
        // output.
        std::fflush(stdout);
        // A process of its own per file, so the peak memory is that reader's.
        QProcess child;
        // The child's stdout and stderr go straight to this process's own, so its figures print
        // without being read here.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {path, QString::fromLatin1(prefix)});
        child.waitForFinished(-1);
        // Each child that exits with a nonzero code counts as one failure. main returns 1 if any
        // did.
        failures += child.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}
