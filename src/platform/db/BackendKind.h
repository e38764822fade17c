#pragma once

#include <QString>

namespace db {

// The families of database servers the program runs on.
enum class BackendKind { Sqlite, Pgsql, Mssql };
QString backendName(BackendKind kind); // "sqlite", "pgsql", "mssql"

} // namespace db
