#include "platform/db/PgsqlSession.h"
#include "platform/db/PgsqlValues.h"

#include "platform/db/DbError.h"
#include "platform/db/Parameters.h"
#include "platform/db/StatementHead.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <deque>
#include <libpq-fe.h>
#include <limits>

namespace db {

// Reads a select's rows as the server sends them: libpq's single-row mode on the Qt driver's
// connection (the driver itself reads a prepared query's whole result before it returns).
// Nothing else runs on the connection meanwhile: the session reads an open cursor's rest
// ahead before any other statement.
class PgsqlCursor : public StreamingCursor {
public:
    PgsqlCursor(PgsqlSession* session, QString statementName, PGconn* conn)
        : session_(session), statementName_(std::move(statementName)), conn_(conn) {
        session_->cursors_.add(this);
        // The first answer describes the columns: a row, the end, or the failure.
        readAhead(1);
    }
    ~PgsqlCursor() override {
        try {
            release();
        } catch (const DbError&) {
            // Closed regardless; the failure reached nobody waiting for these rows.
        }
    }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool atEnd() const override { return !conn_ && ahead_.empty() && !isCutOff(); }

    std::vector<std::vector<QVariant>> fetch(int maxRows) override {
        const size_t wanted = size_t(std::max(maxRows, 0));
        readAhead(wanted);
        if (ahead_.empty()) {
            throwCutOff();
        }
        return takeFront(ahead_, wanted);
    }

    // The session is lost: nothing more comes, and the connection is not touched again.
    void abandon() override {
        if (!conn_) {
            return;
        }
        finished();
        cutOff(DbError(QStringLiteral("Possible network error. (the connection to the server "
                                      "was lost before every row was read)"),
                       statementName_, QString(), DbErrorKind::Connection));
    }

protected:
    void readRest() override { readAhead(std::numeric_limits<size_t>::max()); }

private:
    void describe(const PGresult* r) {
        if (described_) {
            return;
        }
        described_ = true;
        pgsqlDescribe(r, columns_, types_);
    }

    void readAhead(size_t rows) {
        while (conn_ && ahead_.size() < rows) {
            PGresult* r = PQgetResult(conn_);
            if (!r) {
                finished();
                return;
            }
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_SINGLE_TUPLE) {
                describe(r);
                std::vector<QVariant> row;
                row.reserve(columns_.size());
                for (int c = 0; c < int(columns_.size()); ++c) {
                    if (PQgetisnull(r, 0, c)) {
                        row.emplace_back();
                    } else {
                        row.push_back(pgsqlValue(PQgetvalue(r, 0, c), PQgetlength(r, 0, c),
                                                 types_[c], columns_[c].type));
                    }
                }
                ahead_.push_back(std::move(row));
            } else if (status == PGRES_TUPLES_OK) {
                describe(r); // an empty result still has its columns
            } else {
                const QString state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
                const QString text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                PQclear(r);
                drain();
                finished();
                session_->failNative(statementName_, state, text);
            }
            PQclear(r);
        }
    }

    // Reads and drops whatever the server still sends for the statement.
    void drain() {
        while (PGresult* r = PQgetResult(conn_)) {
            PQclear(r);
        }
    }

    void finished() {
        session_->cursors_.remove(this);
        conn_ = nullptr;
    }

    // Closed before its end: outside a transaction the server is asked to stop; inside one
    // a cancel would fail the transaction, so the rest is read and dropped.
    void release() {
        if (!conn_) {
            return;
        }
        if (!session_->inTransaction_) {
            if (PGcancel* cancel = PQgetCancel(conn_)) {
                char error[256];
                PQcancel(cancel, error, int(sizeof error));
                PQfreeCancel(cancel);
            }
        }
        drain();
        finished();
    }

    PgsqlSession* session_;
    QString statementName_;
    PGconn* conn_; // null once the statement has ended
    bool described_ = false;
    std::vector<ColumnInfo> columns_;
    std::vector<Oid> types_;
    std::deque<std::vector<QVariant>> ahead_;
};

std::unique_ptr<Cursor> PgsqlSession::openCursor(const QString& statementName, const SqlText& sql,
                                                 const Params& params) {
    detachCursors();
    PGconn* conn = nativeHandle();
    if (conn) {
        flushPending();
    }
    const auto prepared = pipeline_.prepare(sql);
    if (!isQuery(prepared->head) || !conn) {
        return Session::openCursor(statementName, sql, params);
    }
    const QList<QVariant> values =
        StatementPipeline::values(*prepared, params, statementName, boundValue);
    const QByteArray text = positionalText(prepared->adapted, Placeholder::Numbered).toUtf8();
    // Typed as the driver's own binding types them (it writes values as literals): whole
    // numbers as integers, fractions as numeric, texts and dates left to the server.
    std::vector<Oid> types;
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    for (const QVariant& v : values) {
        Oid type = 0;
        QByteArray t;
        if (!v.isNull()) {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
                type = pgsql_type::Int8;
                t = QByteArray::number(v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                type = pgsql_type::Numeric;
                t = pgsqlParamText(v); // 0.1, not 0.10000000000000001: it compares with 0.10
                break;
            default:
                t = v.toString().toUtf8();
            }
        }
        types.push_back(type);
        texts.push_back(t);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        pointers.push_back(values[qsizetype(i)].isNull() ? nullptr : texts[i].constData());
    }
    // The driver leaves the end of its last (finished) result unread: read it first, or libpq
    // takes the connection for busy.
    while (PGresult* r = PQgetResult(conn)) {
        PQclear(r);
    }
    if (!PQsendQueryParams(conn, text.constData(), int(values.size()), types.data(),
                           pointers.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn)) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        while (PGresult* r = PQgetResult(conn)) {
            PQclear(r);
        }
        failNative(statementName, QString(), message);
    }
    return std::make_unique<PgsqlCursor>(this, statementName, conn);
}

} // namespace db
