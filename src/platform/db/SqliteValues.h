#pragma once

#include "platform/db/Value.h"

#include <QVariant>
#include <vector>

struct sqlite3_stmt;

// How values travel between the embedded server's storage classes and the program's types:
// a column's type from its declaration or, for an expression, from the values it returned;
// date-times stored as text; values bound by their type.
namespace db::sqlite {

struct DeclaredType {
    bool known = false;
    FieldType type = FieldType::Text;
    int size = 0;
};

DeclaredType declaredType(const char* decl);
// Reads a stored date-time text "yyyy-MM-dd[ hh:mm:ss[.zzz]]"; other texts stay texts.
QVariant readDateTime(const char* s, int n);
// The type of an expression column, from the values it returned.
FieldType inferType(const std::vector<std::vector<QVariant>>& rows, size_t col);
// An expression column found to hold date-times: its texts read as such, in place.
void readDateTimes(std::vector<std::vector<QVariant>>& rows, size_t col);
std::vector<QVariant> readRow(sqlite3_stmt* st, const std::vector<DeclaredType>& types);
void bindValue(sqlite3_stmt* st, int index, const QVariant& v);

} // namespace db::sqlite
