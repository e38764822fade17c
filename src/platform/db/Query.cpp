/*
 * Runs a Query's statement on its named connection and turns the results into dataset rows, read
 * either all at open or through a cursor in slices. Every open passes the columns through
 * defineFields, which applies declared types and records the columns whose values toRow must
 * convert. With cached updates, edits stay in rows_ and deleted_ until applyUpdates sends them in
 * seq order, as runs of one kind inside one Unit. After the commit they read as loaded; inside a
 * caller's transaction, a rollback callback restores them as pending. Changing the statement
 * closes the dataset and reshapes the parameters to its names.
 */
#include "platform/db/Query.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

namespace db {

Query::Query(QObject* parent) : Dataset(parent) {}

Query::Query(const QString& connectionName, const SqlSource& sql, QObject* parent)
    : Dataset(parent), connectionName_(connectionName) {
    setSql(sql);
}

Connection& Query::connection() const {
    // The connection is looked up by name on each call, so a changed connectionName_ takes effect
    // at once.
    return Connection::byName(connectionName_);
}

void Query::setSql(const SqlSource& sql) {
    source_ = sql;
    sourceChanged();
}

void Query::clearSql() {
    setSql(SqlSource());
}

void Query::addSqlLine(const QString& line) {
    QStringList lines = sqlLines();
    lines << line;
    setSqlLines(lines);
}

QStringList Query::sqlLines() const {
    // An empty text has no lines rather than one empty line, so the first addSqlLine yields just
    // that line.
    if (source_.text().isEmpty()) {
        return {};
    }
    return source_.text().split(QLatin1Char('\n'));
}

void Query::setSqlLines(const QStringList& lines) {
    // A SqlSource built from the joined text carries only that text, without the backend variants.
    setSql(SqlSource(lines.join(QLatin1Char('\n'))));
}

void Query::sourceChanged() {
    // An open result belongs to the old statement, so it is closed before the parameters follow
    // the new text's names.
    close();
    params_.reshape(SqlText(source_.text()).parameterNames());
}

ResultSet Query::run() {
    Session& session = connection().session();
    // The text is chosen for the session's backend kind, so a variant written for that backend
    // runs in place of the base text.
    const SqlText text(source_.textFor(session.kind()));
    return session.execute(objectNameOr(), text, params_);
}

void Query::defineFields(const std::vector<ColumnInfo>& columns, std::vector<FieldDef>& defs) {
    // converted_ is rebuilt on each open. The indexes it stores are positions in defs, and they
    // match row positions only when defs starts empty.
    converted_.clear();
    for (const ColumnInfo& c : columns) {
        FieldDef def{c.name, c.type, c.size};
        for (const FieldDef& d : declared_) {
            // Names match case-insensitively, and a later matching declaration overrides an
            // earlier one. A declared size of 0 keeps the server's size.
            if (d.name.compare(c.name, Qt::CaseInsensitive) == 0) {
                if (d.type != c.type) {
                    converted_.push_back(int(defs.size()));
                }
                def.type = d.type;
                def.size = d.size ? d.size : c.size;
            }
        }
        defs.push_back(def);
    }
}

Dataset::Row Query::toRow(std::vector<QVariant> values, const std::vector<FieldDef>& defs) const {
    Row row;
    row.values = std::move(values);
    // Only the columns in converted_ pass through convertTo; the others keep the values as read.
    for (int i : converted_) {
        row.values[i] = convertTo(row.values[i], defs[i].type);
    }
    return row;
}

void Query::doOpen(std::vector<FieldDef>& defs, std::vector<Row>& rows) {
    cursor_.reset();
    // A cursor is used only with fetch-on-demand, without cached updates, and when no openWith
    // result is waiting; otherwise every row is read now.
    if (fetchOnDemand_ && !cachedUpdates_ && !given_) {
        Session& session = connection().session();
        const SqlText text(source_.textFor(session.kind()));
        cursor_ = session.openCursor(objectNameOr(), text, params_);
        defineFields(cursor_->columns(), defs);
        // Only the first row is waited for here: on a sparse result the next one may be a
        // long scan away, and the list shows what it has meanwhile.
        for (auto& values : cursor_->fetch(1)) {
            rows.push_back(toRow(std::move(values), defs));
        }
        rowsAffected_ = qint64(rows.size());
        // A result that ended within its first row drops the cursor at once, so moreRows() reports
        // false.
        if (cursor_->atEnd()) {
            cursor_.reset();
        }
        return;
    }
    // A result handed over by openWith is used once and cleared; otherwise the statement runs now.
    ResultSet r = given_ ? std::move(*given_) : run();
    given_.reset();
    rowsAffected_ = r.rowsAffected;
    defineFields(r.columns, defs);
    rows.reserve(r.rows.size());
    for (auto& values : r.rows) {
        rows.push_back(toRow(std::move(values), defs));
    }
}

std::vector<Dataset::Row> Query::fetchRows(int maxRows) {
    std::vector<Row> rows;
    // Without a cursor, either every row was read at open or the list has already ended.
    if (!cursor_) {
        return rows;
    }
    std::vector<std::vector<QVariant>> slice;
    try {
        slice = cursor_->fetch(maxRows);
    } catch (...) {
        cursor_.reset(); // a failed read ends the list where it stands
        throw;
    }
    rows.reserve(slice.size());
    for (auto& values : slice) {
        rows.push_back(toRow(std::move(values), defs_));
    }
    // rowsAffected_ grows with each slice, so it counts the rows read so far.
    rowsAffected_ += qint64(rows.size());
    if (cursor_->atEnd()) {
        cursor_.reset();
    }
    return rows;
}

qint64 Query::execSQL() {
    close();
    // Any open rows are closed first; only the count is kept from the result.
    rowsAffected_ = run().rowsAffected;
    return rowsAffected_;
}

std::vector<qint64> Query::execBatch(const std::vector<Params>& rows) {
    close();
    Session& session = connection().session();
    const SqlText text(source_.textFor(session.kind()));
    std::vector<qint64> affected = session.executeBatch(objectNameOr(), text, rows);
    // The total is the sum over all sets: sets affecting 2, 0 and 1 rows give 3.
    rowsAffected_ = 0;
    for (qint64 n : affected) {
        rowsAffected_ += n;
    }
    return affected;
}

std::vector<ResultSet> Query::queryBatch(const std::vector<Params>& rows) {
    close();
    Session& session = connection().session();
    const SqlText text(source_.textFor(session.kind()));
    // The dataset stays closed; the results are returned, not shown.
    return session.queryBatch(objectNameOr(), text, rows);
}

void Query::openWith(ResultSet result) {
    close();
    given_ = std::move(result);
    auto forget = qScopeGuard([this] { given_.reset(); }); // also when the open fails
    open();
}

void Query::sendRows(Session& session, const SqlSource& statement,
                     const std::vector<const Row*>& rows, const QString& kind) {
    // This name, for example "Orders (update)", labels both the errors and the batch sent to the
    // session.
    const QString name = QStringLiteral("%1 (%2)").arg(objectNameOr(), kind);
    if (statement.text().trimmed().isEmpty()) {
        throw DbError(QStringLiteral("%1: no %2 statement").arg(objectNameOr(), kind), name);
    }
    const SqlText text(statement.textFor(session.kind()));
    struct Source {
        QString name;
        FieldType type;
        bool old;
        int index;
    };
    std::vector<Source> sources;
    for (const QString& p : text.parameterNames()) {
        // A parameter named OLD_Price takes the Price field's old value. The prefix is matched
        // case-insensitively and its four characters are cut off before the field lookup.
        const bool isOld = p.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
        const Field* f = findField(isOld ? p.mid(4) : p);
        if (!f) {
            // Every parameter must name a field, and a missing one fails before anything is sent.
            throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectNameOr(), p), name);
        }
        sources.push_back({p, f->type(), isOld, f->index()});
    }
    std::vector<Params> binds;
    binds.reserve(rows.size());
    for (const Row* row : rows) {
        Params bind;
        for (const Source& s : sources) {
            // Each row gets its own Params holding one value per parameter, in the statement's
            // parameter order.
            bind.add(s.name, s.type).value =
                s.old ? row->old[size_t(s.index)] : row->values[size_t(s.index)];
        }
        binds.push_back(std::move(bind));
    }
    const std::vector<qint64> affected = session.executeBatch(name, text, binds);
    // update_ is used here without a check, so callers must have made sure it is set, as
    // applyUpdates does.
    if (!update_->requireOneRow) {
        return;
    }
    for (size_t i = 0; i < affected.size(); ++i) {
        // Any count other than one throws, for example 0 for a row already deleted elsewhere. The
        // message numbers the row within this batch, starting from 1.
        if (affected[i] != 1) {
            throw DbError(QStringLiteral("Update failed: %1 rows affected by the %2 of %3; the row "
                                         "was changed or removed by another user. (row %4 of %5)")
                              .arg(affected[i])
                              .arg(kind, objectNameOr())
                              .arg(i + 1)
                              .arg(affected.size()),
                          name);
        }
    }
}

void Query::applyUpdates() {
    checkActive();
    if (state() == DatasetState::Edit || state() == DatasetState::Insert) {
        // A row still being edited or inserted is posted first, so it counts as pending.
        post();
    }
    if (!cachedUpdates_) {
        // Without cached updates, posting the current row is all that applying does.
        return;
    }
    struct Pending {
        const Row* row;
        bool deleted;
    };
    std::vector<Pending> pending;
    for (const Row& r : rows_) {
        if (r.status != RowStatus::Unmodified) {
            pending.push_back({&r, false});
        }
    }
    // Deleted rows are held in deleted_ rather than rows_, so they are gathered separately and
    // then sorted together with the rest by seq.
    for (const Row& r : deleted_) {
        pending.push_back({&r, true});
    }
    if (pending.empty()) {
        return;
    }
    if (!update_) {
        // The update object is required only when something is pending.
        throw DbError(QStringLiteral("%1: no update object").arg(objectNameOr()), objectNameOr());
    }
    std::sort(pending.begin(), pending.end(),
              [](const Pending& a, const Pending& b) { return a.row->seq < b.row->seq; });

    Connection& c = connection();
    Session& session = c.session();
    // commit() is reached only after every batch has gone out; an exception from sendRows skips
    // it.
    Unit unit(c);
    // Consecutive rows of one kind go out as one batch; the order of the rows stays.
    enum class Kind { Insert, Update, Delete };
    const auto kindOf = [](const Pending& p) {
        return p.deleted                              ? Kind::Delete
               : p.row->status == RowStatus::Inserted ? Kind::Insert
                                                      : Kind::Update;
    };
    for (size_t i = 0; i < pending.size();) {
        const Kind kind = kindOf(pending[i]);
        std::vector<const Row*> run;
        // The pending kinds insert, insert, update, insert go out as three batches: two inserts,
        // one update, then one insert.
        for (; i < pending.size() && kindOf(pending[i]) == kind; ++i) {
            run.push_back(pending[i].row);
        }
        switch (kind) {
        case Kind::Delete:
            sendRows(session, update_->deleteSql, run, QStringLiteral("delete"));
            break;
        case Kind::Insert:
            sendRows(session, update_->insertSql, run, QStringLiteral("insert"));
            break;
        case Kind::Update:
            sendRows(session, update_->modifySql, run, QStringLiteral("update"));
            break;
        }
    }
    unit.commit();

    // Sent: the rows now read as loaded. Inside a caller's transaction, remember what was
    // pending so a rollback can put it back.
    std::vector<Row> sentRows;
    // Statuses are reset only after the commit, so a failed apply leaves every change pending.
    for (Row& r : rows_) {
        if (r.status != RowStatus::Unmodified) {
            sentRows.push_back(r);
            r.status = RowStatus::Unmodified;
            // old takes the values just sent, so a later update's OLD_ parameters match what the
            // server now holds.
            r.old = r.values;
        }
    }
    std::vector<Row> sentDeletes = std::move(deleted_);
    // A moved-from vector is valid but unspecified, hence the explicit clear.
    deleted_.clear();
    // A rollback handler is registered only while the connection is still in a transaction after
    // the unit's commit.
    if (c.inTransaction()) {
        QPointer<Query> self(this);
        // The handler does nothing if the query was destroyed or generation_ changed after this
        // apply.
        const int generation = generation_;
        c.onTransactionEnd([self, generation, sentRows, sentDeletes](bool committed) {
            if (committed || !self || self->generation_ != generation) {
                return;
            }
            for (const Row& sent : sentRows) {
                for (Row& r : self->rows_) {
                    // Rows are matched by seq and get back the status and old values they had
                    // before sending. Their values are left alone, so later edits stay.
                    if (r.seq == sent.seq) {
                        r.status = sent.status;
                        r.old = sent.old;
                    }
                }
                // Deleted since it was sent: the delete is keyed by what the server holds
                // again, and a row whose insert is undone has nothing left to delete.
                auto& deleted = self->deleted_;
                for (auto it = deleted.begin(); it != deleted.end();) {
                    if (it->seq != sent.seq) {
                        ++it;
                    } else if (sent.status == RowStatus::Inserted) {
                        it = deleted.erase(it);
                    } else {
                        it->old = sent.old;
                        ++it;
                    }
                }
            }
            // The rows deleted by the sent batch return to deleted_, to be sent again.
            self->deleted_.insert(self->deleted_.end(), sentDeletes.begin(), sentDeletes.end());
        });
    }
}

void Query::cancelUpdates() {
    // Does nothing on a closed dataset.
    if (!isActive()) {
        return;
    }
    if (state() == DatasetState::Edit || state() == DatasetState::Insert) {
        cancel();
    }
    std::vector<Row> kept;
    for (Row& r : rows_) {
        // Rows in rows_ marked Inserted are dropped outright; the other rows there, and the rows
        // in deleted_, return to their loaded values.
        if (r.status == RowStatus::Inserted) {
            continue;
        }
        r.values = r.old;
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    for (Row& r : deleted_) {
        r.values = r.old;
        r.status = RowStatus::Unmodified;
        kept.push_back(r);
    }
    // Sorting by seq puts restored deletions back in their places among the kept rows.
    std::sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
    rows_ = std::move(kept);
    deleted_.clear();
    // The dataset moves to the first row, and views are told that the layout changed.
    first();
    notifyLayout();
}

} // namespace db
