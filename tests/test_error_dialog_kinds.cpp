// The error dialog explains a database error by its kind, whatever words the engine used, and
// by the server's text only for kinds that do not say enough.
#include "data/Dm_Config.h"
#include "data/U_DM.h"
#include "platform/db/DbError.h"
#include "support/DemoServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ErrorDialogByKind : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        QFile f(work_.filePath(QStringLiteral("Server.Dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testing_support::serverName(testing_support::freshDemoServer()).toLocal8Bit() +
                "\r\n");
        f.close();
        dmConfig_ = std::make_unique<TDMConfig>();
        dm_ = std::make_unique<TDM>();
        DmConfig = dmConfig_.get();
        DM = dm_.get();
        dm_->showErrorDialog = [this](const QString& text) { shown_ << text; };
    }
    void TearDown() override {
        dm_.reset();
        dmConfig_.reset();
        QDir::setCurrent(previousDir_);
    }

    QTemporaryDir work_;
    QString previousDir_;
    std::unique_ptr<TDMConfig> dmConfig_;
    std::unique_ptr<TDM> dm_;
    QStringList shown_;
};

TEST_F(ErrorDialogByKind, KindChoosesTheExplanationAndTheTextFallsBack) {
    const struct {
        db::DbErrorKind kind;
        const char* message;
        const char* explainedAs; // the known message whose explanation the dialog shows
    } cases[] = {
        // Words the fragment table does not know: the kind explains them.
        {db::DbErrorKind::Connection, "server closed the connection unexpectedly",
         "Possible network error"},
        {db::DbErrorKind::Storage, "disk I/O error", "database files cannot be read or written"},
        {db::DbErrorKind::DuplicateKey, "UNIQUE constraint failed: TranBranch.Id",
         "Cannot insert duplicate"},
        // Kinds that do not say which explanation: the server's text does.
        {db::DbErrorKind::NullNotAllowed, "Cannot insert the value NULL into column 'Price'",
         "Cannot insert the value NULL into column 'Price'"},
        {db::DbErrorKind::NullNotAllowed, "null value in column \"qty\"", "no explanation"},
        {db::DbErrorKind::Other, "Cannot insert duplicate key row in object 'x'",
         "Cannot insert duplicate"},
        {db::DbErrorKind::LockTimeout, "database is locked", "no explanation"},
    };
    for (const auto& c : cases) {
        shown_.clear();
        const QString message = QString::fromUtf8(c.message);
        dm_->ApplicationEvents1Exception(
            std::make_exception_ptr(db::DbError(message, QString(), 0, c.kind)));
        ASSERT_EQ(shown_.size(), 1) << c.message;
        const QString explanation = TDM::explainError(QString::fromUtf8(c.explainedAs));
        // The dialog's layout is the text's own: explanation, CR, the message upper-cased, CR.
        EXPECT_EQ(shown_[0],
                  explanation + QChar(13) + TDM::errorDialogText(message).section(QChar(13), 1))
            << c.message;
    }
}

} // namespace
