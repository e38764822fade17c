/*
 * Implements the business data module. It fills the DMDATA connection's parameters before each
 * connect and prepares the numbering query and the two stored procedures for document numbers and
 * the server's clock. It also turns escaped exceptions into an error-log entry and a dialog. The
 * error text follows one path: messageOf takes the text from the exception, explanationOf picks an
 * explanation by the error's kind or by the first known fragment in kTranslations, and dialogText
 * joins the two. The global DM is cleared when the module it points to is destroyed.
 */
#include "data/U_DM.h"

#include "data/Dm_Config.h"
#include "platform/db/DbError.h"
#include "util/Text.h"
#include "util/Workstation.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <cstdio>

// The destructor resets this only while it still points to the instance being destroyed.
TDM* DM = nullptr;

namespace {

// Both the fragment and the message are upper-cased in ASCII before matching, so the case of the
// server's text does not matter. When a message holds two fragments, the order of the table
// decides.
struct Translation {
    const char* fragment;
    const char* explanation;
};

// Known messages, tried in this order; the first whose fragment occurs wins.
const Translation kTranslations[] = {
    {"is not a valid date", "ป้อนวันที่ไม่ถูกต้อง"},
    {"Cannot insert the value NULL into column 'Transportation'", "ไม่ได้ป้อนข้อมูลการขนส่ง"},
    {"Cannot insert the value NULL into column 'Price'", "กำหนดราคาไม่ครบถ้วน"},
    {"Cannot insert the value NULL into column 'Warehouse'", "ไม่ได้ป้อนข้อมูลคลัง"},
    {"Cannot insert the value NULL into column 'Customer'", "ไม่ได้ป้อนข้อมูลลูกค้า"},
    {"Cannot insert the value NULL into column 'Vendor'", "ไม่ได้ป้อนข้อมูลเจ้าหนี้"},
    {"Cannot insert the value NULL into column 'Fraction'", "ไม่ได้ป้อนข้อมูลหน่วย หรือ ข้อมูลหน่วยผิดพลาด"},
    {"Cannot insert the value NULL into column 'Salesman'", "ไม่ได้ป้อนข้อมูลพนักงานขาย"},
    {"Possible network error", "ระบบเครือข่าย หรือ คอมพิวเตอร์แม่ข่ายมีปัญหา ติดต่อเครื่องแม่ข่ายไม่ได้"},
    // A fault of the server's own disk: a retry or a network check does not help.
    {"database files cannot be read or written",
     "ไฟล์ฐานข้อมูลของเครื่องแม่ข่ายมีปัญหา อ่านหรือบันทึกไม่ได้ (ดิสก์เต็มหรือเสีย) แจ้งผู้ดูแลระบบ"},
    {"DELETE statement conflicted with COLUMN REFERENCE",
     "ข้อมูลที่ลบถูกอ้างโดยข้อมูลอื่น ไม่สามารถลบข้อมูลนี้ได้"},
    {"Printer selected is not valid", "ยังไม่ได้กำหนดเครื่องพิมพ์ หรือ เครื่องพิมพ์มีปัญหา"},
    {"Insufficient memory", "Memory หน่วยความจำของเครื่องไม่เพียงพอ"},
    {"SQL Server connection timed out", "เครื่องแม่ข่ายตัดการติดต่อ เพราะเครื่องนี้อาจเรียกข้อมูลปริมาณมากเกินไป"},
    {"Cannot insert duplicate", "ข้อมูลที่เพิ่มซ้ำกับข้อมูลที่มีอยู่แล้ว"},
};

// The known message standing for an error of a kind every engine reports alike, whatever the
// server's own words; null for kinds whose explanation depends on the text (which column had
// no value, which statement met a reference).
const char* knownMessageOfKind(db::DbErrorKind kind) {
    // Each string returned here is a fragment in kTranslations, so explainError maps it to that
    // entry. A change to either side must keep the two equal.
    switch (kind) {
    case db::DbErrorKind::Connection:
        return "Possible network error";
    case db::DbErrorKind::Storage:
        return "database files cannot be read or written";
    case db::DbErrorKind::DuplicateKey:
        return "Cannot insert duplicate";
    default:
        return nullptr;
    }
}

// The explanation of an error: by its kind when that says it, else by the server's text.
QString explanationOf(const std::exception_ptr& error, const QString& message) {
    // Rethrowing is how the exception's type is tested, and only DbError carries a kind. Any other
    // exception, or a kind with no fixed message, falls through to matching the message text.
    try {
        std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        if (const char* known = knownMessageOfKind(e.kind())) {
            return TDM::explainError(QString::fromUtf8(known));
        }
    } catch (...) {
    }
    return TDM::explainError(message);
}

// A lone CR (13) ends each line. An empty explanation still leaves the leading CR: message
// "timeout" gives "\rTIMEOUT\r".
QString dialogText(const QString& explanation, const QString& message) {
    const QChar cr(13);
    return explanation + cr + util::upperAscii(message) + cr;
}

// std::exception text is read in the local 8-bit encoding. Anything that is neither a DbError nor
// a std::exception becomes "Unknown error".
QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// A SilentAbort ends the action with no log entry and no dialog.
bool isSilentAbort(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ui::SilentAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The arguments are captured before the connect callbacks are set, because DMdataBeforeConnect
// reads argument 3. DMdata is a member, so the captured this lives as long as the connection.
TDM::TDM(QObject* parent) : QObject(parent) {
    CommandLine = QCoreApplication::arguments();
    Due();
    DMdata.beforeConnect = [this](db::Connection& c) { DMdataBeforeConnect(c); };
    DMdata.afterConnect = [this](db::Connection& c) { DMdataAfterConnect(c); };

    // GetCode and GetYear are filled by whoever uses numberingSettings. The query is only set up
    // here, not opened.
    QDocumentNo.setObjectName(QStringLiteral("QDocumentNo"));
    QDocumentNo.setConnectionName(QStringLiteral("DMDATA"));
    QDocumentNo.setSql(db::SqlSource(
        "SELECT D.Code, D.Description, D.Prefix, D.LastNo, D.DocumentLength, D.AutoRun\n"
        "FROM DocumentNo D\n"
        "WHERE (D.Code = :GetCode) And (DocYear=:GetYear)"));

    using db::FieldType;
    using db::ParamDirection;
    // Result receives the procedure's return value. @NewNo comes back as text after execute.
    SpNextDocNo.setObjectName(QStringLiteral("SpNextDocNo"));
    SpNextDocNo.setConnectionName(QStringLiteral("DMDATA"));
    SpNextDocNo.setProcedureName(QStringLiteral("NewDocumentNo"));
    SpNextDocNo.addParam(QStringLiteral("Result"), FieldType::Integer, ParamDirection::Result);
    SpNextDocNo.addParam(QStringLiteral("@DocCode"), FieldType::Text, ParamDirection::Input);
    SpNextDocNo.addParam(QStringLiteral("@DocYear"), FieldType::Integer, ParamDirection::Input);
    SpNextDocNo.addParam(QStringLiteral("@NewNo"), FieldType::Text, ParamDirection::Output);

    SpServerTime.setObjectName(QStringLiteral("SpServerTime"));
    SpServerTime.setConnectionName(QStringLiteral("DMDATA"));
    SpServerTime.setProcedureName(QStringLiteral("ServerTime"));
    SpServerTime.addParam(QStringLiteral("Result"), FieldType::Integer, ParamDirection::Result);
    SpServerTime.addParam(QStringLiteral("@ServerTime"), FieldType::DateTime,
                          ParamDirection::Output);
}

TDM::~TDM() {
    if (DM == this) {
        DM = nullptr;
    }
}

void TDM::Due() {
    DialogColor = ui::Rgb{0, 0, 255};
}

// This runs before every connect, so the database name and server are read afresh each time. The
// parameters are cleared first so a reconnect does not add a second set. Without a configuration
// module or a stored server name, TDMConfig's default name is used.
void TDM::DMdataBeforeConnect(db::Connection& connection) {
    BusinessDatabase = CommandLine.value(3).trimmed();
    QString server = DmConfig ? DmConfig->ReadServerDat() : QString();
    if (server.isEmpty()) {
        server = TDMConfig::defaultServerName();
    }
    connection.params().clear();
    connection.params() << QStringLiteral("DATABASE NAME=") + BusinessDatabase
                        << connectionParameterList(server, 1200);
}

// The company settings, accounting periods and currencies the module could load here are
// read by nothing in this program, so the step loads nothing.
void TDM::DMdataAfterConnect(db::Connection&) {}

bool TDM::ConfirmDialog(const QString& text) {
    return ui::Prompts::current().confirm(
        {text, ui::MessageKind::Confirmation, DialogColor, ui::Rgb{255, 255, 255}});
}

// close() comes before the inputs are set. Only the year of date is sent, and the new number is
// read from the @NewNo output.
QString TDM::NextDocumentNo(const QString& code, const QDateTime& date) {
    SpNextDocNo.close();
    SpNextDocNo.paramByName(QStringLiteral("@DocCode")).value = code;
    SpNextDocNo.paramByName(QStringLiteral("@DocYear")).value = YearOf(date);
    SpNextDocNo.execute();
    return SpNextDocNo.paramByName(QStringLiteral("@NewNo")).asString();
}

QStringList TDM::NextDocumentNos(const QString& code, const QDateTime& date, int count) {
    // Each call starts as a copy of the procedure's parameter list. A negative count gives no
    // calls and an empty list. The numbers are read from each call's @NewNo in the order the calls
    // were built.
    std::vector<db::Params> calls(size_t(std::max(count, 0)), SpNextDocNo.params());
    for (db::Params& call : calls) {
        call.byName(QStringLiteral("@DocCode")).value = code;
        call.byName(QStringLiteral("@DocYear")).value = YearOf(date);
    }
    SpNextDocNo.executeBatch(calls);
    QStringList numbers;
    for (db::Params& call : calls) {
        numbers << call.byName(QStringLiteral("@NewNo")).asString();
    }
    return numbers;
}

QDateTime TDM::ServerDateTime() {
    SpServerTime.close();
    SpServerTime.execute();
    return SpServerTime.paramByName(QStringLiteral("@ServerTime")).asDateTime();
}

// This is a linear scan and the first fragment contained wins. Example: "Violation: Cannot insert
// duplicate key row" contains "CANNOT INSERT DUPLICATE", so it gets the duplicate-data
// explanation. It returns empty when nothing matches.
QString TDM::explainError(const QString& message) {
    const QString upper = util::upperAscii(message);
    for (const Translation& t : kTranslations) {
        if (upper.contains(util::upperAscii(QString::fromUtf8(t.fragment)))) {
            return QString::fromUtf8(t.explanation);
        }
    }
    return {};
}

QString TDM::errorDialogText(const QString& message) {
    return dialogText(explainError(message), message);
}

// Null errors and silent aborts are dropped first. The log is written before the dialog, so the
// entry exists even if the dialog fails, and every failure inside is caught.
void TDM::ApplicationEvents1Exception(const std::exception_ptr& error) {
    if (!error || isSilentAbort(error)) {
        return;
    }
    const QString message = messageOf(error);
    if (handling_) {
        // An error raised while an error is being shown is reported, never re-entered.
        std::fprintf(stderr, "error while handling an error: %s\n",
                     message.toLocal8Bit().constData());
        return;
    }
    handling_ = true;
    // The guard clears handling_ when the function ends, so the next error is handled normally.
    auto reset = qScopeGuard([this] { handling_ = false; });
    try {
        if (!DmConfig) {
            // Thrown so that a missing module is reported through the same stderr line as a failed
            // write.
            throw std::runtime_error("no configuration module");
        }
        DmConfig->WriteErrorLog(message);
    } catch (...) {
        // The log is out of reach: the user still sees the original error.
        std::fprintf(stderr, "error log not written (%s); error was: %s\n",
                     messageOf(std::current_exception()).toLocal8Bit().constData(),
                     message.toLocal8Bit().constData());
    }
    // The explanation may come from the error's kind, but the message shown is still the original
    // text.
    const QString text = dialogText(explanationOf(error, message), message);
    try {
        // With showErrorDialog unset, the prompts seam shows a plain error message.
        if (showErrorDialog) {
            showErrorDialog(text);
        } else {
            ui::Prompts::current().message({text, ui::MessageKind::Error});
        }
    } catch (...) {
        std::fprintf(stderr, "error dialog failed: %s\n", text.toLocal8Bit().constData());
    }
}
