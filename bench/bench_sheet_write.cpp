// Writing an order sheet of 100,000 lines (barcodes as texts, Thai names, units, quantities
// with a number format) as xlsx and as csv, as an export of a long list does, and reading the
// xlsx back with our reader.
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Number of data lines. Reading the xlsx back should give kRows + 1 rows, counting the header.
constexpr int kRows = 100'000;

// Builds the same lines as the read benchmark, as a sheet::Table held in memory. Barcodes go in as
// text cells, and quantities as numbers with the format "#,##0.##".
sheet::Table orderLines() {
    static const char* const units[] = {"ขวด", "แพ็ค", "ลัง", "ชิ้น"};
    sheet::Table table;
    table.name = QStringLiteral("Order");
    table.columns = {{QStringLiteral("BarCode"), true},
                     {QStringLiteral("ThaiName")},
                     {QStringLiteral("UOM")},
                     {QStringLiteral("Order_Qty")}};
    table.rows.reserve(kRows);
    for (int r = 1; r <= kRows; ++r) {
        table.rows.push_back(
            {sheet::Cell::ofText(QString::number(8850000000000LL + r)),
             sheet::Cell::ofText(QStringLiteral("น้ำดื่ม ตราภูผา ขนาด %1 มล.").arg(r % 5000)),
             sheet::Cell::ofText(QString::fromUtf8(units[r % 4])),
             sheet::Cell::ofNumber(r % 7 == 0 ? 12.5 : r % 50, QStringLiteral("#,##0.##"))});
    }
    return table;
}

// Returns the peak resident size, which is in kilobytes on Linux. It is a high-water mark, so a
// difference between two calls shows how far the peak rose, not exactly what an object holds.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const long before = peakKb();
    const sheet::Table table = orderLines();
    std::printf("table of %d lines in memory: %ld KB\n", kRows, peakKb() - before);
    for (const char* name : {"lines.xlsx", "lines.csv"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QElapsedTimer clock;
        clock.start();
        // Both files are written from the same table, so their times and sizes compare the formats
        // alone.
        sheet::writeTable(path, table);
        std::printf("write %s: %lld ms\n", name, clock.elapsed());
        std::printf("size %s: %lld KB\n", name, QFileInfo(path).size() / 1024);
    }
    QElapsedTimer clock;
    clock.start();
    const sheet::UsedRange range =
        sheet::readFirstSheet(dir.filePath(QStringLiteral("lines.xlsx")));
    std::printf("read back lines.xlsx: %lld ms\n", clock.elapsed());
    std::printf("rows read back: %d\n", range.rowCount());
    std::printf("peak memory: %ld KB\n", peakKb());
    // Exits with 0 only if the read-back row count is kRows + 1, which is 100,001 with the header.
    return range.rowCount() == kRows + 1 ? 0 : 1;
}
