#include "platform/db/OdbcArrays.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16");

namespace db::odbc {

namespace {

// The widest text a row may send in an array, and the size every text is declared with (one
// declaration whatever the turn's texts, so that the server keeps one plan). A longer text
// sends its rows one by one.
constexpr SQLULEN kLongText = 4000;
// Integers beside floats go as floats only while a double holds them exactly.
constexpr qint64 kExactInDouble = qint64(1) << 53;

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
    bool wideInteger = false;
    for (const QList<QVariant>& row : rows) {
        const QVariant& v = row.at(column);
        const Kind k = kindOf(v);
        kind = merged(kind, k);
        if (kind == Kind::Unbindable) {
            return kind;
        }
        if (k == Kind::Integer) {
            const qint64 i = v.toLongLong();
            wideInteger = wideInteger || i > kExactInDouble || i < -kExactInDouble;
        } else if (k == Kind::Text && SQLULEN(v.toString().size()) > kLongText) {
            return Kind::Unbindable;
        }
    }
    return kind == Kind::Float && wideInteger ? Kind::Unbindable : kind;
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

// One diagnostic record of a statement handle (from 1), nothing past the last.
std::optional<Diagnostic> record(SQLHSTMT statement, SQLSMALLINT number) {
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    if (!statement || !succeeded(SQLGetDiagRecW(SQL_HANDLE_STMT, statement, number, state, &native,
                                                text, SQLSMALLINT(std::size(text)), &length))) {
        return std::nullopt;
    }
    return Diagnostic{
        QString::fromUtf16(reinterpret_cast<const char16_t*>(state)), int(native),
        QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                           std::min<qsizetype>(length, qsizetype(std::size(text)) - 1))
            .trimmed()};
}

// How a result column is read.
enum class Reading { Integer, Float, DateTime, Time, Bytes, Text };

// As Qt's driver reads each type for the layer (see readQtRows): the layer's type follows.
Reading readingOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return Reading::Integer;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Reading::Float;
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return Reading::DateTime;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return Reading::Time;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Reading::Bytes;
    default:
        return Reading::Text;
    }
}

FieldType fieldTypeOf(Reading reading) {
    switch (reading) {
    case Reading::Integer:
        return FieldType::Integer;
    case Reading::Float:
        return FieldType::Float;
    case Reading::DateTime:
        return FieldType::DateTime;
    default:
        return FieldType::Text;
    }
}

[[noreturn]] void failRead(SQLHSTMT statement) {
    throw turn::ReadFailure{statementDiagnostic(statement)};
}

// A long value in pieces, as texts (wide characters) or bytes: false for NULL.
template <typename Unit>
bool readPieces(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType,
                std::vector<Unit>& out) {
    constexpr SQLLEN kPiece = 4096;
    // A text piece ends in a terminator that is not part of the value.
    const SQLLEN kTerminator = cType == SQL_C_WCHAR ? 1 : 0;
    std::vector<Unit> piece(size_t(kPiece + kTerminator));
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN r = SQLGetData(statement, column, cType, piece.data(),
                                       SQLLEN(piece.size() * sizeof(Unit)), &length);
        if (r == SQL_NO_DATA) {
            return true;
        }
        if (!succeeded(r)) {
            failRead(statement);
        }
        if (length == SQL_NULL_DATA) {
            return false;
        }
        // A piece cut short says so with the whole length left, or SQL_NO_TOTAL.
        const bool cut = length == SQL_NO_TOTAL || length > SQLLEN(kPiece * sizeof(Unit));
        const size_t units = cut ? size_t(kPiece) : size_t(length) / sizeof(Unit);
        out.insert(out.end(), piece.begin(), piece.begin() + qsizetype(units));
        if (r == SQL_SUCCESS) {
            return true;
        }
    }
}

template <typename T>
bool readFixed(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, T& value) {
    SQLLEN length = 0;
    if (!succeeded(SQLGetData(statement, column, cType, &value, sizeof value, &length))) {
        failRead(statement);
    }
    return length != SQL_NULL_DATA;
}

QVariant readValue(SQLHSTMT statement, SQLUSMALLINT column, Reading reading) {
    switch (reading) {
    case Reading::Integer: {
        SQLBIGINT v = 0;
        return readFixed(statement, column, SQL_C_SBIGINT, v) ? QVariant::fromValue<qint64>(v)
                                                              : QVariant();
    }
    case Reading::DateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!readFixed(statement, column, SQL_C_TYPE_TIMESTAMP, t)) {
            return {};
        }
        return QDateTime(QDate(t.year, t.month, t.day),
                         QTime(t.hour, t.minute, t.second, int(t.fraction / 1000000)));
    }
    case Reading::Time: {
        SQL_TIME_STRUCT t{};
        return readFixed(statement, column, SQL_C_TYPE_TIME, t)
                   ? QVariant(QTime(t.hour, t.minute, t.second))
                   : QVariant();
    }
    case Reading::Bytes: {
        std::vector<char> bytes;
        return readPieces(statement, column, SQL_C_BINARY, bytes)
                   ? QVariant(QByteArray(bytes.data(), qsizetype(bytes.size())))
                   : QVariant();
    }
    case Reading::Float:
    case Reading::Text:
        break;
    }
    // Decimals as their digits, as Qt's driver reads them at high precision, then as a double.
    std::vector<char16_t> units;
    if (!readPieces(statement, column, SQL_C_WCHAR, units)) {
        return {};
    }
    const QString text = QString::fromUtf16(units.data(), qsizetype(units.size()));
    return reading == Reading::Float ? QVariant(text.toDouble()) : QVariant(text);
}

ResultSet readResult(SQLHSTMT statement, SQLSMALLINT columns) {
    ResultSet result;
    std::vector<Reading> readings;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!succeeded(SQLDescribeColW(statement, c, name, SQLSMALLINT(std::size(name)),
                                       &nameLength, &sqlType, &size, &digits, &nullable))) {
            failRead(statement);
        }
        readings.push_back(readingOf(sqlType));
        const FieldType type = fieldTypeOf(readings.back());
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
            failRead(statement);
        }
        std::vector<QVariant> row;
        row.reserve(readings.size());
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            row.push_back(readValue(statement, c, readings[c - 1]));
        }
        result.rows.push_back(std::move(row));
    }
    result.rowsAffected = qint64(result.rows.size());
    return result;
}

turn::Answer answerOf(SQLRETURN r) {
    switch (r) {
    case SQL_SUCCESS:
        return turn::Answer::Success;
    case SQL_SUCCESS_WITH_INFO:
        return turn::Answer::SuccessWithInfo;
    case SQL_NO_DATA:
        return turn::Answer::NoData;
    default:
        return turn::Answer::Error; // SQL_NEED_DATA included: no value is sent at execution
    }
}

turn::RowStatus rowStatusOf(SQLUSMALLINT s) {
    switch (s) {
    case SQL_PARAM_SUCCESS:
        return turn::RowStatus::Success;
    case SQL_PARAM_SUCCESS_WITH_INFO:
        return turn::RowStatus::SuccessWithInfo;
    case SQL_PARAM_ERROR:
        return turn::RowStatus::Error;
    case SQL_PARAM_DIAG_UNAVAILABLE:
        return turn::RowStatus::DiagnosticsUnavailable;
    default:
        return turn::RowStatus::Unused;
    }
}

// A turn on a statement handle: the rows' values bound as arrays, the driver's answers read
// from the handle. The buffers the driver writes into outlive the handle.
class HandleTurn : public turn::Answers {
public:
    HandleTurn(SQLHDBC connection, const std::vector<QList<QVariant>>& rows, size_t begin,
               size_t end)
        : status_(end - begin, SQL_PARAM_UNUSED) {
        const qsizetype columns = rows[begin].size();
        parameters_.reserve(size_t(columns));
        for (qsizetype c = 0; c < columns; ++c) {
            parameters_.emplace_back(columnKind(rows, c), rows, c, begin, end);
        }
        statement_ = std::make_unique<StatementHandle>(connection);
    }
    ~HandleTurn() override { statement_.reset(); } // before the buffers it writes into
    HandleTurn(const HandleTurn&) = delete;
    HandleTurn& operator=(const HandleTurn&) = delete;

    // Throws ReadFailure when the statement cannot be made ready.
    void prepare(const QString& text, int timeoutSeconds) {
        h_ = statement_->get();
        if (h_ == SQL_NULL_HSTMT) {
            throw turn::ReadFailure{Diagnostic{QStringLiteral("08S01"), 0,
                                               QStringLiteral("(no connection to the server)")}};
        }
        text_ = text;
        if (timeoutSeconds > 0) {
            SQLSetStmtAttr(h_, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
        }
        if (!succeeded(SQLSetStmtAttr(h_, SQL_ATTR_PARAM_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0)) ||
            !succeeded(SQLSetStmtAttr(h_, SQL_ATTR_PARAMSET_SIZE,
                                      reinterpret_cast<SQLPOINTER>(SQLULEN(status_.size())), 0)) ||
            !succeeded(SQLSetStmtAttr(h_, SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0)) ||
            !succeeded(SQLSetStmtAttr(h_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0))) {
            failRead(h_);
        }
        for (size_t c = 0; c < parameters_.size(); ++c) {
            if (!succeeded(parameters_[c].bind(h_, SQLUSMALLINT(c + 1)))) {
                failRead(h_);
            }
        }
    }

    turn::Answer execute() override {
        return answerOf(SQLExecDirectW(h_, const_cast<SQLWCHAR*>(wide(text_)), SQL_NTS));
    }
    turn::Answer moreResults() override { return answerOf(SQLMoreResults(h_)); }
    int resultColumns() override {
        SQLSMALLINT columns = 0;
        if (!succeeded(SQLNumResultCols(h_, &columns))) {
            failRead(h_);
        }
        return columns;
    }
    ResultSet readResult() override {
        SQLSMALLINT columns = 0;
        if (!succeeded(SQLNumResultCols(h_, &columns))) {
            failRead(h_);
        }
        return ::db::odbc::readResult(h_, columns);
    }
    std::vector<std::pair<Diagnostic, qint64>> records() override {
        std::vector<std::pair<Diagnostic, qint64>> out;
        for (SQLSMALLINT i = 1; i < 20; ++i) {
            const std::optional<Diagnostic> d = record(h_, i);
            if (!d) {
                break;
            }
            SQLLEN row = 0;
            if (!succeeded(SQLGetDiagField(SQL_HANDLE_STMT, h_, i, SQL_DIAG_ROW_NUMBER, &row, 0,
                                           nullptr))) {
                row = 0;
            }
            out.emplace_back(*d, qint64(std::max<SQLLEN>(row, 0)));
        }
        return out;
    }
    std::vector<turn::RowStatus> status() override {
        std::vector<turn::RowStatus> out;
        out.reserve(status_.size());
        for (SQLUSMALLINT s : status_) {
            out.push_back(rowStatusOf(s));
        }
        return out;
    }

private:
    std::vector<ParameterArray> parameters_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN processed_ = 0;
    std::unique_ptr<StatementHandle> statement_;
    SQLHSTMT h_ = SQL_NULL_HSTMT;
    QString text_;
};

} // namespace

Diagnostic statementDiagnostic(void* statementHandle) {
    Diagnostic first;
    bool firstIsWarning = true;
    QStringList texts;
    for (SQLSMALLINT i = 1; i < 20; ++i) {
        const std::optional<Diagnostic> d = record(statementHandle, i);
        if (!d) {
            break;
        }
        texts << d->text;
        if (firstIsWarning && (i == 1 || !d->sqlState.startsWith(QLatin1String("01")))) {
            first = *d;
            firstIsWarning = d->sqlState.startsWith(QLatin1String("01"));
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

std::vector<ResultSet> ArrayStatement::run(void* connectionHandle, const QString& text,
                                           const std::vector<QList<QVariant>>& rows,
                                           int timeoutSeconds, qsizetype rowsPerTurn) {
    std::vector<ResultSet> results;
    results.reserve(rows.size());
    const size_t perTurn = size_t(std::max<qsizetype>(rowsPerTurn, 1));
    for (size_t begin = 0; begin < rows.size(); begin += perTurn) {
        const size_t end = std::min(rows.size(), begin + perTurn);
        HandleTurn answers(connectionHandle, rows, begin, end);
        try {
            answers.prepare(text, timeoutSeconds);
        } catch (const turn::ReadFailure& f) {
            throw ArrayFailure{-1, qint64(rows.size()), f.diagnostic};
        }
        turn::collect(answers, begin, end - begin, rows.size(), results);
    }
    return results;
}

} // namespace db::odbc
