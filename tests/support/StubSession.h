#pragma once

#include "platform/db/Backend.h"

// A session with no server behind it, for tests of what runs on top of a session: every
// transaction call does nothing and no procedure exists. A test overrides execute() (and what
// else it watches).
namespace testing_support {

class StubSession : public db::Session {
public:
    db::BackendKind kind() const override { return db::BackendKind::Sqlite; }
    QString databaseName() const override { return QStringLiteral("X"); }
    void callProcedure(const QString&, db::Params&) override {}
    void begin() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    void savepoint(const QString&) override {}
    void releaseSavepoint(const QString&) override {}
    void rollbackToSavepoint(const QString&) override {}
};

} // namespace testing_support
