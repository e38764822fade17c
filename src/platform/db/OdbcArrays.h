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

} // namespace db::odbc
