// The Widgets helpers: handler guard and backstop, modal seam, message boxes, upper-case and
// numeric edits.
#include "platform/db/MemTable.h"
#include "platform/ui/DatasetModel.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Edits.h"
#include "platform/ui/GridEditors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "platform/ui/OpenFileDialog.h"
#include "platform/ui/SaveFileDialog.h"
#include "support/GuiApp.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

// Rethrows the captured exception to read its message; an exception not derived from
// std::exception reads as "?".
QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

class UiPlatform : public ::testing::Test {
protected:
    // Installs a sink that collects each delivered message and keeps the sink it replaces.
    void SetUp() override {
        testing_support::guiApp();
        previous_ = ui::setExceptionSink(
            [this](std::exception_ptr error) { delivered_ << messageOf(error); });
    }
    // Puts back the sink found at SetUp, so a test that installs its own sink leaves nothing
    // behind.
    void TearDown() override { ui::setExceptionSink(previous_); }

    ui::ExceptionSink previous_;
    QStringList delivered_;
};

// Slots for the guard test: one throws an ordinary error, one records the signal's argument, and
// one throws ui::SilentAbort.
class Handlers : public QObject {
public:
    void Fails() { throw std::runtime_error("handler failed"); }
    void Takes(bool checked) { seen << checked; }
    void Aborts() { throw ui::SilentAbort{}; }
    QList<bool> seen;
};

TEST_F(UiPlatform, GuardedHandlersHandTheirExceptionsToTheSink) {
    QPushButton button;
    // The button is checkable, so the click toggles it on and clicked carries true.
    button.setCheckable(true);
    Handlers handlers;
    int ran = 0;
    // All four are connected to one signal, and Qt calls them in this order; Takes still records
    // its argument after Fails has thrown, so each guarded slot catches only its own exception.
    QObject::connect(&button, &QPushButton::clicked, &handlers, ui::guard([&] { ++ran; }));
    ui::on(&button, &QPushButton::clicked, &handlers, &Handlers::Fails);
    ui::on(&button, &QPushButton::clicked, &handlers, &Handlers::Takes);
    ui::on(&button, &QPushButton::clicked, &handlers, &Handlers::Aborts);

    button.click();

    EXPECT_EQ(ran, 1);
    EXPECT_EQ(handlers.seen, (QList<bool>{true})) << "the signal's argument reaches the handler";
    EXPECT_EQ(delivered_, (QStringList{QStringLiteral("handler failed")}))
        << "the silent abort is swallowed";
}

// An object whose event handler throws, as a widget's event override might.
class ThrowingObject : public QObject {
public:
    // Only QEvent::User throws; every other event goes to QObject's own handling.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("event failed");
        }
        return QObject::event(e);
    }
};

TEST_F(UiPlatform, TheApplicationDeliversExceptionsEscapingEventHandlers) {
    ThrowingObject object;
    QEvent event(QEvent::User);
    // The exception is caught while the event is delivered and is handed to the sink, so sendEvent
    // returns to its caller normally.
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&object, &event));
    EXPECT_EQ(delivered_, (QStringList{QStringLiteral("event failed")}));
}

TEST_F(UiPlatform, AFailingSinkDoesNotEscape) {
    // Replaces the collecting sink for this test only; TearDown restores the earlier one.
    ui::setExceptionSink([](std::exception_ptr) { throw std::runtime_error("sink failed"); });
    // The guard must also swallow the sink's own exception, or that exception would escape the
    // guarded call.
    EXPECT_NO_THROW(ui::guard([] { throw std::runtime_error("x"); })());
}

TEST_F(UiPlatform, ScriptedModalWindowsAreShownToTheirHandlerAndRejectedWhenNoneIsLeft) {
    ui::ScriptedModalPrompts prompts;
    ui::ScopedPrompts scope(prompts);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Lookup"));
    bool wasVisible = false;
    // One scripted answer: the handler sees the dialog already shown, accepts it and returns its
    // result.
    prompts.answerModal([&](QDialog& shown) {
        wasVisible = shown.isVisible();
        shown.accept();
        return shown.result();
    });

    EXPECT_EQ(ui::execModal(dialog), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    // With no answer left the dialog is rejected, and it is hidden again afterwards.
    EXPECT_EQ(ui::execModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    // Both showings are recorded with title and result, whether answered or not.
    ASSERT_EQ(prompts.modals().size(), 2U);
    EXPECT_EQ(prompts.modals()[0].title, QStringLiteral("Lookup"));
    EXPECT_EQ(prompts.modals()[0].result, QDialog::Accepted);
    EXPECT_EQ(prompts.modals()[1].result, QDialog::Rejected);

    // One Yes is queued: the first question gets it, the second finds none and gets No, and both
    // texts are recorded.
    prompts.answer(true);
    EXPECT_TRUE(ui::Prompts::current().confirm({QStringLiteral("Q ?")}));
    EXPECT_FALSE(ui::Prompts::current().confirm({QStringLiteral("Q ?")})) << "No when dry";
    EXPECT_EQ(prompts.texts(), (QStringList{QStringLiteral("Q ?"), QStringLiteral("Q ?")}));
}

// The file windows leave every question to the prompts: a name to open that does not exist
// is told there and the window asked again; a file to save over is asked about there. A box
// of the file window's own would escape the seam (tests could not answer it, nor would it
// speak the user's language); one that shows is closed and counted here.
TEST_F(UiPlatform, TheFileWindowsAskThroughThePromptsNeverABoxOfTheirOwn) {
    ui::ScriptedModalPrompts prompts;
    ui::ScopedPrompts scope(prompts);
    QStringList ownBoxes;
    QTimer closer;
    // Polls every 20 ms for a modal QMessageBox, records its text and rejects it, so a box of the
    // window's own neither blocks the test nor goes unseen.
    QObject::connect(&closer, &QTimer::timeout, [&ownBoxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ownBoxes << box->text();
            box->reject();
        }
    });
    closer.start(20);
    // Typed into the window and confirmed with its button, as a person does.
    const auto typed = [&prompts](const QString& path) {
        // Each call queues one answer that selects the path in the file window and accepts it.
        prompts.answerModal([path](QDialog& d) {
            dynamic_cast<QFileDialog&>(d).selectFile(path);
            d.accept(); // QFileDialog's own, through QDialog's public slot
            return d.result();
        });
    };
    QTemporaryDir dir;
    // A non-ASCII file name, created empty, checks that such a path comes back unchanged.
    const QString existing = dir.filePath(QStringLiteral("มีอยู่.csv"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Two answers are queued: the missing name is refused and the window shown again, and the
    // second showing takes the existing file.
    typed(dir.filePath(QStringLiteral("missing.csv")));
    typed(existing);
    EXPECT_EQ(ui::chooseFileToOpen(nullptr, ui::spreadsheetFilters()), existing);
    EXPECT_EQ(prompts.modals().size(), 2u) << "asked again after the missing name";
    EXPECT_TRUE(ownBoxes.isEmpty()) << ownBoxes.join(QLatin1Char('|')).toStdString();
    // The refusal is the only prompt text, and it names the missing file.
    ASSERT_EQ(prompts.texts().size(), 1);
    EXPECT_TRUE(prompts.texts()[0].contains(QStringLiteral("missing.csv")));

    // Empties what was recorded, so the save part's prompts are counted from zero.
    prompts.clear();
    typed(existing);
    // The Yes for the replace question, which choosing the existing file raises.
    prompts.answer(true);
    ui::SaveFileRequest request;
    request.types = {{QStringLiteral("CSV (*.csv)"), QStringLiteral("csv")}};
    request.replaceQuestion = QStringLiteral("Replace %1?");
    EXPECT_EQ(ui::pickSaveFile(nullptr, request), existing);
    // Exactly one prompt is recorded, and it is a confirmation.
    ASSERT_EQ(prompts.entries().size(), 1u);
    EXPECT_TRUE(prompts.entries()[0].confirmation);

    EXPECT_TRUE(ownBoxes.isEmpty()) << ownBoxes.join(QLatin1Char('|')).toStdString();
}

// The name saved to: an offered suffix stays, the chosen type's is added to any other; under
// "All files" any suffix typed stays and a name without one gets the first type's.
TEST_F(UiPlatform, TheSaveWindowGivesTheNameTheSuffixOfItsType) {
    ui::ScriptedModalPrompts prompts;
    ui::ScopedPrompts scope(prompts);
    QTemporaryDir dir;
    ui::SaveFileRequest request;
    // The second type has no suffix, so under it a name without a suffix takes the first type's.
    request.types = {{QStringLiteral("CSV (*.csv)"), QStringLiteral("csv")},
                     {QStringLiteral("All files (*)"), QString()}};
    // Traced: under CSV, "rows.txt" gets ".csv" added and becomes "rows.txt.csv", while "rows.CSV"
    // keeps its suffix whatever its case; under All files, "rows" has no suffix and takes "csv",
    // while "rows.txt" keeps ".txt".
    const struct {
        const char* typed;
        const char* filter;
        const char* saved;
    } cases[] = {
        {"rows", "CSV (*.csv)", "rows.csv"},         {"rows.CSV", "CSV (*.csv)", "rows.CSV"},
        {"rows.txt", "CSV (*.csv)", "rows.txt.csv"}, {"rows", "All files (*)", "rows.csv"},
        {"rows.txt", "All files (*)", "rows.txt"},   {"rows.csv", "All files (*)", "rows.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.filter);
        // The handler sets filter and name and returns Accepted without calling accept; that
        // returned value is the answer pickSaveFile acts on.
        prompts.answerModal([&](QDialog& d) {
            auto& dialog = dynamic_cast<QFileDialog&>(d);
            dialog.selectNameFilter(QString::fromUtf8(c.filter));
            dialog.selectFile(dir.filePath(QString::fromUtf8(c.typed)));
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(ui::pickSaveFile(nullptr, request), dir.filePath(QString::fromUtf8(c.saved)));
    }
}

// The real confirmation box, shown without a modal loop: Yes is the default, Esc and the
// close box answer No, and the box shows the request's colours.
TEST_F(UiPlatform, ConfirmationBoxAnswersAndColours) {
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> answer;
        QMessageBox::StandardButton expected;
    } answers[] = {
        {"Enter", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, QMessageBox::Yes},
        {"Esc", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, QMessageBox::No},
        {"close box", [](QMessageBox& b) { b.close(); }, QMessageBox::No},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.how);
        // A new box for each answer; the request gives the text, the kind, then the background and
        // text colours that the checks below read.
        const auto box = ui::WidgetPrompts::confirmBox({QStringLiteral("Exit Program ?"),
                                                        ui::MessageKind::Confirmation,
                                                        {0, 128, 0},
                                                        {255, 255, 255}});
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->text(), QStringLiteral("Exit Program ?"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        box->show();
        box->activateWindow();
        // Waits, by default up to five seconds, until the box is the active window, so that key
        // clicks reach it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box.get(); }));
        const QImage shot = box->grab().toImage();
        // The pixel at (2, 2), at the box's edge, reads the background colour.
        EXPECT_EQ(shot.pixelColor(2, 2), QColor(0, 128, 0));
        // qt_msgbox_label is the object name of QMessageBox's text label.
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        a.answer(*box);
        // clickedButton is the button that the key or the close chose; Enter gives Yes, while Esc
        // and the close box both give No.
        EXPECT_EQ(box->standardButton(box->clickedButton()), a.expected);
    }
}

// Each message kind maps to one QMessageBox icon; Error shows as Critical.
TEST_F(UiPlatform, MessageBoxesShowTheIconOfTheirKind) {
    const struct {
        ui::MessageKind kind;
        QMessageBox::Icon icon;
    } kinds[] = {{ui::MessageKind::Information, QMessageBox::Information},
                 {ui::MessageKind::Warning, QMessageBox::Warning},
                 {ui::MessageKind::Error, QMessageBox::Critical},
                 {ui::MessageKind::Question, QMessageBox::Question}};
    for (const auto& k : kinds) {
        const auto box = ui::WidgetPrompts::messageBox({QStringLiteral("text"), k.kind});
        EXPECT_EQ(box->icon(), k.icon);
        EXPECT_EQ(box->text(), QStringLiteral("text"));
    }
}

TEST_F(UiPlatform, UpperCaseEditsKeepTypedAndAssignedTextInUpperCase) {
    QLineEdit edit;
    // Text from setText and text typed key by key are both upper-cased.
    ui::setUpperCase(&edit);
    edit.setText(QStringLiteral("ord-6701"));
    EXPECT_EQ(edit.text(), QStringLiteral("ORD-6701"));
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("ab1c"));
    EXPECT_EQ(edit.text(), QStringLiteral("AB1C"));
    edit.setText(QStringLiteral("สาขา a"));
    // Thai has no case and is kept; only the Latin letter changes.
    EXPECT_EQ(edit.text(), QStringLiteral("สาขา A"));
}

// Types text key by key; QTest::keyClicks knows ASCII keys only, so Thai digits go as key
// events that carry their text.
void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // Key_unknown carrying the character as text lets the edit's own filter see the
            // character and judge it.
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

TEST_F(UiPlatform, NumericEditsTakeDigitsOnePointAndALeadingMinusOnly) {
    // Traced: in "1.2.3" the second point is refused, leaving "1.23"; in "1-2" and "--5" a minus
    // is taken only as the first character; "0x10", "1e5" and "1,000" lose their letters and
    // comma; Thai digits are refused.
    const struct {
        const char* keys;
        const char* typed; // what the edit holds after the keys
    } keys[] = {
        {"abc", ""},       {"0x10", "010"},      {"๑๒", ""},        {"1e5", "15"},
        {"1,000", "1000"}, {"-12.50", "-12.50"}, {"1.2.3", "1.23"}, {"1-2", "12"},
        {"--5", "-5"},     {"+5", "5"},          {" 7", "7"},       {".5", ".5"},
    };
    QLineEdit edit;
    ui::setNumeric(&edit);
    for (const auto& k : keys) {
        SCOPED_TRACE(k.keys);
        // Each case starts from an empty edit, so the leading-minus rule applies afresh.
        edit.clear();
        typeKeys(&edit, QString::fromUtf8(k.keys));
        EXPECT_EQ(edit.text(), QString::fromUtf8(k.typed));
    }
    // Pasted text goes through the same check as a whole.
    for (const char* pasted : {"abc", "0x10", "๑๒", "1e5", "1,000", "12a", "inf", "-"}) {
        SCOPED_TRACE(pasted);
        // Each pasted text replaces the whole "5"; a refused one leaves "5", and only a lone "-",
        // as the start of a number, is taken.
        edit.setText(QStringLiteral("5"));
        edit.selectAll();
        edit.insert(QString::fromUtf8(pasted));
        EXPECT_EQ(edit.text(), QString::fromUtf8(std::strcmp(pasted, "-") == 0 ? "-" : "5"));
    }
    edit.selectAll();
    // A whole valid number with a minus and a point is accepted in one insert.
    edit.insert(QStringLiteral("-3.25"));
    EXPECT_EQ(edit.text(), QStringLiteral("-3.25"));
}

TEST_F(UiPlatform, NumericValuesAndTheIntRange) {
    const double inf = std::numeric_limits<double>::infinity();
    // A lone sign or point, any letter, an exponent or a Thai digit gives no value; "2." reads as
    // 2 and "007" as 7.
    const struct {
        const char* text;
        std::optional<double> value;
    } texts[] = {{"", std::nullopt},
                 {"-", std::nullopt},
                 {".", std::nullopt},
                 {"-.", std::nullopt},
                 {"abc", std::nullopt},
                 {"1e5", std::nullopt},
                 {"๑๒", std::nullopt},
                 {"12.5", 12.5},
                 {"-0.5", -0.5},
                 {"007", 7},
                 {"2.", 2}};
    for (const auto& t : texts) {
        EXPECT_EQ(ui::numericValue(QString::fromUtf8(t.text)), t.value) << t.text;
    }
    // 400 nines overflow a double and give an infinity of their sign rather than no value.
    EXPECT_EQ(ui::numericValue(QString(400, QLatin1Char('9'))), inf);
    EXPECT_EQ(ui::numericValue(QLatin1Char('-') + QString(400, QLatin1Char('9'))), -inf);

    const ui::NumericRange range = ui::NumericRange::int32();
    // Traced with rounding half to even: 2147483647.4 rounds to 2147483647 and is inside,
    // 2147483647.5 rounds to 2147483648 and is outside, -2147483648.5 rounds to -2147483648 and is
    // inside, and -13.5 rounds to -14; NaN and both infinities are outside.
    const struct {
        double value;
        bool inside;
    } values[] = {
        {2147483647, true},    {2147483647.4, true},
        {2147483647.5, false}, // half to even
        {2147483648, false},   {-2147483648, true},
        {-2147483648.5, true}, {-2147483649, false},
        {1e19, false},         {9223372036854775807.0, false},
        {inf, false},          {-inf, false},
        {std::nan(""), false}, {0, true},
        {-13.5, true},
    };
    for (const auto& v : values) {
        EXPECT_EQ(range.contains(v.value), v.inside) << std::to_string(v.value);
    }
    // The message is two lines joined by a carriage return, and the second gives the bounds with
    // thousands separators.
    EXPECT_EQ(range.outOfRangeMessage(),
              QStringLiteral("ตัวเลขเกินขอบเขต !!") + QChar(13) +
                  QStringLiteral("ป้อนได้ตั้งแต่ -2,147,483,648 ถึง 2,147,483,647"));
}

// A cell editor belongs to the field its column shows, whatever the column's place and
// however the name is written: columns put in another order keep their editors.
TEST_F(UiPlatform, CellEditorsFollowTheirFieldWhereverItsColumnStands) {
    db::MemTable lines;
    // One table of three fields with one appended row, so row 0 of the model exists for every
    // column.
    lines.addField(QStringLiteral("Barcode"), db::FieldType::Text, 20);
    lines.addField(QStringLiteral("OrderQnty"), db::FieldType::Float);
    lines.addField(QStringLiteral("Status"), db::FieldType::Text, 1);
    lines.open();
    lines.append();
    lines.post();

    // Three column orders, one of them naming OrderQnty in lower case, against editors registered
    // as "ORDERQNTY" and "Status": the match ignores both case and column position.
    for (const QStringList& order : {QStringList{"Barcode", "OrderQnty", "Status"},
                                     QStringList{"Status", "orderqnty", "Barcode"},
                                     QStringList{"OrderQnty", "Barcode", "Status"}}) {
        // A fresh grid and fresh editors for each order, so no column mapping carries over from
        // the last one.
        ui::DbGrid grid;
        grid.setDataset(&lines);
        std::vector<ui::GridColumn> columns;
        for (const QString& field : order) {
            columns.push_back(grid.charColumn(field, 10, field, true));
        }
        grid.setColumns(columns);
        auto* editors = new ui::GridEditors(&grid);
        // The callback names the number editor "Qty", so it can be told apart below.
        editors->setNumberEditor(QStringLiteral("ORDERQNTY"), ui::NumericRange::int32(),
                                 [](QLineEdit* e) { e->setObjectName(QStringLiteral("Qty")); });
        editors->setComboEditor(QStringLiteral("Status"), {QStringLiteral("A")});
        grid.setItemDelegate(editors);

        for (int c = 0; c < int(order.size()); ++c) {
            const QModelIndex index = grid.datasetModel()->index(0, c);
            // Created directly for row 0 of column c; the unique_ptr deletes it after the checks.
            std::unique_ptr<QWidget> editor(editors->createEditor(&grid, {}, index));
            const QString field = order[c].toLower();
            const QString what = order.join(QLatin1Char(',')) + QLatin1Char('/') + field;
            // The number editor must appear in OrderQnty's column only and the combo box in
            // Status's only; Barcode gets neither.
            EXPECT_EQ(editor->objectName() == QLatin1String("Qty"), field == "orderqnty")
                << what.toStdString();
            EXPECT_EQ(editor->inherits("QComboBox"), field == "status") << what.toStdString();
        }
    }
}

} // namespace
