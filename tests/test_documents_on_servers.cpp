// Both documents end to end on the database servers beside the embedded one, each holding the
// demo company the database tool writes: filled, rounded, saved and handed to picking as on
// the embedded server. PostgreSQL runs on a throw-away server of the tests (or the one
// ORDERTOOL_TEST_PGSQL names); SQL Server on the one ORDERTOOL_TEST_MSSQL names
// (scripts/test-mssql.sh). An engine without a server is skipped, saying why.
#include "orders/ShareOrder.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSave.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DemoModules.h"
#include "support/Engines.h"
#include "support/GuiApp.h"
#include "support/Statements.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

using testing_support::Engine;
using testing_support::enginesWith;
using testing_support::engineTestName;
using testing_support::EngineTraits;

// The barcode that both tests order first.
const QString kPack12 = QStringLiteral("8850000000102");

// Each instance runs on one engine. SetUp skips an engine with no server, makes sure the GUI
// application exists, and takes the shared demo server's name. An empty name fails the test with
// the reason the helper gives.
class Documents : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SERVER(GetParam());
        testing_support::guiApp();
        QString why;
        server_ = testing_support::sharedDemoServer(GetParam(), &why);
        ASSERT_FALSE(server_.isEmpty()) << why.toStdString();
    }
    QString server_;
};

// Only engines whose traits mark them as separate servers are instantiated; the embedded one is
// tested elsewhere.
INSTANTIATE_TEST_SUITE_P(Servers, Documents,
                         ::testing::ValuesIn(enginesWith(&EngineTraits::separateServer)),
                         engineTestName);

TEST_P(Documents, AShareOrderIsSavedAndPassedOnToTransferRows) {
    auto modules = testing_support::DemoModules::onServer(server_);
    orders::ShareOrder order(modules->services());
    order.load(QString(), QString());
    // The first detail row is filled from the barcode, and its quantity is set to 13 rounded up by
    // 12, which the check below expects to total 24.
    ASSERT_TRUE(order.fillFromBarcode(kPack12));
    order.QDt.first();
    order.QDt.edit();
    order.QDt[QStringLiteral("OrderQnty")].setValue(order.roundUp(13, 12));
    order.QDt.post();
    // Saving assigns the document number in OrderNO. The saved rows are then looked up in
    // TranBranch as open share rows, with type 'S' and CloseOrder 'N'.
    ASSERT_EQ(order.save(false), orders::SaveOutcome::Saved);
    const QString number = order.QHd[QStringLiteral("OrderNO")].asString();
    EXPECT_FALSE(number.isEmpty()) << "NewDocumentNo gave no number";
    EXPECT_EQ(testing_support::scalar(
                  QStringLiteral("select sum(OrderQnty) from TranBranch where OrderNo = :p0 and "
                                 "OrderType = 'S' and CloseOrder = 'N'"),
                  {number})
                  .toDouble(),
              24);
}

TEST_P(Documents, ASpecialOrderIsSavedAndHandedToPicking) {
    auto modules = testing_support::DemoModules::onServer(server_, 1, 102);
    orders::SpecialOrder order(modules->services());
    orders::SpecialOrderSave saving(order);
    order.load(QString());
    // The branch code is given in lower case here, but checkBranch must still report it as known;
    // it is given as upper-case "B003" below.
    ASSERT_EQ(order.checkBranch(QStringLiteral("b003")), orders::BranchCheck::Known);
    // A second smallest unit of a demo product, whose barcode is longer than 15 characters:
    // the row names it whole.
    const QString long20 = QStringLiteral("88500000005080000020");
    // The extra unit row is inserted into ProductUnits both qualified by Nvk.dbo. and unqualified.
    // It copies the unit of the existing barcode 8850000000508 and is flagged as a small unit.
    for (const QString& db : {QStringLiteral("Nvk.dbo."), QString()}) {
        testing_support::exec(
            QStringLiteral("insert into %1ProductUnits (Product, Barcode, UnitName, Fraction, "
                           "SmallUnitFlag) select Product, :p0, UnitName, Fraction, 'Y' from "
                           "%1ProductUnits where Barcode = '8850000000508'")
                .arg(db),
            {long20});
    }
    // For each barcode an empty row is appended and posted first, and enterBarcode then fills it.
    // A quantity of 10 is rounded up, and the check below expects 12 on every row.
    for (const QString& barcode : {kPack12, QStringLiteral("8850000000508"), long20}) {
        order.QMemOrder.append();
        order.QMemOrder.post();
        ASSERT_EQ(order.enterBarcode(barcode, QStringLiteral("B003")),
                  orders::BarcodeEntry::Filled);
        order.QMemOrder.edit();
        order.QMemOrder[QStringLiteral("OrderQnty")].setValue(10);
        order.roundQuantityUp();
        order.QMemOrder.post();
    }
    // prepare returns an empty result when nothing blocks saving for the branch.
    ASSERT_TRUE(saving.prepare(QStringLiteral("B003")).isEmpty());
    const orders::SaveReport report =
        saving.save({QStringLiteral("B003"), QString(), QDate::currentDate().startOfDay()});
    ASSERT_EQ(report.result, orders::SaveResult::Saved);
    // The saved rows are read through the DMDATA connection by the number the save reported.
    db::Query rows(QStringLiteral("DMDATA"),
                   db::SqlSource("select BarCode, OrderQnty, CloseOrder, ResponsProdGroup, "
                                 "ProductManageNo from TranBranch where OrderNo = :N order by "
                                 "BarCode"));
    rows.params().set(QStringLiteral("N"), report.number);
    rows.open();
    ASSERT_EQ(rows.recordCount(), 3);
    QStringList barcodes;
    for (rows.first(); !rows.eof(); rows.next()) {
        barcodes << rows[QStringLiteral("BarCode")].asString();
        EXPECT_EQ(rows[QStringLiteral("OrderQnty")].asFloat(), 12) << "10 in packs of 12";
        EXPECT_EQ(rows[QStringLiteral("CloseOrder")].asString(), QStringLiteral("P"));
        EXPECT_TRUE(rows[QStringLiteral("ResponsProdGroup")].asString().endsWith("#001"));
        EXPECT_FALSE(rows[QStringLiteral("ProductManageNo")].asString().isEmpty());
    }
    // Rows come back ordered by BarCode as text, so the 20-character barcode sorts after the
    // 13-character one it begins with. It is stored whole, not cut to 15 characters.
    EXPECT_EQ(barcodes, (QStringList{kPack12, QStringLiteral("8850000000508"), long20}));
}

} // namespace
