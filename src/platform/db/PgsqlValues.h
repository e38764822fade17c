#pragma once

#include "platform/db/Backend.h"

#include <QVariant>
#include <libpq-fe.h>
#include <vector>

namespace db {

// Type numbers of the built-in types (pg_type.oid), fixed across servers.
namespace pgsql_type {
enum : Oid {
    Bool = 16,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    OidType = 26,
    Float4 = 700,
    Float8 = 701,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700,
};
} // namespace pgsql_type

// A parameter's value as text for the server to read with the type the statement gives the
// parameter, reading as the driver's literal of it reads: numbers plain, never with an exponent
// (fractions in the shortest form that reads back the same), texts as they are, bytes in the
// server's hex form.
QByteArray pgsqlParamText(const QVariant& v);
// The field type a column of the server's type is read as.
FieldType pgsqlFieldType(Oid type);
// A value in PostgreSQL's text form, read as the driver reads it for a materialised result.
QVariant pgsqlValue(const char* s, int n, Oid type, FieldType field);
// The columns of a result and their server types, in order.
void pgsqlDescribe(const PGresult* r, std::vector<ColumnInfo>& columns, std::vector<Oid>& types);
// Adds a result's rows, in the driver's values, to those read so far (a result in single-row
// mode comes a row at a time); the first describes the columns.
void pgsqlAppend(const PGresult* r, ResultSet& into, std::vector<Oid>& types);

} // namespace db
