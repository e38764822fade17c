// The application-wide error handler: the log row, the explanation and the dialog text.
#include "data/Dm_Config.h"
#include "data/U_DM.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "support/DemoServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// CR is character 13, the separator errorDialogText puts after the explanation and again after the
// upper-cased message; every expected dialog text below is built with it.
const QChar CR(13);

// A message holding both the network fragment and the duplicate-key fragment gets the network
// explanation only, and 'cannot INSERT duplicate' still matches in spite of its case. A NULL into
// 'Qty' gets nothing while the same words for 'Price' do, so the Price fragment includes its
// column.
TEST(ErrorTranslation, FirstMatchingFragmentWinsWithoutRegardToCase) {
    struct Case {
        const char* message;
        const char* explanation;
    };
    const Case cases[] = {
        {"Cannot insert the value NULL into column 'Price', table 'productprice'",
         "กำหนดราคาไม่ครบถ้วน"},
        {"Possible network error. Cannot insert duplicate key row",
         "ระบบเครือข่าย หรือ คอมพิวเตอร์แม่ข่ายมีปัญหา ติดต่อเครื่องแม่ข่ายไม่ได้"},
        {"cannot INSERT duplicate key row in object 'TranBranch'", "ข้อมูลที่เพิ่มซ้ำกับข้อมูลที่มีอยู่แล้ว"},
        {"'32/13/2024' is not a valid date", "ป้อนวันที่ไม่ถูกต้อง"},
        {"sql server connection TIMED OUT",
         "เครื่องแม่ข่ายตัดการติดต่อ เพราะเครื่องนี้อาจเรียกข้อมูลปริมาณมากเกินไป"},
        {"Cannot insert the value NULL into column 'Qty'", ""},
        {"no such table: Foo", ""},
    };
    // An empty expected string means explainError returns an empty text when no fragment matches,
    // as for 'no such table: Foo'.
    for (const Case& c : cases) {
        EXPECT_EQ(TDM::explainError(QString::fromUtf8(c.message)), QString::fromUtf8(c.explanation))
            << c.message;
    }
    // A fault of the server's disk is explained as one, whatever the engine's own words.
    for (const char* native : {"disk I/O error", "database or disk is full",
                               "could not extend file: No space left on device"}) {
        // storageFaultMessage turns each engine's own words into one text. Only the start of its
        // explanation is checked, so whatever follows that opening may differ between the three
        // native messages.
        const QString explained =
            TDM::explainError(db::storageFaultMessage(QString::fromUtf8(native)));
        EXPECT_TRUE(explained.startsWith(QStringLiteral("ไฟล์ฐานข้อมูลของเครื่องแม่ข่ายมีปัญหา")))
            << native << ": " << explained.toStdString();
    }
}

// Upper-casing leaves Thai letters as they are, as in 'disk full: ข้อมูล'. With no explanation the
// dialog text starts with the bare CR.
TEST(ErrorTranslation, DialogTextIsExplanationThenUpperCasedMessage) {
    EXPECT_EQ(TDM::errorDialogText(QStringLiteral("Cannot insert the value NULL into column "
                                                  "'Price'")),
              QStringLiteral("กำหนดราคาไม่ครบถ้วน") + CR +
                  QStringLiteral("CANNOT INSERT THE VALUE NULL INTO COLUMN 'PRICE'") + CR);
    EXPECT_EQ(TDM::errorDialogText(QStringLiteral("disk full: ข้อมูล")),
              QString(CR) + QStringLiteral("DISK FULL: ข้อมูล") + CR);
}

// Each test runs with a fresh temporary directory as the current one, holding a Server.Dat that
// names a fresh demo server. The global DmConfig and DM point at this fixture's objects, and the
// dialog is replaced by a lambda that only collects its texts in shown_.
class ErrorHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous directory is kept so that TearDown can make it current again once the TDM
        // is gone.
        previousDir_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        folder_ = testing_support::freshDemoServer();
        writeServerDat(testing_support::serverName(folder_));
        dmConfig_ = std::make_unique<TDMConfig>();
        dm_ = std::make_unique<TDM>();
        DmConfig = dmConfig_.get();
        DM = dm_.get();
        // loggedMessages expects every log row to carry these two values, so they are set before
        // any error is raised.
        DmConfig->UserId = 2;
        DmConfig->MenuId = 101;
        dm_->showErrorDialog = [this](const QString& text) { shown_ << text; };
    }
    void TearDown() override {
        // The TDM goes first, then its configuration, and the working directory is restored last.
        dm_.reset();
        dmConfig_.reset();
        QDir::setCurrent(previousDir_);
    }
    // Opening WriteOnly truncates the file, so a second call replaces the server line written in
    // SetUp. The unreachable-log test depends on this.
    void writeServerDat(const QString& line) {
        QFile f(work_.filePath(QStringLiteral("Server.Dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line.toLocal8Bit() + "\r\n");
    }
    // Reads every ErrorLog row in Id order through the DmCfg connection and returns the messages.
    // As it goes, it checks each row's UserId and MenuId against the values set in SetUp.
    QStringList loggedMessages() {
        db::Query q(QStringLiteral("DmCfg"),
                    db::SqlSource("select ErrorMsg, UserId, MenuId, LogName from ErrorLog "
                                  "order by Id"));
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            out << q.fieldByName(QStringLiteral("ErrorMsg")).asString();
            EXPECT_EQ(q.fieldByName(QStringLiteral("UserId")).asInteger(), 2);
            EXPECT_EQ(q.fieldByName(QStringLiteral("MenuId")).asInteger(), 101);
        }
        return out;
    }

    QTemporaryDir work_;
    QString previousDir_;
    QString folder_;
    std::unique_ptr<TDMConfig> dmConfig_;
    std::unique_ptr<TDM> dm_;
    QStringList shown_;
};

// The log keeps the message exactly as raised, while the dialog shows its errorDialogText. Here
// that starts with the duplicate-row explanation.
TEST_F(ErrorHandler, LogsTheMessageAsRaisedThenShowsItExplained) {
    const QString msg = QStringLiteral("Cannot insert duplicate key row in object 'OrderShereHd'.");
    dm_->ApplicationEvents1Exception(std::make_exception_ptr(db::DbError(msg)));
    EXPECT_EQ(loggedMessages(), QStringList{msg});
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_EQ(shown_[0], TDM::errorDialogText(msg));
    EXPECT_TRUE(shown_[0].startsWith(QStringLiteral("ข้อมูลที่เพิ่มซ้ำกับข้อมูลที่มีอยู่แล้ว")));
}

// SilentAbort is an exception the handler swallows: no dialog text is collected and no ErrorLog
// row is written.
TEST_F(ErrorHandler, SilentAbortIsNeitherLoggedNorShown) {
    dm_->ApplicationEvents1Exception(std::make_exception_ptr(ui::SilentAbort{}));
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_TRUE(loggedMessages().isEmpty());
}

// After SetUp, Server.Dat is rewritten to name a sqlite file under work_ that does not exist. The
// dialog lambda raises a second error through the handler while the first one is being shown.
TEST_F(ErrorHandler, UnreachableLogStillShowsTheOriginalErrorAndDoesNotRecurse) {
    writeServerDat(QStringLiteral("sqlite:") + work_.filePath(QStringLiteral("gone")));
    int shownWhileHandling = 0;
    dm_->showErrorDialog = [&](const QString& text) {
        shown_ << text;
        // An error raised while the dialog is up must not re-enter the handler.
        dm_->ApplicationEvents1Exception(std::make_exception_ptr(std::runtime_error("inner")));
        ++shownWhileHandling;
    };
    dm_->ApplicationEvents1Exception(std::make_exception_ptr(db::DbError(QStringLiteral("boom"))));
    // Exactly one dialog text is collected, so the inner runtime_error did not show a dialog of
    // its own. shownWhileHandling reaching 1 shows that the inner call returned.
    ASSERT_EQ(shown_.size(), 1);
    // 'boom' matches no fragment, so the explanation part is empty and the text is CR, 'BOOM', CR.
    EXPECT_EQ(shown_[0], QString(CR) + QStringLiteral("BOOM") + CR);
    EXPECT_EQ(shownWhileHandling, 1);
}

// explainedAs names the text whose explanation the dialog must show, so the test needs no copy of
// the translations. Connection, Storage and DuplicateKey choose by kind. NullNotAllowed and Other
// fall back to the message: 'Price' matches its fragment and 'qty' does not.
TEST_F(ErrorHandler, ExplainsByTheErrorsKindAndFallsBackToItsText) {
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
    // shown_ is cleared for each case so that the size check counts only this case's dialog.
    for (const auto& c : cases) {
        shown_.clear();
        const QString message = QString::fromUtf8(c.message);
        dm_->ApplicationEvents1Exception(
            std::make_exception_ptr(db::DbError(message, QString(), 0, c.kind)));
        ASSERT_EQ(shown_.size(), 1) << c.message;
        // For the Connection case this is the explanation of 'Possible network error', even though
        // the server's words were 'server closed the connection unexpectedly'.
        const QString explanation = TDM::explainError(QString::fromUtf8(c.explainedAs));
        // The dialog's layout is the text's own: explanation, CR, the message upper-cased, CR.
        EXPECT_EQ(shown_[0], explanation + CR + TDM::errorDialogText(message).section(CR, 1))
            << c.message;
    }
}

} // namespace
