#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DbChecks.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

// What the database layer's tests on the embedded server share.
namespace testing_support {

// The message of the DbError the call throws; empty when it throws none.
template <typename F> QString dbErrorMessageOf(F&& call) {
    try {
        call();
    } catch (const db::DbError& e) {
        return e.message().isEmpty() ? QStringLiteral("<empty message>") : e.message();
    }
    return {};
}

// A server with the company database NVKDC (the one connected to), its sibling NVK and the
// configuration database, and the connection "Main" on NVKDC.
class DbLayer : public ::testing::Test {
protected:
    void SetUp() override { main_ = server_.connect(QStringLiteral("Main"), "NVKDC"); }

    std::unique_ptr<db::Query> query(const QString& sql, const Bindings& bindings = {},
                                     const QString& connection = QStringLiteral("Main")) {
        auto q = std::make_unique<db::Query>(connection, db::SqlSource(sql));
        for (const auto& [name, value] : bindings) {
            q->paramByName(name).setValue(value);
        }
        return q;
    }
    // Opens a select; a DbError fails the test with its message.
    std::unique_ptr<db::Query> open(const QString& sql, const Bindings& bindings = {},
                                    const QString& connection = QStringLiteral("Main")) {
        auto q = query(sql, bindings, connection);
        EXPECT_NO_DB_ERROR(q->open());
        return q;
    }
    qint64 exec(const QString& sql, const Bindings& bindings = {}) {
        qint64 affected = -1;
        EXPECT_NO_DB_ERROR(affected = query(sql, bindings)->execSQL());
        return affected;
    }

    TempServer server_;
    std::unique_ptr<db::Connection> main_;
};

} // namespace testing_support
