// Saves as a workstation on the network sees them: the program reaches a PostgreSQL server
// holding the large company through a relay that holds data a fixed time each way and
// counts the requests (turns of the conversation). Prints, per round trip time, the
// requests and time of: filling the share order's branch grid from a barcode, saving a
// share order over every branch, searching the product lookup by a word of the name, and
// saving a special order of many lines. Round trips (ms) default to 0, 1, 5 and 20; with
// BENCH_PROXY_TRACE set the relay prints the start of each request.
// Usage: bench_network_saves pgsql://user@127.0.0.1:port/db [lines [rtt,rtt,...]]
#include "BenchModules.h"
#include "BenchShareOrder.h"
#include "LatencyProxy.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "orders/Fr_OrderShere.h"
#include "orders/Fr_OrderSpecial.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

struct Cost {
    std::uint64_t requests = 0;
    double ms = 0;
};

// Runs the work with the relay's counts reset first.
Cost measure(bench::LatencyProxy& proxy, const std::function<void()>& work) {
    proxy.resetCounts();
    QElapsedTimer t;
    t.start();
    work();
    return {proxy.requests(), t.nsecsElapsed() / 1e6};
}

// Small units with stock at the centre, for special order lines.
QStringList stockedSmallUnits(int count) {
    db::Query pick(QStringLiteral("DMDATA"),
                   db::SqlSource("select U.Barcode from ProductUnits U join Product P on P.Id = "
                                 "U.Product join ProductOnhandSend W on W.ProdCode = P.Code "
                                 "where U.SmallUnitFlag = 'Y' and W.Onhand > 1000 and "
                                 "P.UnitPicking = 1 group by U.Barcode order by U.Barcode "
                                 "limit :n"));
    pick.params().set(QStringLiteral("n"), count);
    pick.open();
    QStringList barcodes;
    for (pick.first(); !pick.eof(); pick.next()) {
        barcodes << pick.fields()[0]->asString();
    }
    return barcodes;
}

struct ShareFigures {
    Cost fill, save;
    int branches = 0;
};

ShareFigures shareOrder(bench::LatencyProxy& proxy, ui::ScriptedModalPrompts& prompts) {
    ShareFigures f;
    const QString barcode = bench::busiestSmallUnit();
    TFrOrderShere form;
    form.show();
    form.EdOrderNOExit();
    QTest::keyClicks(form.EdBarcode, barcode);
    f.fill = measure(proxy, [&] {
        form.EdBarcodeExit();
        QCoreApplication::processEvents();
    });
    f.branches = form.QDt.recordCount();
    bench::orderEveryTenthBranch(form);
    prompts.answer(true);
    const std::size_t asked = prompts.entries().size();
    f.save = measure(proxy, [&] { form.AcSave->trigger(); });
    for (std::size_t i = asked + 1; i < prompts.entries().size(); ++i) {
        std::fprintf(stderr, "share order save said: %s\n",
                     prompts.entries()[i].text.toUtf8().constData());
    }
    // The transfer rows just stored are closed again: the next round (or run) finds the same
    // stock to share, not one reduced by this round's back orders.
    db::Query close(QStringLiteral("DMDATA"),
                    db::SqlSource("update TranBranch set CloseOrder = 'C' where OrderType = 'S' "
                                  "and OrderNo = (select Max(OrderNO) from OrderShereHd)"));
    close.execSQL();
    return f;
}

// The product lookup as a clerk searches it: a word of the name typed, Enter, the grid painted
// with its first rows.
Cost productLookup(bench::LatencyProxy& proxy) {
    TF_SearchProductUnitsTivasMaster lookup;
    lookup.show();
    lookup.SmallUnitOnly = QStringLiteral("Y");
    lookup.InputName->setText(QStringLiteral("แชมพู"));
    lookup.FullWord->setChecked(false);
    return measure(proxy, [&] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(lookup.InputName, &enter);
        QCoreApplication::sendPostedEvents();
        lookup.SearchGrid->grab();
    });
}

struct SpecialFigures {
    Cost save;
    int lines = 0;
};

SpecialFigures specialOrder(bench::LatencyProxy& proxy, ui::ScriptedModalPrompts& prompts,
                            const QStringList& barcodes) {
    SpecialFigures f;
    TFrOrderSpecial form;
    form.show();
    form.EdOrderNoExit();
    form.EdBranchCode->setText(QStringLiteral("FS001"));
    form.EdBranchCodeExit();
    db::MemTable& lines = form.QMemOrder;
    for (int i = 0; i < barcodes.size(); ++i) {
        if (i > 0) {
            lines.append();
            lines.post();
        }
        lines.edit();
        lines[QStringLiteral("Barcode")].setValue(barcodes[i]);
        form.BarcodeExit();
        lines.edit();
        lines[QStringLiteral("OrderQnty")].setValue(1);
        form.EdOrderQntyExit();
    }
    f.lines = lines.recordCount();
    db::Query last(QStringLiteral("DMDATA"),
                   db::SqlSource("select Coalesce(Max(Id), 0) LastId from TranBranch"));
    last.open();
    const qint64 before = last[QStringLiteral("LastId")].asInteger();
    last.close();
    prompts.answer(true); // "บันทึก ?"
    f.save = measure(proxy, [&] { form.AcSaveExecute(); });
    // The lines just stored go again: the next round (or run) finds the same stock and the
    // same lines of the branch, not those of every earlier round as well (closed lines would
    // still be walked past by the pick rows' sums).
    db::Query close(QStringLiteral("DMDATA"),
                    db::SqlSource("delete from TranBranch where Id > :LastId and OrderType = 'L'"));
    close.params().set(QStringLiteral("LastId"), before);
    close.execSQL();
    return f;
}

std::uint16_t portOf(const QString& server) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":(\\d+)/")).match(server);
    return m.hasMatch() ? std::uint16_t(m.captured(1).toUInt()) : 5432;
}

QString throughProxy(const QString& server, std::uint16_t port) {
    QString s = server;
    return s.replace(QRegularExpression(QStringLiteral(":\\d+/")),
                     QStringLiteral(":%1/").arg(port));
}

void print(const char* name, int rttMs, const Cost& c) {
    std::printf("%s_requests_at_%d_ms: %llu requests\n", name, rttMs,
                static_cast<unsigned long long>(c.requests));
    std::printf("%s_time_at_%d_ms: %.0f ms\n", name, rttMs, c.ms);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    bench::reportErrorsToStderr();
    if (argc < 2 || !QString::fromLocal8Bit(argv[1]).startsWith(QLatin1String("pgsql://"))) {
        std::fprintf(
            stderr,
            "usage: bench_network_saves pgsql://user@127.0.0.1:port/db [lines [rtt,...]]\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const int lineCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    std::vector<int> rtts{0, 1, 5, 20};
    if (argc > 3) {
        rtts.clear();
        for (const QString& t : QString::fromLocal8Bit(argv[3]).split(QLatin1Char(','))) {
            rtts.push_back(t.toInt());
        }
    }
    for (const int rtt : rtts) {
        bench::LatencyProxy proxy(portOf(server), std::chrono::microseconds(rtt * 500));
        ui::ScriptedModalPrompts prompts;
        ui::ScopedPrompts scope(prompts);
        SpecialFigures special;
        ShareFigures share;
        Cost lookup;
        {
            BenchModules modules(throughProxy(server, proxy.port()));
            modules.config.CheckRight(101, 1);
            share = shareOrder(proxy, prompts);
            lookup = productLookup(proxy);
        }
        {
            BenchModules modules(throughProxy(server, proxy.port()), 102);
            modules.config.CheckRight(102, 1);
            special = specialOrder(proxy, prompts, stockedSmallUnits(lineCount));
        }
        std::printf("round_trip: %d ms\n", rtt);
        std::printf("share_order_branches: %d rows\n", share.branches);
        print("barcode_fills_grid", rtt, share.fill);
        print("share_order_save", rtt, share.save);
        print("product_lookup_first_rows", rtt, lookup);
        std::printf("special_order_lines: %d lines\n", special.lines);
        print("special_order_save", rtt, special.save);
        std::fflush(stdout);
    }
    return 0;
}
