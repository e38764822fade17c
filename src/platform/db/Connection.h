#pragma once

#include "platform/db/Backend.h"
#include "platform/db/Unit.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace db {

// A named connection. Datasets, scripts and procedures name their connection; it opens
// on the first use of any of them (before-connect hook, then the backend, then the
// after-connect hook) and stays open. A session the server or the network ended is dropped
// and the next statement opens a new one the same way; the work that failed is not run again.
// Names match without regard to case.
class Connection {
public:
    explicit Connection(const QString& name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The registered connection of that name, or nullptr / DbError.
    static Connection* find(const QString& name);
    static Connection& byName(const QString& name);

    const QString& name() const { return name_; }

    // "KEY=value" lines; the backend reads DATABASE NAME, SERVER NAME and what it needs.
    QStringList& params() { return params_; }
    const QStringList& params() const { return params_; }
    QString paramValue(const QString& key) const;

    std::function<void(Connection&)> beforeConnect;
    std::function<void(Connection&)> afterConnect;

    void open();
    void close();
    bool connected() const { return session_ && !session_->lost(); }
    // The open session, connecting first when needed (again when the last one was lost).
    // Inside a unit of work whose session was lost it throws: the unit's work went with it.
    Session& session();
    BackendKind backendKind();

    // Units of work nest: the outermost is a transaction, an inner one a savepoint in it.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Called once when the work running now is settled: true when the outermost
    // transaction committed, false when this unit (or one around it) rolled back.
    void onTransactionEnd(std::function<void(bool committed)> callback);

private:
    using Callbacks = std::vector<std::function<void(bool)>>;
    struct OpenUnit {
        QString savepoint; // empty for the outermost, which is the transaction
        Callbacks callbacks;
    };
    static void settle(Callbacks callbacks, bool committed);
    bool lost() const { return session_ && session_->lost(); }
    DbError lostInUnit() const;

    QString name_;
    QStringList params_;
    std::unique_ptr<Session> session_;
    bool connecting_ = false;
    std::vector<OpenUnit> units_; // one entry per open unit, outermost first
};

} // namespace db
