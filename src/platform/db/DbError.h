#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// What went wrong, the same on every engine, for code that must tell failures apart (a
// retry after a lock time-out, a message for a duplicate number) without reading texts.
enum class DbErrorKind {
    Other,
    DuplicateKey,
    NullNotAllowed,
    ReferenceConflict,
    LockTimeout,
    // The session is gone (the server ended it, the network failed): nothing more runs on it,
    // and the connection opens a new one for the next statement.
    Connection,
    Damaged,
    // The server's own files could not be read or written: a full or failing disk, a file-size
    // limit. The session stays; the work that failed was not stored.
    Storage,
};

// The one exception type of the database layer. It carries the server's message
// text unchanged and the name of the statement or procedure that failed.
class DbError : public std::runtime_error {
public:
    DbError(const QString& message, const QString& statementName = {}, int nativeCode = 0,
            DbErrorKind kind = DbErrorKind::Other);
    // For servers whose error codes are five-character SQLSTATE texts rather than numbers.
    DbError(const QString& message, const QString& statementName, const QString& sqlState,
            DbErrorKind kind = DbErrorKind::Other);

    QString message() const { return message_; }
    QString statementName() const { return statementName_; }
    int nativeCode() const { return nativeCode_; }
    // The SQLSTATE the server reported ("23505"); empty for servers without one.
    QString sqlState() const { return sqlState_; }
    DbErrorKind kind() const { return kind_; }

private:
    QString message_;
    QString statementName_;
    int nativeCode_;
    QString sqlState_;
    DbErrorKind kind_;
};

// The wording of a fault of the server's own files (kind Storage) on every engine, the error
// dialog's fragment first, the server's own text in parentheses.
QString storageFaultMessage(const QString& nativeMessage);

} // namespace db
