#pragma once

#include "platform/db/Backend.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <vector>

// Statements run for many rows at once through ODBC parameter arrays, on a connection handle
// that Qt's driver opened. The handles are passed as void* (what SQLHANDLE is on every
// platform) so that no ODBC or Windows header reaches the callers.
namespace db::odbc {

// What a driver said of a failed call, read from its handle.
struct Diagnostic {
    QString sqlState; // empty when the handle gave none
    int nativeCode = 0;
    QString text; // each record's text, joined
};

// The first error of a statement handle's records: a record of class 01 (a warning or a
// message beside the error) only when no other is there.
Diagnostic statementDiagnostic(void* statementHandle);

// What the driver of a connection does with parameter arrays, as it says itself (SQLGetInfo).
struct ArraySupport {
    bool resultsPerRow = false; // a select run for many rows gives each row's result
    QString driver;             // the driver's file name
};
ArraySupport arraySupport(void* connectionHandle);

// A statement run for many rows failed.
struct ArrayFailure {
    qint64 row = -1; // the first row that failed, from 0; -1 when the driver did not say
    qint64 rows = 0; // rows sent
    Diagnostic diagnostic;
};

// One text run for many rows of values: the driver sends the rows together instead of
// waiting for each answer. Each row's values are in the order of the text's markers: null,
// integers, floats or texts (date-times are text by then), one kind to a column (integers
// beside floats go as floats).
class ArrayStatement {
public:
    // False when some column's values cannot go as one array: the rows go one by one.
    static bool bindable(const std::vector<QList<QVariant>>& rows);

    // Each row's result, in order: the columns and rows of the one result with columns that
    // the row gives; results carrying only a count (a trigger's) are passed over. Texts,
    // integers, dates and decimals read as Qt's driver reads them for the layer. Rows go in
    // turns of at most rowsPerTurn. Throws ArrayFailure; a result missing or left over is one.
    static std::vector<ResultSet> run(void* connectionHandle, const QString& text,
                                      const std::vector<QList<QVariant>>& rows, int timeoutSeconds,
                                      qsizetype rowsPerTurn = 1000);
};

// How a turn's answers are read, apart from the driver so that its sequences can be scripted.
namespace turn {

// What a call on the statement returned.
enum class Answer { Success, SuccessWithInfo, Error, NoData };
// What the driver says of one row of the turn (its status array).
enum class RowStatus { Success, SuccessWithInfo, Error, Unused, DiagnosticsUnavailable };

// A result's rows could not be read.
struct ReadFailure {
    Diagnostic diagnostic;
};

// The driver's answers to one turn, one call at a time.
class Answers {
public:
    virtual ~Answers() = default;
    virtual Answer execute() = 0;
    virtual Answer moreResults() = 0;
    // Of the current result; 0 for a count without columns. Throws ReadFailure.
    virtual int resultColumns() = 0;
    // Throws ReadFailure.
    virtual ResultSet readResult() = 0;
    // The records of the last call; the row a record names, from 1 (0: none named).
    virtual std::vector<std::pair<Diagnostic, qint64>> records() = 0;
    virtual std::vector<RowStatus> status() = 0;
};

// Reads every answer of a turn of count rows, the first of them row `first` of the batch:
// each row's result is appended to results. A failure is kept and every answer still read
// (the server runs the rows after a failed one all the same), then thrown as ArrayFailure
// naming the batch's row and rows.
void collect(Answers& answers, size_t first, size_t count, size_t rows,
             std::vector<ResultSet>& results);

} // namespace turn

} // namespace db::odbc
