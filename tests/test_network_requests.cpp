// The turns of the conversation with the server a save costs, counted through a relay on
// PostgreSQL: a fixed number, whatever the number of lines. A count, not a time.
#include "LatencyProxy.h"
#include "orders/ShareOrder.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSave.h"
#include "support/DemoModules.h"
#include "support/Engines.h"
#include "support/GuiApp.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using testing_support::Engine;

const QString kPack12 = QStringLiteral("8850000000102");

// Generous: the saves send about 15 and 12 today; a save row by row sends one per line.
constexpr std::uint64_t kShareSaveBound = 20;
constexpr std::uint64_t kSpecialSaveBound = 30;

class NetworkRequests : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SERVER(Engine::Pgsql);
        testing_support::guiApp();
        QString why;
        const QString server = testing_support::sharedDemoServer(Engine::Pgsql, &why);
        ASSERT_FALSE(server.isEmpty()) << why.toStdString();
        const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral(":(\\d+)/")).match(server);
        ASSERT_TRUE(port.hasMatch()) << server.toStdString();
        proxy_ = std::make_unique<bench::LatencyProxy>(std::uint16_t(port.captured(1).toUInt()),
                                                       std::chrono::microseconds(0));
        proxied_ = QString(server).replace(QRegularExpression(QStringLiteral(":\\d+/")),
                                           QStringLiteral(":%1/").arg(proxy_->port()));
    }

    // The requests of saving a share order with a quantity for the first `branches` branches.
    std::uint64_t shareSave(int branches, int* shown) {
        auto modules = testing_support::DemoModules::onServer(proxied_);
        orders::ShareOrder order(modules->services());
        order.load(QString(), QString());
        EXPECT_TRUE(order.fillFromBarcode(kPack12));
        *shown = order.QDt.recordCount();
        int i = 0;
        for (order.QDt.first(); !order.QDt.eof() && i < branches; order.QDt.next(), ++i) {
            order.QDt.edit();
            order.QDt[QStringLiteral("OrderQnty")].setValue(12);
            order.QDt.post();
        }
        proxy_->resetCounts();
        EXPECT_EQ(order.save(false), orders::SaveOutcome::Saved);
        return proxy_->requests();
    }

    // The requests of saving a special order of the given lines for branch B003.
    std::uint64_t specialSave(const QStringList& barcodes) {
        auto modules = testing_support::DemoModules::onServer(proxied_, 1, 102);
        orders::SpecialOrder order(modules->services());
        orders::SpecialOrderSave saving(order);
        order.load(QString());
        EXPECT_EQ(order.checkBranch(QStringLiteral("B003")), orders::BranchCheck::Known);
        for (const QString& barcode : barcodes) {
            order.QMemOrder.append();
            order.QMemOrder.post();
            EXPECT_EQ(order.enterBarcode(barcode, QStringLiteral("B003")),
                      orders::BarcodeEntry::Filled)
                << barcode.toStdString();
            order.QMemOrder.edit();
            order.QMemOrder[QStringLiteral("OrderQnty")].setValue(1);
            order.QMemOrder.post();
        }
        EXPECT_TRUE(saving.prepare(QStringLiteral("B003")).isEmpty());
        proxy_->resetCounts();
        const orders::SaveReport report =
            saving.save({QStringLiteral("B003"), QString(), QDate::currentDate().startOfDay()});
        EXPECT_EQ(report.result, orders::SaveResult::Saved);
        return proxy_->requests();
    }

    std::unique_ptr<bench::LatencyProxy> proxy_;
    QString proxied_;
};

TEST_F(NetworkRequests, AShareOrderSavesInAFixedNumberOfRequestsWhateverItsBranches) {
    int shown = 0;
    const std::uint64_t one = shareSave(1, &shown);
    ASSERT_GT(shown, 3) << "the demo company has too few branches to tell";
    const std::uint64_t all = shareSave(shown, &shown);
    EXPECT_LE(all, kShareSaveBound);
    EXPECT_EQ(all, one) << "one branch: " << one << " requests, " << shown << ": " << all;
}

TEST_F(NetworkRequests, ASpecialOrderSavesInAFixedNumberOfRequestsWhateverItsLines) {
    // Products of different pick zones: several picking numbers are drawn.
    const QStringList lines{kPack12, QStringLiteral("8850000000508"),
                            QStringLiteral("8850000000201"), QStringLiteral("8850000000300")};
    const std::uint64_t one = specialSave(lines.mid(0, 1));
    const std::uint64_t all = specialSave(lines);
    EXPECT_LE(all, kSpecialSaveBound);
    EXPECT_EQ(all, one) << "one line: " << one << " requests, " << lines.size() << ": " << all;
}

} // namespace
