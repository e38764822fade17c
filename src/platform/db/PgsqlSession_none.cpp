// The PostgreSQL session of a build without libpq (the Windows build): opening one fails at
// once, saying so; nothing else of it can be reached.
#include "platform/db/PgsqlSession.h"

#include "platform/db/DbError.h"

namespace db {

namespace {

// The server name is left out: it may hold a password.
[[noreturn]] QString noDriver() {
    throw DbError(QStringLiteral("SQL Server does not exist or access denied. (this build of "
                                 "the program has no PostgreSQL driver)"));
}

[[noreturn]] void unreachable() {
    throw DbError(QStringLiteral("This build of the program has no PostgreSQL driver."));
}

} // namespace

// The connection member is built first, so the failure comes before anything is opened.
PgsqlSession::PgsqlSession(const PgsqlAddress&, const ConnectionSettings&)
    : connection_(noDriver(), QString()), pipeline_(nullptr) {}

PgsqlSession::~PgsqlSession() = default;

ResultSet PgsqlSession::execute(const QString&, const SqlText&, const Params&) {
    unreachable();
}
std::vector<qint64> PgsqlSession::executeBatch(const QString&, const SqlText&,
                                               const std::vector<Params>&) {
    unreachable();
}
std::vector<ResultSet> PgsqlSession::queryBatch(const QString&, const SqlText&,
                                                const std::vector<Params>&) {
    unreachable();
}
void PgsqlSession::callProcedureBatch(const QString&, std::vector<Params>&) {
    unreachable();
}
void PgsqlSession::check(const QString&, const SqlText&) {
    unreachable();
}
std::unique_ptr<Cursor> PgsqlSession::openCursor(const QString&, const SqlText&, const Params&) {
    unreachable();
}
void PgsqlSession::callProcedure(const QString&, Params&) {
    unreachable();
}
void PgsqlSession::begin() {
    unreachable();
}
void PgsqlSession::commit() {
    unreachable();
}
void PgsqlSession::rollback() {
    unreachable();
}
void PgsqlSession::savepoint(const QString&) {
    unreachable();
}
void PgsqlSession::releaseSavepoint(const QString&) {
    unreachable();
}
void PgsqlSession::rollbackToSavepoint(const QString&) {
    unreachable();
}
void PgsqlSession::run(const QString&, const QString&) {
    unreachable();
}
SqlText PgsqlSession::adapt(const SqlText& sql) {
    return sql;
}

} // namespace db
