/*
 * Shared pieces for the backends that run on Qt's SQL drivers: a named connection's lifetime,
 * error text, savepoint-name checking, and mapping values into and out of the driver. readQtRows
 * first describes the columns through qtFieldType. It then reads each cell through readQtValue
 * with that column's type. boundQtValue prepares values going the other way.
 */
#include "platform/db/QtSqlDriver.h"

#include "platform/db/DbError.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace db {

QtSqlConnection::QtSqlConnection(const QString& driver, const QString& backendName) {
    // The counter is atomic and shared by all instances, so connections made on different threads
    // still get distinct names. A repeated name would make addDatabase replace the connection
    // already registered under it.
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("ordertool-%1-%2").arg(backendName).arg(++counter);
    QSqlDatabase::addDatabase(driver, name_);
}

QtSqlConnection::~QtSqlConnection() {
    {
        // The handle lives only in this block, so it is gone before removeDatabase runs; Qt warns
        // when a connection is removed while a handle to it still exists.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QString qtNativeText(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    // When the server sent no text, the driver's own text is used instead; both are trimmed.
    return text.isEmpty() ? error.text().trimmed() : text;
}

void checkSavepointName(const QString& name, int maxLength) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A name like "sp_1" passes, while "1sp", "a-b" or an empty name throws, as does any name
    // longer than maxLength.
    if (name.size() > maxLength || !plain.match(name).hasMatch()) {
        throw DbError(QStringLiteral("Invalid savepoint name '%1'.").arg(name));
    }
}

ResultSet readQtRows(QSqlQuery& q) {
    ResultSet result;
    const QSqlRecord record = q.record();
    for (int c = 0; c < record.count(); ++c) {
        const QSqlField f = record.field(c);
        const FieldType type = qtFieldType(f);
        result.columns.push_back(
            {f.name(), type, type == FieldType::Text && f.length() > 0 ? f.length() : 0});
    }
    // next() starts from the query's current position, so rows already stepped past are not read
    // again.
    while (q.next()) {
        std::vector<QVariant> row;
        row.reserve(result.columns.size());
        for (int c = 0; c < int(result.columns.size()); ++c) {
            row.push_back(readQtValue(q.value(c), result.columns[c].type));
        }
        result.rows.push_back(std::move(row));
    }
    result.rowsAffected = qint64(result.rows.size());
    return result;
}

FieldType qtFieldType(const QSqlField& field) {
    // Bool is grouped with the integers, so flags read as 0 or 1 as on the PostgreSQL path. QTime,
    // QByteArray and any other type fall to Text.
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    default:
        return FieldType::Text;
    }
}

QVariant readQtValue(const QVariant& value, FieldType type) {
    if (value.isNull()) {
        // A null from the driver stays an invalid QVariant whatever the column's type.
        return {};
    }
    switch (type) {
    case FieldType::Integer:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case FieldType::Float:
        return value.toDouble();
    case FieldType::DateTime:
        if (value.typeId() == QMetaType::QDate) {
            // A bare date becomes the start of its day in local time.
            return value.toDate().startOfDay();
        }
        return value.toDateTime();
    default:
        return value;
    }
}

QVariant boundQtValue(const QVariant& value, const QString& dateTimeFormat) {
    if (value.isNull() || !value.isValid()) {
        // NULL binds as a null QVariant of type QString rather than an invalid one.
        return QVariant(QMetaType::fromType<QString>());
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        // true binds as 1 and false as 0.
        return value.toBool() ? 1 : 0;
    case QMetaType::QDateTime:
        return value.toDateTime().toString(dateTimeFormat);
    case QMetaType::QDate:
        // A date binds as its local midnight, written in the same format as date-times.
        return value.toDate().startOfDay().toString(dateTimeFormat);
    default:
        return value;
    }
}

} // namespace db
