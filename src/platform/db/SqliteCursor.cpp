#include "platform/db/SqliteSession.h"

#include "platform/db/DbError.h"
#include "platform/db/SqliteBackend.h"
#include "platform/db/SqliteValues.h"
#include "platform/db/StatementHead.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <sqlite3.h>

namespace db {

using namespace sqlite;

// Steps its own statement a slice at a time. The statement is taken out of the session's
// cache while the cursor runs (a second run of the same text gets a fresh one) and put back
// when it ends.
class SqliteCursor : public StreamingCursor {
public:
    SqliteCursor(SqliteSession* session, QString statementName, QString text, sqlite3_stmt* st)
        : session_(session), statementName_(std::move(statementName)), text_(std::move(text)),
          st_(st) {
        const int count = sqlite3_column_count(st);
        for (int c = 0; c < count; ++c) {
            const DeclaredType t = declaredType(sqlite3_column_decltype(st, c));
            types_.push_back(t);
            columns_.push_back({QString::fromUtf8(sqlite3_column_name(st, c)), t.type, t.size});
        }
        session_->cursors_.add(this);
        try {
            // The first row fixes the type of expression columns, which have no declared one.
            readAhead(1);
            if (!ahead_.empty()) {
                const std::vector<QVariant>& row = ahead_.front();
                for (size_t c = 0; c < types_.size(); ++c) {
                    if (types_[c].known || row[c].isNull()) {
                        continue;
                    }
                    types_[c].known = true;
                    types_[c].type = inferType({row}, c);
                    columns_[c].type = types_[c].type;
                    if (types_[c].type == FieldType::DateTime) {
                        const QByteArray b = row[c].toString().toUtf8();
                        ahead_.front()[c] = readDateTime(b.constData(), int(b.size()));
                    }
                }
            }
        } catch (...) {
            release();
            throw;
        }
    }
    ~SqliteCursor() override { release(); }

    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool atEnd() const override { return !st_ && ahead_.empty() && !isCutOff(); }

    std::vector<std::vector<QVariant>> fetch(int maxRows) override {
        const size_t wanted = size_t(std::max(maxRows, 0));
        if (ahead_.empty() && st_) {
            // Nothing read ahead: the rows go straight into the slice.
            std::vector<std::vector<QVariant>> slice;
            readInto(slice, wanted);
            return slice;
        }
        readAhead(wanted);
        if (ahead_.empty()) {
            throwCutOff();
        }
        return takeFront(ahead_, wanted);
    }

protected:
    void readRest() override { readAhead(std::numeric_limits<size_t>::max()); }

private:
    void readAhead(size_t rows) {
        if (!st_ || ahead_.size() >= rows) {
            return;
        }
        readInto(ahead_, rows);
    }

    // Steps the statement until rows holds the given number or the end comes.
    template <typename Rows> void readInto(Rows& rows, size_t wanted) {
        session_->statementClock_.start();
        int rc = SQLITE_ROW;
        while (rows.size() < wanted && (rc = sqlite3_step(st_)) == SQLITE_ROW) {
            rows.push_back(readRow(st_, types_));
        }
        session_->statementClock_.invalidate();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            SqliteSession* session = session_; // release() lets go of it
            const int code = sqlite3_extended_errcode(session_->db_);
            const QString message = sqliteMessage(session_->db_);
            release();
            session->raise(DbError(wordSqliteError(code, message), statementName_, code,
                                   sqliteErrorKind(code)));
        }
        if (rc == SQLITE_DONE) {
            release(); // at the end: the read snapshot goes at once
        }
    }

    void release() {
        if (!st_) {
            return;
        }
        session_->cursors_.remove(this);
        auto& cache = session_->cache_;
        if (!cache.contains(text_) && cache.size() < StatementPipeline::kCacheSize) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
            cache.insert(text_, st_);
        } else {
            sqlite3_finalize(st_);
        }
        st_ = nullptr;
    }

    SqliteSession* session_;
    QString statementName_;
    QString text_;
    sqlite3_stmt* st_;
    std::vector<DeclaredType> types_;
    std::vector<ColumnInfo> columns_;
    std::deque<std::vector<QVariant>> ahead_;
};

std::unique_ptr<Cursor> SqliteSession::openCursor(const QString& statementName, const SqlText& sql,
                                                  const Params& params) {
    QList<QVariant> values;
    QString text;
    // Only a query is read a slice at a time; anything else (a client-side If among them)
    // runs through execute() and hands out its result.
    if (isQuery(pipeline_.prepare(sql)->head)) {
        text = bind(statementName, sql, params, &values);
    }
    sqlite3_stmt* st = text.isEmpty() ? nullptr : cache_.take(text);
    if (!st && !text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        const char* tail = nullptr;
        st = prepare(statementName, text, &tail, utf8, 0);
        if (st && !QByteArray(tail).trimmed().isEmpty()) {
            sqlite3_finalize(st); // several statements: run as a whole below
            st = nullptr;
        }
    }
    if (!st || sqlite3_column_count(st) == 0 || !sqlite3_stmt_readonly(st)) {
        if (st) {
            sqlite3_finalize(st);
        }
        return Session::openCursor(statementName, sql, params);
    }
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
        bindValue(st, i, i - 1 < values.size() ? values[i - 1] : QVariant());
    }
    return std::make_unique<SqliteCursor>(this, statementName, text, st);
}

} // namespace db
