// The throw-away PostgreSQL server on a system without one (the Windows tests, which run under
// wine with a build that has no PostgreSQL driver): never available, and saying why.
#include "support/TempPgServer.h"

#include "platform/db/Connection.h"
#include "platform/db/QtSqlDriver.h"

#include <stdexcept>

namespace testing_support {

namespace {

[[noreturn]] void unavailable() {
    throw std::runtime_error("no PostgreSQL server for tests on this system");
}

} // namespace

TempPgServer::TempPgServer() {
    why_ = QStringLiteral("this build has no PostgreSQL driver and this system no PostgreSQL "
                          "server for tests");
}

TempPgServer::~TempPgServer() = default;

TempPgServer& TempPgServer::shared() {
    static TempPgServer server;
    return server;
}

void TempPgServer::resetDatabases(const QStringList&) const {}

bool TempPgServer::loadDemo(QString* why) const {
    if (why) {
        *why = why_;
    }
    return false;
}

void TempPgServer::exec(const QString&, const QString&) const {
    unavailable();
}
std::vector<std::string> TempPgServer::rows(const QString&, const QString&) const {
    unavailable();
}
QVariant TempPgServer::scalar(const QString&, const QString&) const {
    unavailable();
}
std::unique_ptr<db::Connection> TempPgServer::connect(const QString&, const QString&,
                                                      const QStringList&) const {
    unavailable();
}

} // namespace testing_support
