// The PostgreSQL writer of a build without libpq (the Windows build): it refuses at once.
#include "pgsql_writer.h"

#include "platform/db/QtSqlDriver.h"

#include <stdexcept>

namespace dbtool {

// Gives the nested type a definition in this build, though no code here ever creates one.
class PgsqlServerWriter::Table {};

namespace {

// Marked noreturn so that the non-void members below need no return statement after calling it.
[[noreturn]] void noDriver() {
    throw std::runtime_error("this build of ordertool-db has no PostgreSQL driver");
}

} // namespace

// The schema is stored and then the constructor throws, so no object of this class ever finishes
// construction in this build.
PgsqlServerWriter::PgsqlServerWriter(const QString&, const std::vector<DatabaseSchema>& schema)
    : schema_(schema) {
    noDriver();
}

PgsqlServerWriter::~PgsqlServerWriter() = default;

std::vector<std::string> PgsqlServerWriter::existingDatabases() {
    noDriver();
}
void PgsqlServerWriter::create() {
    noDriver();
}
TableSink& PgsqlServerWriter::table(std::string_view, std::string_view,
                                    std::initializer_list<std::string_view>) {
    noDriver();
}
void PgsqlServerWriter::finish() {
    noDriver();
}
std::vector<TableCount> PgsqlServerWriter::counts() const {
    return counts_;
}

} // namespace dbtool
