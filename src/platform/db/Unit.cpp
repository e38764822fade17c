/*
 * Opens a transaction, or a savepoint on a session already in one, and ends it through commit or
 * rollback. A unit made on a connection hands both steps to Connection; a unit on a bare session
 * picks commit or release, rollback or rollback-to-savepoint, by whether it holds a savepoint
 * name.
 */
#include "platform/db/Unit.h"

#include "platform/db/Backend.h"
#include "platform/db/Connection.h"

#include <cstdio>
#include <exception>

namespace db {

QString nextSavepointName() {
    // The counter is shared by the whole process and never reset, so names such as unit_1 and
    // unit_2 never repeat between nested units.
    static int n = 0;
    return QStringLiteral("unit_%1").arg(++n);
}

Unit::Unit(Connection& connection) : connection_(&connection) {
    connection.begin();
    active_ = true;
}

Unit::Unit(Connection& connection, std::initializer_list<ReachedStatement> statements)
    : connection_(&connection) {
    Session& session = connection.session();
    for (const ReachedStatement& s : statements) {
        // Each statement is reached before begin(), using the source text chosen for the session's
        // kind.
        session.reach(s.statementName, SqlText(s.source.textFor(session.kind())));
    }
    connection.begin();
    active_ = true;
}

Unit::Unit(const QString& connectionName) : Unit(Connection::byName(connectionName)) {}

Unit::Unit(Session& session) : session_(&session) {
    if (session.inTransaction()) {
        savepoint_ = nextSavepointName();
        session.savepoint(savepoint_);
    } else {
        session.begin();
    }
    active_ = true;
}

Unit::~Unit() {
    if (!active_) {
        return;
    }
    // uncaught_exceptions tells a destructor running during stack unwinding apart from a unit that
    // was simply left without commit.
    std::fprintf(stderr, "unit of work rolled back (%s)\n",
                 std::uncaught_exceptions() > 0 ? "after an error" : "left without commit");
    try {
        rollback();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rollback failed: %s\n", e.what());
    }
}

void Unit::commit() {
    if (!active_) {
        return;
    }
    if (connection_) {
        connection_->commit();
    } else {
        savepoint_.isEmpty() ? session_->commit() : session_->releaseSavepoint(savepoint_);
    }
    active_ = false;
}

void Unit::rollback() {
    if (!active_) {
        return;
    }
    // active_ is cleared before the rollback, so a rollback that throws is not tried again by the
    // destructor.
    active_ = false;
    if (connection_) {
        connection_->rollback();
    } else {
        savepoint_.isEmpty() ? session_->rollback() : session_->rollbackToSavepoint(savepoint_);
    }
}

} // namespace db
