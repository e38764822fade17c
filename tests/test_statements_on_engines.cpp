// Every statement of both documents, the data modules and the lookups, put to each engine:
// the server must accept the text it is given (the variant kept for it, or the text as
// written), with every table, column and function it names. A statement that only fails
// on one engine is found here rather than by a clerk pressing F10.
#include "data/Dm_Config.h"
#include "data/U_DM.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchBranch.h"
#include "forms/Fr_SearchOrderShereNo.h"
#include "forms/Fr_SearchOrderSpecialNo.h"
#include "orders/PickLists.h"
#include "orders/ShareOrder.h"
#include "orders/SpecialOrder.h"
#include "orders/SpecialOrderSave.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DemoModules.h"
#include "support/Engines.h"
#include "support/GuiApp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using testing_support::allEngines;
using testing_support::DemoModules;
using testing_support::Engine;
using testing_support::engineTestName;

// One statement to check: the connection it runs on, by name; the name a failure reports; and its
// source, from which the text for a given server kind is taken.
struct Statement {
    QString connection;
    QString name;
    db::SqlSource sql;
};

// Records a query under the given name, or under the query's own object name when none is given.
void add(std::vector<Statement>& list, const db::Query& q, const QString& name = {}) {
    list.push_back({q.connectionName(), name.isEmpty() ? q.objectName() : name, q.sql()});
}

void add(std::vector<Statement>& list, const db::Script& s) {
    list.push_back({s.connectionName(), s.objectName(), s.sql()});
}

// Parameterised over allEngines(), so each test body runs once per engine.
class StatementsOnEngines : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        testing_support::guiApp();
        // Engines without a separate server build their demo modules in-process; the others need a
        // reachable shared demo server or are skipped.
        if (!testing_support::traits(GetParam()).separateServer) {
            modules_ = std::make_unique<DemoModules>(1, 102);
            return;
        }
        SKIP_WITHOUT_SERVER(GetParam());
        QString why;
        const QString server = testing_support::sharedDemoServer(GetParam(), &why);
        // A fatal assertion in SetUp keeps gtest from running the test body, so the body never
        // uses an empty modules_.
        ASSERT_FALSE(server.isEmpty()) << why.toStdString();
        modules_ = DemoModules::onServer(server, 1, 102);
    }

    std::unique_ptr<DemoModules> modules_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StatementsOnEngines, ::testing::ValuesIn(allEngines()),
                         engineTestName);

TEST_P(StatementsOnEngines, EveryStatementOfTheDocumentsAndDataModulesIsAccepted) {
    orders::ShareOrder share(modules_->services());
    orders::SpecialOrder special(modules_->services());
    orders::SpecialOrderSave saving(special);
    orders::PickLists pickLists;

    // The documents' statements as their database work lists them.
    std::vector<Statement> list;
    // Each document reports the statements it owns, and they are copied as they stand, connection
    // and name included.
    for (const orders::OwnedStatements& owned :
         {share.statements(), special.statements(), saving.statements(), pickLists.statements()}) {
        for (const orders::OwnedStatement& s : owned) {
            list.push_back({s.connection, s.name, s.sql});
        }
    }
    TDMConfig& config = modules_->config();
    // The configuration queries are given explicit names so a failure names the member; SQLUpdate
    // keeps its object name.
    add(list, config.QChkConfig, QStringLiteral("QChkConfig"));
    add(list, config.SQLUpdate);
    add(list, config.QUser, QStringLiteral("QUser"));
    add(list, config.QCompanyConfig, QStringLiteral("QCompanyConfig"));
    add(list, modules_->dm().QDocumentNo, QStringLiteral("QDocumentNo"));

    int pieces = 0;
    for (const Statement& s : list) {
        // An ASSERT here ends the whole test at the first statement without a connection name, so
        // later statements go unchecked.
        ASSERT_FALSE(s.connection.isEmpty()) << s.name.toStdString();
        db::Connection& connection = db::Connection::byName(s.connection);
        try {
            // The text is chosen for the connection's own backend kind, then split into the
            // separate statements a script holds, and each piece is checked on its own.
            const QString text = s.sql.textFor(connection.backendKind());
            for (const QString& piece : db::splitScript(text)) {
                connection.session().check(s.name, db::SqlText(piece));
                ++pieces;
            }
        } catch (const db::DbError& e) {
            ADD_FAILURE() << s.name.toStdString() << " on " << s.connection.toStdString() << ": "
                          << e.message().toStdString();
        }
    }
    // This compares totals, not counts per statement: 10 statements checked as 12 pieces pass, and
    // a statement that fails before its first piece lowers the total.
    EXPECT_GE(pieces, int(list.size()));
}

// The lookups build their statements from what the clerk typed and ticked: each way of
// searching runs, and a title click sorts by each column.
TEST_P(StatementsOnEngines, EveryLookupSearchRunsAndSortsByEachColumn) {
    // Clicks each column title in turn and reports a failing column by its index without stopping
    // there.
    auto sortByEveryColumn = [](TFrSearch& lookup, const char* what) {
        for (int c = 0; c < lookup.QSearch.fieldCount(); ++c) {
            try {
                lookup.DgSearchTitleBtnClick(lookup.QSearch.fields()[size_t(c)].get());
            } catch (const db::DbError& e) {
                ADD_FAILURE() << what << " sorted by column " << c << ": "
                              << e.message().toStdString();
            }
        }
    };
    // Runs one search and turns a DbError into a recorded failure, so the checks after it still
    // run.
    auto search = [](auto&& run, const char* what) {
        try {
            run();
        } catch (const db::DbError& e) {
            ADD_FAILURE() << what << ": " << e.message().toStdString();
        }
    };

    // The branch lookup runs twice, once with FS branches left out and once with them included,
    // with a fresh lookup each time.
    for (bool includeFs : {false, true}) {
        TFrSearchBranch branches;
        branches.IncludeFSBranches = includeFs;
        branches.Code->setText(QStringLiteral("b0"));
        search([&] { branches.BtSearchClick(); }, "branches");
        EXPECT_GT(branches.QSearch.recordCount(), 0) << "a lower-case code matches";
        sortByEveryColumn(branches, "branches");
    }

    // With nothing typed, the number lookups search with empty criteria.
    TFrSearchOrderShereNo shareNumbers;
    search([&] { shareNumbers.BtSearchClick(); }, "share order numbers");
    sortByEveryColumn(shareNumbers, "share order numbers");

    TFrSearchOrderSpecialNo specialNumbers;
    search([&] { specialNumbers.BtSearchClick(); }, "special order numbers");
    sortByEveryColumn(specialNumbers, "special order numbers");

    struct ProductSearch {
        const char* name;
        bool fullWord;
        const char* smallUnitOnly;
        const char* barcode;
    };
    // Covers empty and typed names, full word off and on, small-unit-only N and Y, and a barcode
    // empty or given; the last case joins every criterion with a name that matches nothing.
    const ProductSearch productSearches[] = {{"", false, "N", ""},
                                             {"", false, "Y", "885"},
                                             {"a", false, "Y", ""},
                                             {"no such product", true, "N", "885"}};
    for (const ProductSearch& p : productSearches) {
        TF_SearchProductUnitsTivasMaster products;
        products.SmallUnitOnly = QLatin1String(p.smallUnitOnly);
        products.InputName->setText(QString::fromUtf8(p.name));
        products.FullWord->setChecked(p.fullWord);
        products.EdBarcode->setText(QLatin1String(p.barcode));
        search([&] { products.BSearchClick(); }, "product units");
        // Only checks that the query opened, not that it found rows.
        EXPECT_TRUE(products.Query1.isActive()) << p.name << "/" << p.barcode;
    }
}

} // namespace
