#pragma once

#include "platform/db/SqlText.h"

#include <QString>
#include <initializer_list>

namespace db {

class Connection;
class Session;

// A fresh savepoint name for a nested unit of work. Units opened on a connection and on a bare
// session nest inside each other, so both draw their names from this one counter.
QString nextSavepointName();

// A statement a unit of work will run, and the name its failures carry.
struct ReachedStatement {
    QString statementName;
    SqlSource source;
};

// One unit of work: begins a transaction, or a savepoint when one is open; commit()
// commits or releases it. Unless committed, the destructor rolls it back and logs why,
// so every save of the system is all or nothing.
class Unit {
public:
    explicit Unit(Connection& connection);
    // Makes ready first what the statements will need inside the unit, which some servers
    // cannot do once it has begun (the embedded server attaches the sibling databases they
    // name).
    Unit(Connection& connection, std::initializer_list<ReachedStatement> statements);
    explicit Unit(const QString& connectionName);
    // On a bare session (procedures run inside the server layer, below any connection).
    explicit Unit(Session& session);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    void commit();
    void rollback();
    bool active() const { return active_; }

private:
    Connection* connection_ = nullptr;
    Session* session_ = nullptr;
    QString savepoint_; // on a bare session inside a transaction
    bool active_ = false;
};

} // namespace db
