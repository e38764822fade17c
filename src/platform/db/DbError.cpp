/*
 * Builds DbError values. Both constructors pass the message to std::runtime_error, so what()
 * returns it, and keep it along with the statement name and the kind. The SQLSTATE constructor
 * sets the numeric code to 0.
 */
#include "platform/db/DbError.h"

namespace db {

DbError::DbError(const QString& message, const QString& statementName, int nativeCode,
                 DbErrorKind kind)
    : std::runtime_error(message.toStdString()), message_(message), statementName_(statementName),
      nativeCode_(nativeCode), kind_(kind) {}

DbError::DbError(const QString& message, const QString& statementName, const QString& sqlState,
                 DbErrorKind kind)
    : std::runtime_error(message.toStdString()), message_(message), statementName_(statementName),
      nativeCode_(0), sqlState_(sqlState), kind_(kind) {}

// A fixed sentence comes first, with the server's text unchanged in parentheses after it.
QString storageFaultMessage(const QString& nativeMessage) {
    return QStringLiteral("The server's database files cannot be read or written (disk full or "
                          "failing). (%1)")
        .arg(nativeMessage);
}

} // namespace db
