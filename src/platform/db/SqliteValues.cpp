/*
 * Converts between SQLite storage values and QVariant for the session. declaredType maps a
 * column's declared type to a FieldType, and readRow reads one stepped row using those types.
 * inferType and readDateTimes then type, after all rows are read, the columns that had no usable
 * declaration. Date-times are stored as text: bindValue writes them in kStorageDateTimeFormat, and
 * readDateTime reads back the fixed-position date shape itself and hands any other shape to
 * parseDateTime.
 */
#include "platform/db/SqliteValues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <sqlite3.h>

namespace db::sqlite {

// Text that does not parse comes back unchanged as a QString, so no value is lost. E.g.
// "2024-03-05 14:07:09.250" gives 5 March 2024 at 14:07:09.250, and "2024-03-05" gives midnight.
QVariant readDateTime(const char* s, int n) {
    auto digits = [&](int pos, int len) {
        // Returns -1 on any non-digit or on running past n, which makes the QDate or QTime built
        // from it invalid.
        int v = 0;
        for (int i = pos; i < pos + len; ++i) {
            if (i >= n || s[i] < '0' || s[i] > '9') {
                return -1;
            }
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // Text shorter than a date, or without dashes at positions 4 and 7, goes to the general
    // parser.
    if (n < 10 || s[4] != '-' || s[7] != '-') {
        const QDateTime dt = parseDateTime(QString::fromUtf8(s, n));
        return dt.isValid() ? QVariant(dt) : QVariant(QString::fromUtf8(s, n));
    }
    const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
    QTime time(0, 0);
    // The time is read only when the text reaches the seconds, i.e. from 19 characters on.
    if (n >= 19) {
        // Milliseconds are read from exactly three digits; a bad fraction counts as 0 rather than
        // rejecting the value.
        const int ms = n >= 23 ? digits(20, 3) : 0;
        time = QTime(digits(11, 2), digits(14, 2), digits(17, 2), ms < 0 ? 0 : ms);
    }
    if (!date.isValid() || !time.isValid()) {
        return QString::fromUtf8(s, n);
    }
    return QDateTime(date, time);
}

namespace {

// Accepts a date, optionally followed by a time with seconds and a fraction of 1 to 3 digits.
bool looksLikeDateTime(const QString& s) {
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d(\\.\\d{1,3})?)?$"));
    return re.match(s).hasMatch();
}

} // namespace

// Substring tests run in order, so the first match wins: BIGINT contains INT and is Integer,
// DATETIME and TIMESTAMP are DateTime, VARCHAR(40) is Text of size 40, and DECIMAL(10,2) is Float.
// A null declaration, as for an expression, or one like BLOB leaves known false.
DeclaredType declaredType(const char* decl) {
    DeclaredType t;
    if (!decl) {
        return t;
    }
    const QString d = QString::fromLatin1(decl).toUpper();
    t.known = true;
    if (d.contains(QLatin1String("INT"))) {
        t.type = FieldType::Integer;
    } else if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME"))) {
        t.type = FieldType::DateTime;
    } else if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT")) ||
               d.contains(QLatin1String("CLOB"))) {
        t.type = FieldType::Text;
        static const QRegularExpression sizeRe(QStringLiteral("\\((\\d+)\\)"));
        const auto m = sizeRe.match(d);
        t.size = m.hasMatch() ? m.captured(1).toInt() : 0;
    } else if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) ||
               d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("DEC")) ||
               d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("MONEY"))) {
        t.type = FieldType::Float;
    } else {
        t.known = false;
    }
    return t;
}

// Nulls are skipped. Any text makes the column Text unless every text value looks like a date-time
// and no number appears, so '2024-03-05' plus a null gives DateTime, while one integer among dates
// gives Text. Numbers alone give Float if any is real, else Integer; an empty or all-null column
// gives Text.
FieldType inferType(const std::vector<std::vector<QVariant>>& rows, size_t col) {
    bool anyReal = false, anyInt = false, anyText = false, allDates = true;
    for (const auto& row : rows) {
        const QVariant& v = row[col];
        if (v.isNull()) {
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::LongLong:
            anyInt = true;
            break;
        case QMetaType::Double:
            anyReal = true;
            break;
        default:
            anyText = true;
            allDates = allDates && looksLikeDateTime(v.toString());
        }
    }
    if (anyText) {
        return (allDates && !anyInt && !anyReal) ? FieldType::DateTime : FieldType::Text;
    }
    if (anyReal) {
        return FieldType::Float;
    }
    return anyInt ? FieldType::Integer : FieldType::Text;
}

std::vector<QVariant> readRow(sqlite3_stmt* st, const std::vector<DeclaredType>& types) {
    const int columns = int(types.size());
    std::vector<QVariant> row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            // An integer stored in a column declared as a float type comes back as double, so
            // whole amounts in a REAL or MONEY column keep the column's type.
            if (types[c].known && types[c].type == FieldType::Float) {
                row.emplace_back(double(sqlite3_column_int64(st, c)));
            } else {
                row.emplace_back(QVariant::fromValue<qint64>(sqlite3_column_int64(st, c)));
            }
            break;
        case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(st, c));
            break;
        case SQLITE_NULL:
            row.emplace_back();
            break;
        // Text and blob values alike are read as UTF-8 text.
        default: {
            // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count
            // matches the converted text.
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            const int n = sqlite3_column_bytes(st, c);
            if (types[c].known && types[c].type == FieldType::DateTime) {
                row.push_back(readDateTime(s, n));
            } else {
                row.emplace_back(QString::fromUtf8(s, n));
            }
        }
        }
    }
    return row;
}

void bindValue(sqlite3_stmt* st, int index, const QVariant& v) {
    // Null and invalid variants both bind SQL NULL.
    if (v.isNull() || !v.isValid()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (v.typeId()) {
    // Booleans and each integer type listed bind as 64-bit integers.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        sqlite3_bind_int64(st, index, v.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, v.toDouble());
        return;
    // Date-times are stored as text in kStorageDateTimeFormat, and a QDate is stored as its local
    // midnight; SQLITE_TRANSIENT makes SQLite copy the temporary bytes.
    case QMetaType::QDateTime: {
        const QByteArray t =
            v.toDateTime().toString(QLatin1String(kStorageDateTimeFormat)).toUtf8();
        sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QDate: {
        const QByteArray t =
            v.toDate().startOfDay().toString(QLatin1String(kStorageDateTimeFormat)).toUtf8();
        sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    // Any other type, QString included, binds as its string form.
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// Converts in place each non-null value of a column that inferType found to be DateTime; nulls
// stay null.
void readDateTimes(std::vector<std::vector<QVariant>>& rows, size_t col) {
    for (auto& row : rows) {
        if (!row[col].isNull()) {
            const QByteArray b = row[col].toString().toUtf8();
            row[col] = readDateTime(b.constData(), int(b.size()));
        }
    }
}

} // namespace db::sqlite
