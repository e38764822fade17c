#include "data/DocumentServices.h"

#include "data/Dm_Config.h"
#include "data/U_DM.h"

namespace data {

DataModuleServices::DataModuleServices(TDM& dm, TDMConfig& config) : dm_(dm), config_(config) {
    run_.userId = config.UserId;
    run_.company = dm.CommandLine.value(3).trimmed();
    run_.formMode = config.FormMode;
    run_.menuId = config.MenuId;
    run_.accessRight = config.AccessRight;
    run_.addRight = config.AddRight;
}

const RunContext& DataModuleServices::run() {
    // Read on first need: windows are made before the configuration connection is needed.
    if (!userCodeRead_) {
        db::Query& user = config_.QUser;
        user.close();
        user.params().set(QStringLiteral("uid"), run_.userId);
        user.open();
        run_.userCode = user.isEmpty() ? QString() : user[QStringLiteral("Code")].asString();
        user.close();
        userCodeRead_ = true;
    }
    return run_;
}

QString DataModuleServices::nextDocumentNo(const QString& code, const QDateTime& date) {
    return dm_.NextDocumentNo(code, date);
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
