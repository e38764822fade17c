#include "platform/db/OdbcArrays.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16");

namespace db::odbc {

namespace {

// Past this many characters a text goes as a long text (the server's widest plain text).
constexpr SQLULEN kLongText = 4000;
// A text result is read in pieces of this many characters.
constexpr SQLLEN kTextPiece = 2048;

bool succeeded(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

const SQLWCHAR* wide(const QString& s) {
    return reinterpret_cast<const SQLWCHAR*>(s.utf16());
}

// A statement handle of a connection, freed with its open results on scope exit.
class StatementHandle {
public:
    explicit StatementHandle(SQLHDBC connection) {
        if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_))) {
            handle_ = SQL_NULL_HSTMT;
        }
    }
    ~StatementHandle() {
        if (handle_ != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        }
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;

    SQLHSTMT get() const { return handle_; }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

enum class Kind { Null, Integer, Float, Text, Unbindable };

Kind kindOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return Kind::Null;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Kind::Integer;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max()) ? Kind::Integer
                                                                              : Kind::Unbindable;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Float;
    case QMetaType::QString:
        return Kind::Text;
    default:
        return Kind::Unbindable;
    }
}

Kind merged(Kind a, Kind b) {
    if (a == Kind::Null || a == b) {
        return b;
    }
    if (b == Kind::Null) {
        return a;
    }
    if ((a == Kind::Integer && b == Kind::Float) || (a == Kind::Float && b == Kind::Integer)) {
        return Kind::Float;
    }
    return Kind::Unbindable;
}

Kind columnKind(const std::vector<QList<QVariant>>& rows, qsizetype column) {
    Kind kind = Kind::Null;
    for (const QList<QVariant>& row : rows) {
        kind = merged(kind, kindOf(row.value(column)));
        if (kind == Kind::Unbindable) {
            break;
        }
    }
    return kind;
}

// One parameter's values for the rows of a turn, laid out as the driver reads an array.
class ParameterArray {
public:
    ParameterArray(Kind kind, const std::vector<QList<QVariant>>& rows, qsizetype column,
                   size_t begin, size_t end)
        : kind_(kind), lengths_(end - begin) {
        switch (kind_) {
        case Kind::Integer:
            integers_.resize(end - begin);
            break;
        case Kind::Float:
            floats_.resize(end - begin);
            break;
        default:
            for (size_t r = begin; r < end; ++r) {
                width_ = std::max(width_, SQLULEN(rows[r].value(column).toString().size()));
            }
            texts_.assign((end - begin) * (width_ + 1), 0);
            break;
        }
        for (size_t r = begin; r < end; ++r) {
            put(r - begin, rows[r].value(column));
        }
    }

    SQLRETURN bind(SQLHSTMT statement, SQLUSMALLINT number) {
        switch (kind_) {
        case Kind::Integer:
            return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT,
                                    0, 0, integers_.data(), 0, lengths_.data());
        case Kind::Float:
            return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0,
                                    0, floats_.data(), 0, lengths_.data());
        default:
            return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                    width_ > kLongText ? SQL_WLONGVARCHAR : SQL_WVARCHAR, width_, 0,
                                    texts_.data(), SQLLEN((width_ + 1) * sizeof(SQLWCHAR)),
                                    lengths_.data());
        }
    }

private:
    void put(size_t i, const QVariant& v) {
        if (kindOf(v) == Kind::Null) {
            lengths_[i] = SQL_NULL_DATA;
            return;
        }
        switch (kind_) {
        case Kind::Integer:
            integers_[i] = v.toLongLong();
            lengths_[i] = 0;
            break;
        case Kind::Float:
            floats_[i] = v.toDouble();
            lengths_[i] = 0;
            break;
        default: {
            const QString s = v.toString();
            std::copy_n(s.utf16(), s.size(), texts_.begin() + qsizetype(i * (width_ + 1)));
            lengths_[i] = SQLLEN(s.size() * sizeof(SQLWCHAR));
            break;
        }
        }
    }

    Kind kind_;
    SQLULEN width_ = 1; // characters of the longest text
    std::vector<SQLBIGINT> integers_;
    std::vector<double> floats_;
    std::vector<char16_t> texts_;
    std::vector<SQLLEN> lengths_;
};

// The layer's type of a result column, as Qt's driver decides it.
FieldType fieldType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return FieldType::Integer;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return FieldType::Float;
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return FieldType::DateTime;
    default:
        return FieldType::Text;
    }
}

struct TurnFailure {
    Diagnostic diagnostic;
};

[[noreturn]] void failTurn(SQLHSTMT statement) {
    throw TurnFailure{statementDiagnostic(statement)};
}

QString readText(SQLHSTMT statement, SQLUSMALLINT column, bool* null) {
    QString text;
    std::vector<SQLWCHAR> piece(kTextPiece + 1);
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN r = SQLGetData(statement, column, SQL_C_WCHAR, piece.data(),
                                       SQLLEN(piece.size() * sizeof(SQLWCHAR)), &length);
        if (r == SQL_NO_DATA) {
            break;
        }
        if (!succeeded(r)) {
            failTurn(statement);
        }
        if (length == SQL_NULL_DATA) {
            *null = true;
            return {};
        }
        // A piece cut short says so with the whole length left, or SQL_NO_TOTAL.
        const bool cut = length == SQL_NO_TOTAL || length >= SQLLEN(kTextPiece * sizeof(SQLWCHAR));
        const qsizetype chars = cut ? kTextPiece : qsizetype(length / sizeof(SQLWCHAR));
        text.append(reinterpret_cast<const QChar*>(piece.data()), chars);
        if (r == SQL_SUCCESS) {
            break;
        }
    }
    *null = false;
    return text;
}

QVariant readValue(SQLHSTMT statement, SQLUSMALLINT column, FieldType type) {
    SQLLEN length = 0;
    switch (type) {
    case FieldType::Integer: {
        SQLBIGINT v = 0;
        if (!succeeded(SQLGetData(statement, column, SQL_C_SBIGINT, &v, 0, &length))) {
            failTurn(statement);
        }
        return length == SQL_NULL_DATA ? QVariant() : QVariant::fromValue<qint64>(v);
    }
    case FieldType::DateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!succeeded(
                SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &length))) {
            failTurn(statement);
        }
        if (length == SQL_NULL_DATA) {
            return {};
        }
        return QDateTime(QDate(t.year, t.month, t.day),
                         QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000)));
    }
    case FieldType::Float:
    case FieldType::Text:
        break;
    }
    // Decimals as their digits, as Qt's driver reads them at high precision, then as a double.
    bool null = false;
    const QString text = readText(statement, column, &null);
    if (null) {
        return {};
    }
    return type == FieldType::Float ? QVariant(text.toDouble()) : QVariant(text);
}

ResultSet readResult(SQLHSTMT statement, SQLSMALLINT columns) {
    ResultSet result;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!succeeded(SQLDescribeColW(statement, c, name, SQLSMALLINT(std::size(name)),
                                       &nameLength, &sqlType, &size, &digits, &nullable))) {
            failTurn(statement);
        }
        const FieldType type = fieldType(sqlType);
        const qsizetype chars = std::min<qsizetype>(nameLength, qsizetype(std::size(name)) - 1);
        result.columns.push_back(
            {QString::fromUtf16(reinterpret_cast<const char16_t*>(name), chars), type,
             type == FieldType::Text && size > 0 && size <= SQLULEN(std::numeric_limits<int>::max())
                 ? int(size)
                 : 0});
    }
    for (;;) {
        const SQLRETURN r = SQLFetch(statement);
        if (r == SQL_NO_DATA) {
            break;
        }
        if (!succeeded(r)) {
            failTurn(statement);
        }
        std::vector<QVariant> row;
        row.reserve(result.columns.size());
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            row.push_back(readValue(statement, c, result.columns[c - 1].type));
        }
        result.rows.push_back(std::move(row));
    }
    result.rowsAffected = qint64(result.rows.size());
    return result;
}

// The row of a turn that failed: the driver's record names it, or the status array singles
// it out. A driver that runs the rows as one (every row failed) does not say which.
qint64 failedRow(SQLHSTMT statement, const std::vector<SQLUSMALLINT>& status) {
    SQLLEN number = 0;
    if (succeeded(SQLGetDiagField(SQL_HANDLE_STMT, statement, 1, SQL_DIAG_ROW_NUMBER, &number,
                                  SQL_IS_INTEGER, nullptr)) &&
        number > 0 && size_t(number) <= status.size()) {
        return number - 1;
    }
    const auto first = std::find(status.begin(), status.end(), SQLUSMALLINT(SQL_PARAM_ERROR));
    if (first == status.end()) {
        return -1;
    }
    const bool allFailed = std::all_of(status.begin(), status.end(), [](SQLUSMALLINT s) {
        return s == SQL_PARAM_ERROR || s == SQL_PARAM_UNUSED || s == SQL_PARAM_DIAG_UNAVAILABLE;
    });
    return allFailed && status.size() > 1 ? -1 : qint64(first - status.begin());
}

bool anyFailed(const std::vector<SQLUSMALLINT>& status) {
    return std::any_of(status.begin(), status.end(),
                       [](SQLUSMALLINT s) { return s == SQL_PARAM_ERROR; });
}

} // namespace

Diagnostic statementDiagnostic(void* statementHandle) {
    Diagnostic first;
    bool found = false;
    bool firstIsWarning = false;
    QStringList texts;
    for (SQLSMALLINT i = 1; statementHandle && i < 20; ++i) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(SQL_HANDLE_STMT, statementHandle, i, state, &native,
                                           text, SQLSMALLINT(std::size(text)), &length);
        if (!succeeded(r)) {
            break;
        }
        const Diagnostic d{QString::fromUtf16(reinterpret_cast<const char16_t*>(state)),
                           int(native), QString()};
        texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                                    std::min<qsizetype>(length, qsizetype(std::size(text)) - 1))
                     .trimmed();
        const bool warning = d.sqlState.startsWith(QLatin1String("01"));
        if (!found || (firstIsWarning && !warning)) {
            first = d;
            firstIsWarning = warning;
            found = true;
        }
    }
    texts.removeAll(QString());
    first.text = texts.join(QLatin1Char(' '));
    return first;
}

ArraySupport arraySupport(void* connectionHandle) {
    ArraySupport support;
    SQLUINTEGER counts = 0;
    SQLUINTEGER selects = 0;
    SQLWCHAR driver[256] = {};
    SQLSMALLINT length = 0;
    if (succeeded(SQLGetInfoW(connectionHandle, SQL_PARAM_ARRAY_ROW_COUNTS, &counts, sizeof counts,
                              nullptr)) &&
        succeeded(SQLGetInfoW(connectionHandle, SQL_PARAM_ARRAY_SELECTS, &selects, sizeof selects,
                              nullptr))) {
        support.resultsPerRow = counts == SQL_PARC_BATCH && selects == SQL_PAS_BATCH;
    }
    if (succeeded(SQLGetInfoW(connectionHandle, SQL_DRIVER_NAME, driver, sizeof driver, &length))) {
        support.driver =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(driver),
                               std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)),
                                                   qsizetype(std::size(driver)) - 1));
    }
    return support;
}

bool ArrayStatement::bindable(const std::vector<QList<QVariant>>& rows) {
    if (rows.empty()) {
        return false;
    }
    const qsizetype columns = rows.front().size();
    if (columns == 0 || std::any_of(rows.begin(), rows.end(), [columns](const QList<QVariant>& r) {
            return r.size() != columns;
        })) {
        return false;
    }
    for (qsizetype c = 0; c < columns; ++c) {
        if (columnKind(rows, c) == Kind::Unbindable) {
            return false;
        }
    }
    return true;
}

namespace {

// One turn: the rows [begin, end) sent as one array, each row's result read back.
void runTurn(SQLHDBC connection, const QString& text, const std::vector<QList<QVariant>>& rows,
             size_t begin, size_t end, int timeoutSeconds, std::vector<ResultSet>& results) {
    StatementHandle statement(connection);
    const SQLHSTMT h = statement.get();
    if (h == SQL_NULL_HSTMT) {
        throw TurnFailure{Diagnostic{QStringLiteral("08S01"), 0,
                                     QStringLiteral("(no connection to the server)")}};
    }
    const size_t count = end - begin;
    std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    if (timeoutSeconds > 0) {
        SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
    }
    if (!succeeded(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE,
                                  reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0)) ||
        !succeeded(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)), 0)) ||
        !succeeded(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) ||
        !succeeded(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0))) {
        failTurn(h);
    }
    std::vector<ParameterArray> parameters;
    const qsizetype columns = rows[begin].size();
    parameters.reserve(size_t(columns));
    for (qsizetype c = 0; c < columns; ++c) {
        parameters.emplace_back(columnKind(rows, c), rows, c, begin, end);
        if (!succeeded(parameters.back().bind(h, SQLUSMALLINT(c + 1)))) {
            failTurn(h);
        }
    }
    const size_t first = results.size();
    auto rowFailed = [&](qint64 fallback) {
        const Diagnostic d = statementDiagnostic(h);
        const qint64 row = failedRow(h, status);
        throw ArrayFailure{row >= 0 ? qint64(begin) + row : fallback, qint64(rows.size()), d};
    };
    SQLRETURN r = SQLExecDirectW(h, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS);
    try {
        while (r != SQL_NO_DATA) {
            if (!succeeded(r)) {
                // Past the first result, the row whose result was due next failed.
                rowFailed(results.size() == first ? -1 : qint64(results.size()));
            }
            SQLSMALLINT resultColumns = 0;
            if (!succeeded(SQLNumResultCols(h, &resultColumns))) {
                failTurn(h);
            }
            if (resultColumns > 0) {
                results.push_back(readResult(h, resultColumns));
            }
            r = SQLMoreResults(h);
        }
    } catch (const TurnFailure& f) {
        const qint64 row = failedRow(h, status);
        throw ArrayFailure{row >= 0 ? qint64(begin) + row : qint64(results.size()),
                           qint64(rows.size()), f.diagnostic};
    }
    if (anyFailed(status)) {
        rowFailed(-1);
    }
    if (results.size() - first != count) {
        throw ArrayFailure{-1, qint64(rows.size()),
                           Diagnostic{QString(), 0,
                                      QStringLiteral("The driver gave %1 results for %2 rows.")
                                          .arg(results.size() - first)
                                          .arg(count)}};
    }
}

} // namespace

std::vector<ResultSet> ArrayStatement::run(void* connectionHandle, const QString& text,
                                           const std::vector<QList<QVariant>>& rows,
                                           int timeoutSeconds, qsizetype rowsPerTurn) {
    std::vector<ResultSet> results;
    results.reserve(rows.size());
    const size_t turn = size_t(std::max<qsizetype>(rowsPerTurn, 1));
    for (size_t begin = 0; begin < rows.size(); begin += turn) {
        try {
            runTurn(connectionHandle, text, rows, begin, std::min(rows.size(), begin + turn),
                    timeoutSeconds, results);
        } catch (const TurnFailure& f) {
            throw ArrayFailure{-1, qint64(rows.size()), f.diagnostic};
        }
    }
    return results;
}

} // namespace db::odbc
