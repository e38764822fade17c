#include "platform/db/Connection.h"

#include "platform/db/DbError.h"

#include <QHash>
#include <QScopeGuard>
#include <algorithm>

namespace db {

namespace {

QHash<QString, Connection*>& registry() {
    static QHash<QString, Connection*> connections;
    return connections;
}

} // namespace

Connection::Connection(const QString& name) : name_(name) {
    registry().insert(name.toUpper(), this);
}

Connection::~Connection() {
    if (registry().value(name_.toUpper()) == this) {
        registry().remove(name_.toUpper());
    }
}

Connection* Connection::find(const QString& name) {
    return registry().value(name.toUpper());
}

Connection& Connection::byName(const QString& name) {
    if (Connection* c = find(name)) {
        return *c;
    }
    throw DbError(QStringLiteral("Unknown database: %1").arg(name), name);
}

QString Connection::paramValue(const QString& key) const {
    return ConnectionSettings::fromParams(params_).value(key);
}

void Connection::open() {
    if (session_ || connecting_) {
        return;
    }
    connecting_ = true;
    auto reset = qScopeGuard([this] { connecting_ = false; });
    if (beforeConnect) {
        beforeConnect(*this);
    }
    const ConnectionSettings settings = ConnectionSettings::fromParams(params_);
    session_ = Backend::forServer(settings.serverName).open(settings);
    if (afterConnect) {
        try {
            afterConnect(*this);
        } catch (...) {
            // A failed after-connect step leaves the connection closed, as a failed login.
            session_.reset();
            throw;
        }
    }
}

void Connection::close() {
    if (session_ && !lost() && !units_.empty()) {
        try {
            session_->rollback();
        } catch (...) {
        }
    }
    auto units = std::move(units_);
    units_.clear();
    std::reverse(units.begin(), units.end());
    for (OpenUnit& unit : units) {
        settle(std::move(unit.callbacks), false);
    }
    session_.reset();
}

Session& Connection::session() {
    if (lost()) {
        // A new session would run the rest of the unit outside its transaction.
        if (!units_.empty()) {
            throw lostInUnit();
        }
        session_.reset();
    }
    if (!session_) {
        if (connecting_) {
            throw DbError(QStringLiteral("Connection %1 is not open").arg(name_), name_);
        }
        open();
    }
    if (!session_) {
        throw DbError(QStringLiteral("Connection %1 is not open").arg(name_), name_);
    }
    return *session_;
}

BackendKind Connection::backendKind() {
    return session().kind();
}

DbError Connection::lostInUnit() const {
    return DbError(QStringLiteral("Possible network error. (the connection to the server was "
                                  "lost inside a unit of work; its work was not stored)"),
                   name_, 0, DbErrorKind::Connection);
}

void Connection::begin() {
    Session& s = session();
    if (units_.empty()) {
        if (s.inTransaction()) {
            throw DbError(QStringLiteral("A transaction is already active on this connection."),
                          name_);
        }
        s.begin();
        units_.push_back({});
        return;
    }
    const QString name = nextSavepointName();
    s.savepoint(name);
    units_.push_back({name, {}});
}

void Connection::commit() {
    if (units_.empty() || !session_) {
        throw DbError(QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN "
                                     "TRANSACTION."),
                      name_);
    }
    if (lost()) {
        throw lostInUnit(); // the server rolled it back when the session ended
    }
    if (units_.size() == 1) {
        session_->commit();
        Callbacks callbacks = std::move(units_.back().callbacks);
        units_.pop_back();
        settle(std::move(callbacks), true);
        return;
    }
    session_->releaseSavepoint(units_.back().savepoint);
    Callbacks callbacks = std::move(units_.back().callbacks);
    units_.pop_back();
    // Whether released work stays depends on the units around it.
    for (auto& cb : callbacks) {
        units_.back().callbacks.push_back(std::move(cb));
    }
}

void Connection::rollback() {
    if (units_.empty()) {
        if (session_ && !lost() && session_->inTransaction()) {
            session_->rollback();
        }
        return;
    }
    Callbacks callbacks = std::move(units_.back().callbacks);
    const QString savepoint = units_.back().savepoint;
    units_.pop_back();
    try {
        // A lost session has nothing left to roll back: the server did so when it ended.
        if (session_ && !lost()) {
            savepoint.isEmpty() ? session_->rollback() : session_->rollbackToSavepoint(savepoint);
        }
    } catch (...) {
        // Whatever the rollback met, the work counts as undone: what it sent is pending again.
        settle(std::move(callbacks), false);
        throw;
    }
    settle(std::move(callbacks), false);
}

bool Connection::inTransaction() const {
    return !units_.empty() || (session_ && !lost() && session_->inTransaction());
}

void Connection::onTransactionEnd(std::function<void(bool)> callback) {
    if (units_.empty()) {
        callback(true); // nothing open: what ran is already stored
        return;
    }
    units_.back().callbacks.push_back(std::move(callback));
}

void Connection::settle(Callbacks callbacks, bool committed) {
    if (!committed) {
        // Undo runs newest first: each step puts back the state the one before it left.
        std::reverse(callbacks.begin(), callbacks.end());
    }
    for (auto& cb : callbacks) {
        cb(committed);
    }
}

} // namespace db
