#include "platform/db/OdbcArrays.h"

#include <algorithm>

namespace db::odbc::turn {

namespace {

bool isWarning(const Diagnostic& d) {
    return d.sqlState.startsWith(QLatin1String("01"));
}

// The statement can give nothing more: the connection is gone, or the driver refuses the call
// in this state.
bool ends(const Diagnostic& d) {
    return d.sqlState.startsWith(QLatin1String("08")) || d.sqlState == QLatin1String("HY010");
}

// The first error among the records (a warning only when no error is there), with the row the
// record names (from 1; 0: none).
std::pair<Diagnostic, qint64>
firstError(const std::vector<std::pair<Diagnostic, qint64>>& records) {
    const auto error = std::find_if(records.begin(), records.end(),
                                    [](const auto& r) { return !isWarning(r.first); });
    if (error != records.end()) {
        return *error;
    }
    return records.empty() ? std::pair<Diagnostic, qint64>{} : records.front();
}

// The row of the turn the driver says failed (from 0), or -1. A driver that runs the rows as
// one marks every row failed and so names none.
qint64 statusRow(const std::vector<RowStatus>& status) {
    const auto failed = [](RowStatus s) {
        return s == RowStatus::Error || s == RowStatus::DiagnosticsUnavailable;
    };
    const auto first = std::find_if(status.begin(), status.end(), failed);
    if (first == status.end() ||
        (status.size() > 1 && std::all_of(status.begin(), status.end(), failed))) {
        return -1;
    }
    return qint64(first - status.begin());
}

class Collector {
public:
    Collector(Answers& answers, size_t first, size_t count, size_t rows,
              std::vector<ResultSet>& results)
        : answers_(answers), first_(first), count_(count), rows_(rows), results_(results) {}

    void run() {
        // Each row costs a few answers at most (counts of triggers aside); a driver that goes
        // on answering past that is not followed for ever.
        const size_t limit = 64 * count_ + 64;
        Answer a = answers_.execute();
        bool executing = true;
        for (size_t step = 0; step < limit; ++step, executing = false) {
            if (a == Answer::NoData) {
                if (!executing) {
                    break;
                }
                // A data change that touched no row may say so first: a count, not the end.
                a = answers_.moreResults();
                continue;
            }
            if (a == Answer::Error) {
                const auto [d, row] = firstError(answers_.records());
                keep(d, row, executing && read_ == 0 ? -1 : due());
                if (ends(d)) {
                    break;
                }
                a = answers_.moreResults();
                continue;
            }
            if (a == Answer::SuccessWithInfo) {
                // A failed row's statement may come back as a warning and the next result.
                const auto [d, row] = firstError(answers_.records());
                if (!isWarning(d) && !d.sqlState.isEmpty()) {
                    keep(d, row, due());
                }
            }
            take();
            a = answers_.moreResults();
        }
        finish();
    }

private:
    qint64 due() const { return qint64(first_ + read_); }

    // The first failure counts; the row named by the record, else by the status array, else
    // the one given.
    void keep(const Diagnostic& d, qint64 recordRow, qint64 fallback) {
        if (failed_) {
            return;
        }
        failed_ = true;
        diagnostic_ = d;
        qint64 row = recordRow > 0 && size_t(recordRow) <= count_ ? recordRow - 1 : -1;
        if (row < 0) {
            row = statusRow(answers_.status());
        }
        row_ = row >= 0 ? qint64(first_) + row : fallback;
    }

    void take() {
        try {
            if (answers_.resultColumns() == 0) {
                return; // a count alone: a trigger's, or the statement's before its count row
            }
            ResultSet r = answers_.readResult();
            ++read_;
            if (!failed_) {
                results_.push_back(std::move(r));
            }
        } catch (const ReadFailure& f) {
            keep(f.diagnostic, 0, due()); // the rows of the result due were being read
            ++read_;
        }
    }

    void finish() {
        if (!failed_) {
            // A row the driver marks failed without a word for it.
            const auto status = answers_.status();
            if (std::find(status.begin(), status.end(), RowStatus::Error) != status.end()) {
                keep(Diagnostic{}, 0, -1);
            }
        }
        if (failed_) {
            throw ArrayFailure{row_, qint64(rows_), diagnostic_};
        }
        if (read_ != count_) {
            throw ArrayFailure{-1, qint64(rows_),
                               Diagnostic{QString(), 0,
                                          QStringLiteral("The driver gave %1 results for %2 rows.")
                                              .arg(read_)
                                              .arg(count_)}};
        }
    }

    Answers& answers_;
    size_t first_;
    size_t count_;
    size_t rows_;
    std::vector<ResultSet>& results_;
    size_t read_ = 0; // results with columns read in this turn
    bool failed_ = false;
    Diagnostic diagnostic_;
    qint64 row_ = -1;
};

} // namespace

void collect(Answers& answers, size_t first, size_t count, size_t rows,
             std::vector<ResultSet>& results) {
    Collector(answers, first, count, rows, results).run();
}

} // namespace db::odbc::turn
