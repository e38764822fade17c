// Exporting a lookup's list of 100,000 products as a clerk does, on the demo server: the
// rows the grid has still to read come first, then the table and the file.
#include "platform/db/Query.h"
#include "platform/ui/DatasetModel.h"
#include "platform/ui/GridExport.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kRows = 100'000;

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main() {
    testing_support::guiApp();
    testing_support::DemoModules modules;
    testing_support::exec(
        QStringLiteral("create table Many(No INTEGER PRIMARY KEY, Barcode VARCHAR(20), Name "
                       "VARCHAR(60), Unit VARCHAR(10), Price FLOAT)"));
    testing_support::exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                       ":p0) insert into Many select i, 8850000000000 + i, 'น้ำดื่ม ตราภูผา ขนาด ' "
                       "|| (i % 5000) || ' มล.', 'ขวด', i / 4.0 from n"),
        {kRows});
    for (const char* name : {"list.xlsx", "list.csv"}) {
        db::Query query(QStringLiteral("DMDATA"),
                        db::SqlSource(QStringLiteral("select * from Many order by No")));
        query.setFetchOnDemand(true);
        ui::DatasetModel model(&query);
        query.open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(name));
        QElapsedTimer clock;
        clock.start();
        const ui::GridExport exporter(model);
        const int rows = exporter.readAll();
        const qint64 read = clock.elapsed();
        exporter.write(path, QStringLiteral("list"));
        std::printf("export %s of %d rows: %lld ms\n", name, rows, clock.elapsed());
        std::printf("of which reading the rows still to come: %lld ms\n", read);
        std::printf("size %s: %lld KB\n", name, QFileInfo(path).size() / 1024);
    }
    std::printf("peak memory: %ld KB\n", peakKb());
    return 0;
}
