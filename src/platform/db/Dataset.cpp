/*
 * Loads a dataset's rows and moves its cursor over them. A Field reads through its owning dataset,
 * which serves the edit buffer while editing or inserting, the current row otherwise, or nothing
 * when there is no current row. open takes field definitions and first rows from doOpen and gives
 * each row a sequence number that serves as its bookmark. fetchMore then appends further rows from
 * moreRows and fetchRows. Cursor moves post any pending edit through ensureBrowse before moving.
 * Signals to views are withheld while disableControls is in force. close hands a long row list to
 * a zero-interval timer that frees it in pieces.
 */
#include "platform/db/Dataset.h"

#include "platform/db/DbError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>

namespace db {

namespace {
// Reading a slice instead of a single row means a loop of next() calls fetches in batches of 256
// instead of making one round trip per row.
constexpr int kNextSlice = 256; // rows read when next() passes the last row read
} // namespace

// ---- Field ----------------------------------------------------------------------------

QVariant Field::value() const {
    // currentValues already picks the edit buffer or the current row, so a field shows unposted
    // edits. With no current row the result is an invalid QVariant.
    const std::vector<QVariant>* values = owner_->currentValues();
    return values ? (*values)[index_] : QVariant();
}

// A cursor outside the list, such as -1 on an empty or closed dataset, gives an invalid QVariant
// instead of indexing. Inserted rows have an all-null old copy.
QVariant Field::oldValue() const {
    if (owner_->cur_ < 0 || owner_->cur_ >= int(owner_->rows_.size())) {
        return {};
    }
    const Dataset::Row& row = owner_->rows_[owner_->cur_];
    // Rows read later into a dataset that cannot change keep no copy: they are as loaded.
    const auto& old = row.old.empty() && !owner_->modifiable() ? row.values : row.old;
    // An index beyond the old copy gives an invalid QVariant rather than reading past it.
    return index_ < int(old.size()) ? old[index_] : QVariant();
}

bool Field::isNull() const {
    const QVariant v = value();
    // Both cases count as null: a null value from the server, and the invalid QVariant that
    // value() gives when there is no current row.
    return v.isNull() || !v.isValid();
}

QString Field::asString() const {
    return variantToText(value());
}
double Field::asFloat() const {
    return variantToDouble(value());
}
qint64 Field::asInteger() const {
    return variantToInteger(value());
}
QDateTime Field::asDateTime() const {
    return variantToDateTime(value());
}

void Field::setValue(const QVariant& value) {
    owner_->setFieldValue(*this, value);
}

// ---- Dataset --------------------------------------------------------------------------

Dataset::Dataset(QObject* parent) : QObject(parent) {}
Dataset::~Dataset() = default;

// Only the retire timer is handled here; other timer ids go to QObject. Each tick cuts up to 16384
// rows from the end of the newest retired list. For example, 40000 rows shrink to 23616, then
// 7232, then 0, and the list is popped on the third tick. When nothing is left, the timer is
// killed and its id reset to 0, so the next close can start a new one.
void Dataset::timerEvent(QTimerEvent* event) {
    if (event->timerId() != retireTimer_) {
        QObject::timerEvent(event);
        return;
    }
    // Freed a part at a time, so no slice of the next list waits long.
    constexpr size_t kFreedAtOnce = 16384;
    if (!retired_.empty()) {
        std::vector<Row>& rows = retired_.back();
        rows.resize(rows.size() > kFreedAtOnce ? rows.size() - kFreedAtOnce : 0);
        if (rows.empty()) {
            retired_.pop_back();
        }
    }
    if (retired_.empty()) {
        killTimer(retireTimer_);
        retireTimer_ = 0;
    }
}

QString Dataset::objectNameOr() const {
    return objectName().isEmpty() ? QStringLiteral("dataset") : objectName();
}

// The error is named after the object, or after "dataset" when no object name is set.
void Dataset::checkActive() const {
    if (state_ == DatasetState::Inactive) {
        throw DbError(QStringLiteral("%1: Cannot perform this operation on a closed dataset")
                          .arg(objectNameOr()),
                      objectNameOr());
    }
}

// doOpen fills local vectors, so if it throws, nothing here has changed yet. Rows are numbered 1
// to n in load order, which keeps seqOrdered_ true and lets positionOf binary-search. Bookmark 0
// stays free to mean "no row". The cursor lands on row 0, with eof set only when nothing was
// loaded.
void Dataset::open() {
    if (isActive()) {
        return;
    }
    std::vector<FieldDef> defs;
    std::vector<Row> rows;
    doOpen(defs, rows);
    defs_ = std::move(defs);
    fields_.clear();
    for (int i = 0; i < int(defs_.size()); ++i) {
        fields_.push_back(std::make_unique<Field>(this, i, defs_[i]));
    }
    rows_ = std::move(rows);
    seqCounter_ = 0;
    for (Row& r : rows_) {
        r.seq = ++seqCounter_;
        r.old = r.values;
    }
    highestSeq_ = seqCounter_;
    deleted_.clear();
    seqOrdered_ = true;
    ++generation_;
    state_ = DatasetState::Browse;
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    rowsReset();
    notifyLayout();
    emit afterOpen();
}

// Chunks double as they go: 1, 2, 4 and so on, capped at 256 when there is a time budget and 4096
// when there is none. For example, with maxRows 10, no budget, and every call returning all it
// asks for, the calls request 1, 2 and 4, then min(8, 10-7) = 3. With a budget, the loop stops
// once the time is used, but only after at least one row has arrived. A failure that comes after
// some rows still appends them and emits the signals, then rethrows.
int Dataset::fetchMore(int maxRows, int budgetMs) {
    if (!canFetchMore() || maxRows <= 0) {
        return 0;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<Row> fetched;
    // Small chunks first: a sparse result may take a long scan for each row, and the rows
    // found so far should not wait for it.
    int chunk = 1;
    std::exception_ptr failure;
    try {
        while (int(fetched.size()) < maxRows && moreRows()) {
            std::vector<Row> part = fetchRows(std::min(chunk, maxRows - int(fetched.size())));
            std::move(part.begin(), part.end(), std::back_inserter(fetched));
            chunk = std::min(chunk * 2, budgetMs > 0 ? 256 : 4096);
            if (budgetMs > 0 && !fetched.empty() && clock.elapsed() >= budgetMs) {
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception(); // the rows read before it still join the list
    }
    if (fetched.empty()) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return 0;
    }
    const int first = int(rows_.size());
    const int last = first + int(fetched.size()) - 1;
    if (!disabled_) {
        emit rowsAboutToBeAppended(first, last);
    }
    rows_.reserve(rows_.size() + fetched.size());
    const bool keepOld = modifiable();
    for (Row& r : fetched) {
        // Sequence numbers can hold fractions, because seqBetween halves gaps, so new rows start
        // at the next whole number above the highest. For example, 7.5 gives 8. Appended rows rise
        // in order, so they keep the list sorted by sequence number.
        r.seq = std::floor(highestSeq_) + 1;
        highestSeq_ = r.seq;
        if (keepOld) {
            r.old = r.values;
        }
        rows_.push_back(std::move(r));
    }
    // A browse cursor with no row (an empty list until now) moves onto the first new row. bof
    // stays as it was.
    if (cur_ < 0 && state_ == DatasetState::Browse) {
        cur_ = 0;
        eof_ = false;
    }
    // Under disableControls, neither append signal goes out; the pending refresh is recorded
    // instead.
    if (disabled_) {
        pendingRefresh_ = true;
    } else {
        emit rowsAppended();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return int(fetched.size());
}

// This runs until the source reports no more rows, asking each time for as many rows as an int can
// count.
void Dataset::fetchAll() {
    while (canFetchMore()) {
        fetchMore(std::numeric_limits<int>::max());
    }
}

// doClose runs before the state changes. The row list goes to the timer only on the application's
// thread, where the zero-interval timer can fire. Otherwise rows_.clear() frees it right here. The
// edit buffer is dropped unposted, and the cursor and both ends reset to the empty position.
void Dataset::close() {
    if (!isActive()) {
        return;
    }
    doClose();
    state_ = DatasetState::Inactive;
    // A long list takes a while to free: that waits until pending events (the next search's
    // first rows among them) are handled. Without an event loop the next close frees it.
    // At most one list waits: a close soon after another frees the earlier one now.
    retired_.clear();
    const QCoreApplication* app = QCoreApplication::instance();
    if (!rows_.empty() && app != nullptr && thread() == app->thread()) {
        retired_.push_back(std::move(rows_));
        if (retireTimer_ == 0) {
            retireTimer_ = startTimer(0); // a timer: it runs after the posted events (the paint)
        }
    }
    rows_.clear();
    deleted_.clear();
    buffer_ = Row{};
    cur_ = -1;
    bof_ = eof_ = true;
    ++generation_;
    rowsReset();
    notifyLayout();
    emit afterClose();
}

// While controls are disabled, nothing is emitted here; enableControls emits once at the end
// instead.
void Dataset::notifyLayout() {
    if (disabled_ > 0) {
        pendingRefresh_ = true;
        return;
    }
    emit layoutChanged();
    emit currentChanged(cur_);
}

// Every cursor move goes through this, so an edit or insert in progress is posted and never left
// behind by a move. It throws on a closed dataset.
void Dataset::ensureBrowse() {
    checkActive();
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) {
        post();
    }
}

// On an empty list the cursor is -1, with bof and eof both true.
void Dataset::first() {
    ensureBrowse();
    cur_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    if (!disabled_) {
        emit currentChanged(cur_);
    }
}

// Fetching everything first makes the cursor land on the true last row, not merely the last row
// read so far. bof is true only when there are no rows.
void Dataset::last() {
    ensureBrowse();
    fetchAll();
    cur_ = int(rows_.size()) - 1;
    eof_ = true;
    bof_ = rows_.empty();
    if (!disabled_) {
        emit currentChanged(cur_);
    }
}

// At the last row read, a slice is fetched before the end is decided. If there is still no next
// row, eof is set and the cursor stays where it was. For example, at index 2 of 3 rows with
// nothing left to fetch, eof becomes true and cur_ stays 2.
void Dataset::next() {
    ensureBrowse();
    if (cur_ + 1 >= int(rows_.size()) && canFetchMore()) {
        fetchMore(kNextSlice);
    }
    if (cur_ + 1 < int(rows_.size())) {
        ++cur_;
        bof_ = false;
        if (!disabled_) {
            emit currentChanged(cur_);
        }
    } else {
        eof_ = true;
    }
}

// At the first row (or with none), only bof is set and the cursor stays put.
void Dataset::prior() {
    ensureBrowse();
    if (cur_ > 0) {
        --cur_;
        eof_ = false;
        if (!disabled_) {
            emit currentChanged(cur_);
        }
    } else {
        bof_ = true;
    }
}

// recNo counts from 1. Rows are fetched until it is within reach, so recNo 5 with 3 rows read
// fetches 2 more and sets cur_ to 4. A number below 1 or past the last row is ignored without an
// error.
void Dataset::setRecNo(int recNo) {
    ensureBrowse();
    while (recNo > int(rows_.size()) && canFetchMore()) {
        fetchMore(recNo - int(rows_.size()));
    }
    if (recNo < 1 || recNo > int(rows_.size())) {
        return;
    }
    cur_ = recNo - 1;
    bof_ = eof_ = false;
    if (!disabled_) {
        emit currentChanged(cur_);
    }
}

const std::vector<QVariant>* Dataset::currentValues() const {
    if (state_ == DatasetState::Edit || state_ == DatasetState::Insert) {
        return &buffer_.values;
    }
    if (cur_ < 0 || cur_ >= int(rows_.size())) {
        return nullptr;
    }
    return &rows_[cur_].values;
}

// The row being edited shows its buffer. For other rows, at() throws std::out_of_range on a bad
// row or field index.
QVariant Dataset::valueAt(int row, int field) const {
    if ((state_ == DatasetState::Edit || state_ == DatasetState::Insert) && row == cur_) {
        return buffer_.values[field];
    }
    return rows_.at(row).values.at(field);
}

// 0 stands for "no current row"; real sequence numbers start above it.
Dataset::Bookmark Dataset::bookmark() const {
    return cur_ >= 0 && cur_ < int(rows_.size()) ? rows_[cur_].seq : 0;
}

// While seqOrdered_ holds, a binary search finds the row; otherwise a linear scan does. -1 means
// no live row has that number, which includes rows held as deleted.
int Dataset::positionOf(Bookmark b) const {
    if (seqOrdered_) {
        const auto it = std::lower_bound(rows_.begin(), rows_.end(), b,
                                         [](const Row& r, Bookmark seq) { return r.seq < seq; });
        return it != rows_.end() && it->seq == b ? int(it - rows_.begin()) : -1;
    }
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [b](const Row& r) { return r.seq == b; });
    return it != rows_.end() ? int(it - rows_.begin()) : -1;
}

bool Dataset::bookmarkValid(Bookmark b) const {
    return positionOf(b) >= 0;
}

// A bookmark of a deleted or unknown row throws instead of leaving the cursor where it was
// silently.
void Dataset::gotoBookmark(Bookmark b) {
    ensureBrowse();
    const int i = positionOf(b);
    if (i < 0) {
        throw DbError(QStringLiteral("%1: Record not found").arg(objectNameOr()), objectNameOr());
    }
    cur_ = i;
    bof_ = eof_ = false;
    if (!disabled_) {
        emit currentChanged(cur_);
    }
}

// Calls nest: each one needs a matching enableControls.
void Dataset::disableControls() {
    ++disabled_;
}

// At zero, the full refresh is emitted whether or not anything was pending, and the pending flag
// is cleared. A call with the count already at zero emits as well.
void Dataset::enableControls() {
    if (disabled_ > 0 && --disabled_ == 0 && pendingRefresh_) {
        pendingRefresh_ = false;
    }
    if (disabled_ == 0) {
        emit layoutChanged();
        emit currentChanged(cur_);
    }
}

// The first field whose name matches, ignoring case, is returned; nullptr means no field matched.
Field* Dataset::findField(const QString& name) const {
    for (const auto& f : fields_) {
        if (f->name().compare(name, Qt::CaseInsensitive) == 0) {
            return f.get();
        }
    }
    return nullptr;
}

Field& Dataset::fieldByName(const QString& name) const {
    if (Field* f = findField(name)) {
        return *f;
    }
    throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectNameOr(), name),
                  objectNameOr());
}

} // namespace db
