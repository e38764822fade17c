// The editing half of a dataset: rows added, changed and deleted in the buffer, their
// sequence numbers and bookmarks, posting and cancelling, and the deletes a cached update
// holds until it is applied.
#include "platform/db/Dataset.h"

#include "platform/db/DbError.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace db {

// Values are padded with nulls or cut to the number of fields, so every row has exactly one slot
// per field. An empty list gives an all-null row.
Dataset::Row Dataset::makeRow(std::vector<QVariant> values) {
    Row r;
    r.values = std::move(values);
    r.values.resize(defs_.size());
    return r;
}

// Live and held-deleted rows are numbered together, 1 to n, in their current order, so a pending
// delete keeps its place among the inserts around it. The pointers stay valid because neither
// vector changes size in between.
void Dataset::renumber() {
    std::vector<Row*> all;
    for (Row& r : rows_) {
        all.push_back(&r);
    }
    for (Row& r : deleted_) {
        all.push_back(&r);
    }
    std::sort(all.begin(), all.end(), [](const Row* a, const Row* b) { return a->seq < b->seq; });
    Bookmark next = 0;
    for (Row* r : all) {
        r->seq = ++next;
    }
    highestSeq_ = next;
    rowsReset(); // every bookmark changed
}

// When seqBetween finds no number strictly inside the gap, one renumbering spreads all rows a
// whole number apart, and the second try then fits.
Dataset::Bookmark Dataset::nextSeq(int position) {
    const Bookmark seq = seqBetween(position);
    if (seq > 0) {
        return seq;
    }
    // Inserts at one place used up the room between two numbers: number the rows afresh.
    renumber();
    return seqBetween(position);
}

// For example, inserting at position 2 between sequence numbers 3 and 4 gives 3.5, and inserting
// there again gives 3.25. Once repeated halving leaves no representable number strictly between
// the two, the result is 0.
Dataset::Bookmark Dataset::seqBetween(int position) const {
    // Between the neighbours' sequence numbers, so that pending updates keep row order.
    const Bookmark before = position > 0 ? rows_[position - 1].seq : 0;
    if (position >= int(rows_.size())) {
        // highestSeq_ also counts numbers given to rows that have since been deleted, so, for
        // example, a highest of 9 gives 10 even when the last live row is 7.
        return std::floor(std::max(before, highestSeq_)) + 1; // above every number given out
    }
    // A row deleted from this gap keeps its place among the pending updates; the new row
    // goes after it, so the delete is sent first and the two never share a number.
    const Bookmark after = rows_[position].seq;
    Bookmark lower = before;
    for (const Row& r : deleted_) {
        if (r.seq > lower && r.seq < after) {
            lower = r.seq;
        }
    }
    // With live neighbours 3 and 5 and a deleted row numbered 4 between them, lower becomes 4, and
    // the new row gets 4.5.
    const Bookmark mid = (lower + after) / 2;
    return mid > lower && mid < after ? mid : 0;
}

// The new row enters rows_ at once, with status Inserted and an all-null old copy. A copy of it
// becomes the edit buffer, so cancel must remove it again. Any earlier edit is posted before the
// number is chosen.
void Dataset::addRow(int position) {
    checkActive();
    if (!modifiable()) {
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectNameOr()),
                      objectNameOr());
    }
    ensureBrowse();
    Row r = makeRow({});
    r.status = RowStatus::Inserted;
    r.old.assign(defs_.size(), QVariant());
    r.seq = nextSeq(position);
    highestSeq_ = std::max(highestSeq_, r.seq);
    rows_.insert(rows_.begin() + position, r);
    cur_ = position;
    bof_ = eof_ = false;
    buffer_ = r;
    state_ = DatasetState::Insert;
    notifyLayout();
    if (!disabled_) {
        emit stateChanged();
    }
}

void Dataset::append() {
    addRow(int(rows_.size()));
}

// The new row goes before the current row, or at the top when there is no current row.
void Dataset::insert() {
    addRow(cur_ < 0 ? 0 : cur_);
}

// Calling this while already editing or inserting does nothing. An empty dataset starts an append,
// which throws the read-only error itself when needed. assigned_ is cleared so that post can tell
// whether any field was set.
void Dataset::edit() {
    checkActive();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) {
        return;
    }
    if (rows_.empty()) {
        append(); // editing an empty dataset starts a new row
        return;
    }
    if (!modifiable()) {
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectNameOr()),
                      objectNameOr());
    }
    buffer_ = rows_[cur_];
    assigned_ = false;
    state_ = DatasetState::Edit;
    if (!disabled_) {
        emit stateChanged();
    }
}

// The buffer is copied into the row and rowStored hears the values before and after; an insert has
// no values before. Only an Unmodified row can become Modified here. Inserted and already Modified
// rows keep their status.
void Dataset::post() {
    checkActive();
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) {
        return;
    }
    Row& row = rows_[cur_];
    const bool firstPost = state_ == DatasetState::Insert;
    std::vector<QVariant> before = firstPost ? std::vector<QVariant>{} : row.values;
    row.values = buffer_.values;
    rowStored(row.seq, firstPost ? nullptr : &before, &row.values);
    // A row whose fields were assigned is sent again, even with the values it had: the
    // update statement may write more than what changed.
    if (state_ == DatasetState::Edit && row.status == RowStatus::Unmodified &&
        (assigned_ || row.values != row.old)) {
        row.status = RowStatus::Modified;
    }
    assigned_ = false;
    state_ = DatasetState::Browse;
    if (!disabled_) {
        emit rowChanged(cur_);
        emit stateChanged();
    }
}

// An insert removes the row that addRow added. The cursor stays at the same index, or moves to the
// new last row, or to -1 when the list is empty. An edit only drops the buffer, since the row
// itself was never changed. stateChanged is sent even when nothing was in progress.
void Dataset::cancel() {
    checkActive();
    if (state_ == DatasetState::Insert) {
        rows_.erase(rows_.begin() + cur_);
        cur_ = std::min(cur_, int(rows_.size()) - 1);
        state_ = DatasetState::Browse;
        eof_ = rows_.empty();
        notifyLayout();
    } else if (state_ == DatasetState::Edit) {
        state_ = DatasetState::Browse;
        if (!disabled_) {
            emit rowChanged(cur_);
        }
    }
    if (!disabled_) {
        emit stateChanged();
    }
}

// A pending insert is cancelled rather than deleted. An edit in progress is dropped unposted. A
// deleted row is held for the cached update only if it is not an Inserted row, because such a row
// was never stored and needs no delete. The cursor then points at the following row, or at the new
// last row with eof set.
void Dataset::deleteRecord() {
    checkActive();
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    if (rows_.empty()) {
        throw DbError(QStringLiteral("%1: Cannot perform this operation on an empty dataset")
                          .arg(objectNameOr()),
                      objectNameOr());
    }
    if (!modifiable()) {
        throw DbError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectNameOr()),
                      objectNameOr());
    }
    state_ = DatasetState::Browse;
    Row removed = rows_[cur_];
    rows_.erase(rows_.begin() + cur_);
    rowStored(removed.seq, &removed.values, nullptr);
    if (keepsUpdates() && removed.status != RowStatus::Inserted) {
        deleted_.push_back(std::move(removed));
    }
    if (cur_ >= int(rows_.size())) {
        cur_ = int(rows_.size()) - 1;
        eof_ = true;
    }
    notifyLayout();
}

// The value is converted to the field's type first. Text is then cut to the field's size when the
// size is above 0, so "abcdefg" in a field of size 5 is stored as "abcde".
QVariant Dataset::storeValue(const Field& field, const QVariant& value) const {
    QVariant v = convertTo(value, field.type());
    if (field.type() == FieldType::Text && field.size() > 0 && !v.isNull()) {
        const QString s = v.toString();
        if (s.size() > field.size()) {
            v = s.left(field.size()); // text longer than the field is cut
        }
    }
    return v;
}

// The value goes into the buffer, not the row, until post. Setting assigned_ makes post send the
// row even when the value did not change.
void Dataset::setFieldValue(Field& field, const QVariant& value) {
    checkActive();
    if (state_ != DatasetState::Edit && state_ != DatasetState::Insert) {
        throw DbError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectNameOr()),
                      objectNameOr());
    }
    buffer_.values[field.index()] = storeValue(field, value);
    assigned_ = true;
    if (!disabled_) {
        emit rowChanged(cur_);
        emit fieldChanged(&field);
    }
}

// Pending edits are posted and every row fetched before the scan, which starts at the first row
// and stops at the first match. Text fields and partial keys compare as text, a partial key as a
// prefix. A null matches only a null. Dates compare as dates and the rest through variantToDouble.
// An unknown field name throws.
bool Dataset::locate(const QString& fieldName, const QVariant& value, LocateOptions options) {
    ensureBrowse();
    fetchAll();
    const Field& f = fieldByName(fieldName);
    const QString wanted = variantToText(value);
    const auto cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const QVariant& v = rows_[i].values[f.index()];
        bool match;
        if (f.type() == FieldType::Text || options.partialKey) {
            const QString s = variantToText(v);
            match = options.partialKey ? s.startsWith(wanted, cs) : s.compare(wanted, cs) == 0;
        } else if (v.isNull() || value.isNull()) {
            match = v.isNull() && value.isNull();
        } else if (f.type() == FieldType::DateTime) {
            match = variantToDateTime(v) == variantToDateTime(value);
        } else {
            match = variantToDouble(v) == variantToDouble(value);
        }
        if (match) {
            cur_ = i;
            bof_ = eof_ = false;
            if (!disabled_) {
                emit currentChanged(cur_);
            }
            return true;
        }
    }
    return false;
}

// Held deletes go back into the list, and a stable sort by sequence number returns each one to its
// former place. Their status is left as it was, and the cursor goes to the first row.
void Dataset::restoreDeleted() {
    ensureBrowse();
    if (deleted_.empty()) {
        return;
    }
    for (Row& r : deleted_) {
        rows_.push_back(std::move(r));
    }
    deleted_.clear();
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.seq < b.seq; });
    seqOrdered_ = true;
    rowsReset();
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    notifyLayout();
}

// A held delete, or any row not Unmodified, counts as a pending update.
bool Dataset::updatesPending() const {
    if (!deleted_.empty()) {
        return true;
    }
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row& r) { return r.status != RowStatus::Unmodified; });
}

} // namespace db
