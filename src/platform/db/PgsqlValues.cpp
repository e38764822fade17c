/*
 * Converts between Qt values and PostgreSQL's text form for the libpq backend. Parameters go out
 * as text, and result cells come back as text and are turned into the layer's values.
 * pgsqlDescribe maps each column's server type to a FieldType and keeps the server type alongside
 * it. pgsqlAppend then reads each cell with both through pgsqlValue. The types vector runs
 * parallel to the result's columns and is filled only while the columns are empty, so later
 * single-row results reuse the first result's description.
 */
#include "platform/db/PgsqlValues.h"

#include "platform/db/Value.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace db {

QByteArray pgsqlParamText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Doubles and floats are written in fixed notation with the fewest digits that read back
        // the same, so 3000000.0 gives "3000000" and 0.00001 gives "0.00001". NaN and the
        // infinities use the server's spelled names.
        const double d = v.toDouble();
        if (std::isnan(d)) {
            return QByteArrayLiteral("NaN");
        }
        if (std::isinf(d)) {
            return d < 0 ? QByteArrayLiteral("-Infinity") : QByteArrayLiteral("Infinity");
        }
        // "3e+06" is no integer to the server, and "1e-05" a different text than the number
        // the driver's literal of it gives.
        return QByteArray::number(d, 'f', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray:
        // Bytes go in the server's hex escape form: the bytes 0x01 0xAB give "\x01ab", since toHex
        // writes lowercase digits.
        return QByteArrayLiteral("\\x") + v.toByteArray().toHex();
    default:
        // Every other type, including integers, bools and date-times, takes QVariant's own text; a
        // bool gives "true" or "false".
        return v.toString().toUtf8();
    }
}

FieldType pgsqlFieldType(Oid type) {
    // Bool is grouped with the integers, so flags read as 0 or 1. Numeric is read as a double, so
    // digits beyond a double's precision are lost. Any type not listed, bytea included, falls to
    // Text.
    switch (type) {
    case pgsql_type::Bool:
    case pgsql_type::Int2:
    case pgsql_type::Int4:
    case pgsql_type::Int8:
    case pgsql_type::OidType:
        return FieldType::Integer;
    case pgsql_type::Float4:
    case pgsql_type::Float8:
    case pgsql_type::Numeric:
        return FieldType::Float;
    case pgsql_type::Date:
    case pgsql_type::Timestamp:
    case pgsql_type::TimestampTz:
        return FieldType::DateTime;
    default:
        return FieldType::Text;
    }
}

// A value in PostgreSQL's text form, read as the driver reads it for a materialised result.
QVariant pgsqlValue(const char* s, int n, Oid type, FieldType field) {
    switch (field) {
    case FieldType::Integer:
        if (type == pgsql_type::Bool) {
            // Booleans arrive as "t" or "f"; an empty text reads as 0.
            return QVariant::fromValue<qint64>(n > 0 && s[0] == 't' ? 1 : 0);
        }
        // fromRawData wraps the cell without copying it. A text that is not a number reads as 0,
        // because toLongLong reports failure only through its ok flag, which is not passed here.
        return QVariant::fromValue<qint64>(QByteArray::fromRawData(s, n).toLongLong());
    case FieldType::Float:
        return QByteArray::fromRawData(s, n).toDouble();
    case FieldType::DateTime: {
        static const QRegularExpression zoneSuffix(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$"));
        // "yyyy-MM-dd[ hh:mm:ss[.ffffff]][+zz[:zz]]": the session's zone is the workstation's,
        // so the wall-clock part is the local time.
        QString text = QString::fromLatin1(s, n);
        // Only texts longer than a bare "yyyy-MM-dd hh:mm:ss" (19 characters) are searched for a
        // zone, so a plain date's "-dd" is never taken for an offset. For example, "yyyy-MM-dd
        // hh:mm:ss+01" is cut at 19, leaving the wall-clock part.
        const qsizetype zone = text.size() > 19 ? text.indexOf(zoneSuffix) : -1;
        if (zone > 0) {
            text.truncate(zone);
        }
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        // Keeps three fraction digits: ".123456" becomes ".123", and a fraction of three or fewer
        // digits stays as it is.
        if (dot > 0 && text.size() > dot + 4) {
            text.truncate(dot + 4); // milliseconds, as the driver keeps them
        }
        const QDateTime dt = parseDateTime(text);
        // A text that parseDateTime rejects is returned as the string itself, so the cell's
        // content is kept.
        return dt.isValid() ? QVariant(dt) : QVariant(text);
    }
    case FieldType::Text:
        break;
    }
    return QString::fromUtf8(s, n);
}

void pgsqlDescribe(const PGresult* r, std::vector<ColumnInfo>& columns, std::vector<Oid>& types) {
    for (int c = 0; c < PQnfields(r); ++c) {
        const Oid type = PQftype(r, c);
        const FieldType field = pgsqlFieldType(type);
        const int mod = PQfmod(r, c);
        // A text type's declared length travels as its modifier, four more than it.
        const int size = field == FieldType::Text && PQfsize(r, c) == -1 && mod >= 4 ? mod - 4 : 0;
        columns.push_back({QString::fromUtf8(PQfname(r, c)), field, size});
        types.push_back(type);
    }
}

void pgsqlAppend(const PGresult* r, ResultSet& into, std::vector<Oid>& types) {
    // Only the first result of a series fills the columns and types. Later results are read
    // against that description.
    if (into.columns.empty()) {
        pgsqlDescribe(r, into.columns, types);
    }
    const int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i) {
        std::vector<QVariant> row;
        row.reserve(into.columns.size());
        for (int c = 0; c < int(into.columns.size()); ++c) {
            if (PQgetisnull(r, i, c)) {
                // SQL NULL becomes an invalid QVariant, distinct from an empty text.
                row.emplace_back();
            } else {
                row.push_back(pgsqlValue(PQgetvalue(r, i, c), PQgetlength(r, i, c),
                                         types[size_t(c)], into.columns[size_t(c)].type));
            }
        }
        into.rows.push_back(std::move(row));
    }
    // Counts every row gathered into the result so far, not just this result's rows.
    into.rowsAffected = qint64(into.rows.size());
}

} // namespace db
