#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
class Query;
} // namespace db

class TDM;
class TDMConfig;

namespace data {

// Who runs the program and on what: written once while starting, only read afterwards.
struct RunContext {
    int userId = 0;
    QString userCode; // the user's code in the configuration database
    QString company;  // the company database named on the command line
    int formMode = 0;
    int menuId = 0;
    bool accessRight = false;
    bool addRight = false;
};

// What a document's database work needs from the rest of the system. The documents are
// given one instead of reaching the data modules, so tests and benchmarks hand them theirs.
class DocumentServices {
public:
    virtual ~DocumentServices() = default;

    virtual const RunContext& run() = 0;
    // A fresh document number from the server for the code and the date's year.
    virtual QString nextDocumentNo(const QString& code, const QDateTime& date) = 0;
    // count fresh numbers, in the order count calls of nextDocumentNo would issue them; a
    // server that can draws them together.
    virtual QStringList nextDocumentNos(const QString& code, const QDateTime& date, int count) {
        QStringList numbers;
        for (int i = 0; i < count; ++i) {
            numbers << nextDocumentNo(code, date);
        }
        return numbers;
    }
    virtual QDateTime serverDateTime() = 0;
    // The business connection, for units of work.
    virtual db::Connection& business() = 0;
    // The numbering settings of a document code (parameters GetCode, GetYear; AutoRun).
    virtual db::Query& numberingSettings() = 0;
};

// The services as the application's two data modules give them. The run context is read
// from the modules, as start-up has filled them, when this is made.
class DataModuleServices final : public DocumentServices {
public:
    DataModuleServices(TDM& dm, TDMConfig& config);

    const RunContext& run() override;
    QString nextDocumentNo(const QString& code, const QDateTime& date) override;
    QStringList nextDocumentNos(const QString& code, const QDateTime& date, int count) override;
    QDateTime serverDateTime() override;
    db::Connection& business() override;
    db::Query& numberingSettings() override;

private:
    TDM& dm_;
    RunContext run_;
};

} // namespace data
