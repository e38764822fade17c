/*
 * Installs fresh data modules as the globals DM and DmConfig for a test and puts back what they
 * replaced. The constructor records the working directory and both globals, then moves into a
 * temporary folder holding Server.Dat. There it builds the modules and services; the destructor
 * undoes this in reverse.
 */
#include "support/DemoModules.h"

#include "support/DemoServer.h"

#include <QDir>
#include <QFile>

namespace testing_support {

DemoModules::DemoModules(int userId, int menuId, const QString& folder)
    : DemoModules(userId, menuId, folder, QString()) {}

std::unique_ptr<DemoModules> DemoModules::onServer(const QString& serverName, int userId,
                                                   int menuId) {
    return std::unique_ptr<DemoModules>(new DemoModules(userId, menuId, QString(), serverName));
}

DemoModules::DemoModules(int userId, int menuId, const QString& folder, const QString& serverName)
    : serverName_(serverName), previousDir_(QDir::currentPath()), previousDm_(DM),
      previousConfig_(DmConfig) {
    // Only a folder-based server sets folder_; an empty folder asks for a new demo server.
    if (serverName_.isEmpty()) {
        folder_ = folder.isEmpty() ? freshDemoServer() : folder;
    }
    QDir::setCurrent(work_.path());
    // The relative name puts Server.Dat in the temporary folder; if opening fails nothing is
    // written.
    QFile f(QStringLiteral("Server.Dat"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(this->serverName().toUtf8() + "\r\n");
    }
    f.close();
    dm_ = std::make_unique<TDM>();
    dm_->CommandLine = {QStringLiteral("ordertool"), QString::number(menuId),
                        QString::number(userId),     QStringLiteral("NVKDC"),
                        QStringLiteral("x"),         QStringLiteral("4")};
    DM = dm_.get();
    config_ = std::make_unique<TDMConfig>();
    DmConfig = config_.get();
    DmConfig->MenuId = menuId;
    DmConfig->UserId = userId;
    DmConfig->CheckRight(menuId, userId);
    DmConfig->GetCompanyConfig(QStringLiteral("NVKDC"));
    services_ = std::make_unique<data::DataModuleServices>(*dm_, *config_);
}

DemoModules::~DemoModules() {
    // Services are built from the modules, so they go first; the globals are restored only once
    // the modules are destroyed.
    services_.reset();
    config_.reset();
    dm_.reset();
    DM = previousDm_;
    DmConfig = previousConfig_;
    QDir::setCurrent(previousDir_);
}

QString DemoModules::serverName() const {
    return serverName_.isEmpty() ? testing_support::serverName(folder_) : serverName_;
}

} // namespace testing_support
