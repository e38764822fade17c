/*
 * Serves DocumentServices from the application's data modules. The constructor copies the run
 * context once, from the configuration module and from command-line argument 3. Every other method
 * forwards to the TDM module, and the connection and numbering query are handed out by reference.
 */
#include "data/DocumentServices.h"

#include "data/Dm_Config.h"
#include "data/U_DM.h"

namespace data {

DataModuleServices::DataModuleServices(TDM& dm, TDMConfig& config) : dm_(dm) {
    run_.userId = config.UserId;
    run_.company = dm.CommandLine.value(3).trimmed();
    run_.formMode = config.FormMode;
    run_.menuId = config.MenuId;
    run_.accessRight = config.AccessRight;
    run_.addRight = config.AddRight;
    // Read here, once: a save must not wait on the configuration database under its lock.
    db::Query& user = config.QUser;
    // The query is closed before its uid is set and then reopened, so a query that start-up left
    // open is run again for this user. An unknown user leaves userCode empty.
    user.close();
    user.params().set(QStringLiteral("uid"), run_.userId);
    user.open();
    run_.userCode = user.isEmpty() ? QString() : user[QStringLiteral("Code")].asString();
    user.close();
}

const RunContext& DataModuleServices::run() {
    return run_;
}

QString DataModuleServices::nextDocumentNo(const QString& code, const QDateTime& date) {
    return dm_.NextDocumentNo(code, date);
}

QStringList DataModuleServices::nextDocumentNos(const QString& code, const QDateTime& date,
                                                int count) {
    return dm_.NextDocumentNos(code, date, count);
}

QDateTime DataModuleServices::serverDateTime() {
    return dm_.ServerDateTime();
}

db::Connection& DataModuleServices::business() {
    return dm_.DMdata;
}

db::Query& DataModuleServices::numberingSettings() {
    return dm_.QDocumentNo;
}

} // namespace data
