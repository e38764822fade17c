// The base document window: exit question, short cuts, Enter navigation and exit handlers.
#include "data/Dm_Config.h"
#include "forms/Fr_Form.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Modal.h"
#include "support/GuiApp.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A document form with three single-line edits and a multi-line one, in that tab order.
class TestForm : public TFrForm {
public:
    // The edits are added to ClientLayout one after another, which gives the tab order EdA, EdB,
    // EdC, Memo that the Enter and exit tests walk through.
    TestForm() {
        setWindowTitle(QStringLiteral("Test document"));
        EdA = addEdit<QLineEdit>("EdA");
        EdB = addEdit<QLineEdit>("EdB");
        EdC = addEdit<QLineEdit>("EdC");
        Memo = addEdit<QPlainTextEdit>("Memo");
    }
    // The base reset runs first, so F3 restores the base state (Save disabled, key preview on)
    // before the count goes up. derivedResets tells the derived reset apart from the base one that
    // showing runs.
    void AcNewExecute() override {
        TFrForm::AcNewExecute();
        ++derivedResets;
    }
    QLineEdit* EdA;
    QLineEdit* EdB;
    QLineEdit* EdC;
    QPlainTextEdit* Memo;
    int derivedResets = 0;

private:
    // Each edit is parented to Client, so the form deletes it. The object name appears in the
    // failure messages of the Enter test.
    template <class Edit> Edit* addEdit(const char* name) {
        auto* edit = new Edit(Client);
        edit->setObjectName(QString::fromLatin1(name));
        ClientLayout->addWidget(edit);
        return edit;
    }
};

// Starts the shared GUI application and swaps the global DmConfig for a Thai-language
// configuration. It then shows a TestForm as the active window.
class FormBase : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::guiApp();
        // DmConfig is a global that the exit test sets to null, so its earlier value is kept here
        // and put back in TearDown.
        previousConfig_ = DmConfig;
        config_ = std::make_unique<TDMConfig>();
        config_->ThaiLanguage = true;
        DmConfig = config_.get();
        form_ = std::make_unique<TestForm>();
        showActive(*form_);
    }
    void TearDown() override {
        // The form is destroyed while DmConfig still points at this fixture's configuration, and
        // only then is the global restored.
        form_.reset();
        DmConfig = previousConfig_;
    }

    // Shows the window and waits until it is the active window itself (a window counts as
    // active for qWaitForWindowActive while a window of its own is).
    static void showActive(QWidget& window) {
        // qWaitFor keeps processing events until the condition holds or its timeout passes. The
        // assertion fails the test if the window never becomes the application's active window.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    }
    // Focus on a control of the active form, ready for typed keys.
    void focus(QWidget* control) {
        // The form is activated first because setFocus on a control of an inactive window does not
        // make it QApplication::focusWidget, and the assertion below would fail.
        showActive(*form_);
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
    }
    static void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes to whichever widget has the focus at that moment. It therefore passes
        // through the form's key preview as a typed key would.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), modifiers);
    }

    // prompts_ records every question and gives back scripted answers. scope_ installs it for the
    // whole test, and being declared after prompts_ it is destroyed first.
    ui::ScriptedModalPrompts prompts_;
    ui::ScopedPrompts scope_{prompts_};
    TDMConfig* previousConfig_ = nullptr;
    std::unique_ptr<TDMConfig> config_;
    std::unique_ptr<TestForm> form_;
};

// Of the nine buttons only New, Delete, Save and Exit are visible, and those four must stand from
// left to right in this list's order. ChgCode keeps the text CHGCODE while hidden.
TEST_F(FormBase, ShowingRunsTheBaseResetAndHidesTheUnofferedButtons) {
    EXPECT_EQ(form_->derivedResets, 0) << "the base show runs the base reset only";
    EXPECT_EQ(ui::applicationTitle(), QStringLiteral("Test document"));
    EXPECT_EQ(form_->windowHandle()->title(), QStringLiteral("Test document"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName())
        << "a display name would be appended to every window title";
    EXPECT_FALSE(form_->ChgCode->isVisible());
    EXPECT_EQ(form_->ChgCode->text(), QStringLiteral("CHGCODE"));
    EXPECT_FALSE(form_->AcSave->isEnabled());
    EXPECT_FALSE(form_->AcDel->isEnabled());
    EXPECT_FALSE(form_->AcChgCode->isEnabled());
    EXPECT_TRUE(form_->AcNew->isEnabled());
    EXPECT_TRUE(form_->keyPreview());

    const struct {
        QToolButton* button;
        const char* caption;
        bool visible;
    } buttons[] = {{form_->BNew, "New", true},      {form_->BDel, "Delete", true},
                   {form_->BSave, "Save", true},    {form_->BChgCode, "Chg Code", false},
                   {form_->BHist, "Hist.", false},  {form_->BCopy, "Copy", false},
                   {form_->BPrint, "Print", false}, {form_->BApporved, "Apporved", false},
                   {form_->BExit, "Exit", true}};
    // lastX starts at -1 so the first visible button passes even at x 0. Hidden buttons leave
    // lastX unchanged and take no part in the order check.
    int lastX = -1;
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->isVisible(), b.visible) << b.caption;
        EXPECT_EQ(b.button->size(), QSize(54, 36)) << b.caption;
        EXPECT_EQ(b.button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        if (b.visible) {
            EXPECT_GT(b.button->x(), lastX) << b.caption << " is out of order";
            lastX = b.button->x();
        }
    }
    // The fixed size, with minimum equal to maximum and no maximize hint, keeps the window at
    // exactly these dimensions.
    EXPECT_EQ(form_->size(), QSize(757, 421));
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize()) << "the window is not resizable";
    EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form_->StatusPanels[0]->width(), 200);
    EXPECT_EQ(form_->StatusPanels[1]->width(), 50);
}

// A status text longer than the panel widens it, so the number at the end of a save message
// is read whole; a short or empty text leaves the panel at its own width.
TEST_F(FormBase, StatusPanelWidensToItsText) {
    // The panel's width is 200 while it is empty. The widening happens through layout events after
    // setText, so the test waits for it rather than checking at once.
    QLabel* panel = form_->StatusPanels[0];
    const QString saved = QStringLiteral("บันทึกใบสั่งพิเศษเลขที่ SP2600000123 เรียบร้อยแล้ว");
    panel->setText(saved);
    ASSERT_GT(panel->sizeHint().width(), 200) << "the text needs more than the panel's width";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->width() >= panel->sizeHint().width(); }))
        << panel->width() << " px for a text of " << panel->sizeHint().width() << " px";
    EXPECT_TRUE(panel->visibleRegion().boundingRect().contains(panel->contentsRect()))
        << "nothing of the panel hidden";

    // Both a short text and an empty one must bring the panel back to exactly 200.
    for (const QString& text : {QStringLiteral("ยกเลิก"), QString()}) {
        panel->setText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->width() == 200; })) << panel->width();
    }
}

// A null hint skips the tooltip check for the two actions without one. AcApporved has an empty key
// sequence, and every action must be registered in ActionList1.
TEST_F(FormBase, ActionsCarryTheirCaptionsHintsAndShortCuts) {
    const struct {
        QAction* action;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
    } actions[] = {
        {form_->AcNew, "New", "New Record", QKeySequence(Qt::Key_F3)},
        {form_->AcDel, "Delete", "Delete Record", QKeySequence(Qt::Key_F8)},
        {form_->AcSave, "Save", "Save Record", QKeySequence(Qt::Key_F10)},
        {form_->AcHist, "Hist.", "Show History", QKeySequence(Qt::CTRL | Qt::Key_H)},
        {form_->AcCopy, "Copy", "Copy Record", QKeySequence(Qt::Key_F6)},
        {form_->AcPrint, "Print", "Print Record", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {form_->AcExit, "Exit", "Exit Program", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {form_->AcChgCode, "Chg Code", nullptr, QKeySequence(Qt::Key_F12)},
        {form_->AcApporved, "Apporved", nullptr, QKeySequence()},
    };
    for (const auto& a : actions) {
        EXPECT_EQ(a.action->text(), QString::fromLatin1(a.caption));
        if (a.hint != nullptr) {
            EXPECT_EQ(a.action->toolTip(), QString::fromLatin1(a.hint));
        }
        EXPECT_EQ(a.action->shortcut(), a.shortcut) << a.caption;
        EXPECT_TRUE(form_->ActionList1.contains(a.action));
    }
}

// Runs all 24 combinations of four closing ways, three language settings and two answers. Each
// must ask exactly one confirmation: the Thai text only for Thai, the English text both for
// English and for no configuration at all.
TEST_F(FormBase, EveryWayOfClosingAsksTheExitQuestionInTheUsersLanguage) {
    enum Way { Esc, CtrlX, ExitButton, CloseBox };
    enum Language { Thai, English, NoConfig };
    const char* wayNames[] = {"Esc", "Ctrl+X", "Exit button", "close box"};
    for (Way way : {Esc, CtrlX, ExitButton, CloseBox}) {
        for (Language language : {Thai, English, NoConfig}) {
            for (bool yes : {false, true}) {
                SCOPED_TRACE(testing::Message() << wayNames[way] << ", language " << language
                                                << ", answer " << (yes ? "Yes" : "No"));
                // Each round gets a fresh form, because answering Yes in the previous round closed
                // the old one.
                form_ = std::make_unique<TestForm>();
                showActive(*form_);
                config_->ThaiLanguage = language == Thai;
                // NoConfig sets the global to null while config_ stays owned by the fixture, and
                // TearDown restores the global anyway.
                DmConfig = language == NoConfig ? nullptr : config_.get();
                prompts_.clear();
                prompts_.answer(yes);
                focus(form_->EdB);
                QTest::keyClicks(form_->EdB, QStringLiteral("abc"));
                // EdB still holding 'abc' after a No answer shows that the form took Ctrl+X, Esc
                // or the click before the edit could act on it.
                form_->EdB->selectAll(); // Ctrl+X would cut it, if the edit got the key

                switch (way) {
                case Esc:
                    key(Qt::Key_Escape);
                    break;
                case CtrlX:
                    key(Qt::Key_X, Qt::ControlModifier);
                    break;
                case ExitButton:
                    QTest::mouseClick(form_->BExit, Qt::LeftButton);
                    break;
                case CloseBox: {
                    // The close event goes to the QWindow, the way the window system asks a window
                    // to close, rather than through QWidget::close.
                    QCloseEvent close;
                    QCoreApplication::sendEvent(form_->windowHandle(), &close);
                    break;
                }
                }

                ASSERT_EQ(prompts_.entries().size(), 1U);
                const auto& asked = prompts_.entries().front();
                EXPECT_TRUE(asked.confirmation);
                EXPECT_EQ(asked.text, language == Thai ? QStringLiteral("ออกจากโปรแกรม ?")
                                                       : QStringLiteral("Exit Program ?"));
                EXPECT_EQ(asked.background, (ui::Rgb{0, 128, 0}));
                EXPECT_EQ(asked.foreground, (ui::Rgb{255, 255, 255}));
                // Yes hides the form. No leaves it visible, with EdB's text and focus unchanged.
                EXPECT_EQ(form_->isVisible(), !yes);
                if (!yes) {
                    EXPECT_EQ(form_->EdB->text(), QStringLiteral("abc"));
                    EXPECT_EQ(QApplication::focusWidget(), form_->EdB);
                }
            }
        }
    }
}

// In the base form F8, F6, F12, Ctrl+H and Ctrl+P have no handler, and F10 is bound to the
// disabled Save. None of them may change the edit, move the focus, close the form or ask anything.
TEST_F(FormBase, ShortCutsWithoutHandlerAndDisabledSaveDoNothing) {
    int saves = 0;
    QObject::connect(form_->AcSave, &QAction::triggered, [&saves] { ++saves; });
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* name;
    } keys[] = {
        {Qt::Key_F8, Qt::NoModifier, "F8"},         {Qt::Key_F6, Qt::NoModifier, "F6"},
        {Qt::Key_F12, Qt::NoModifier, "F12"},       {Qt::Key_H, Qt::ControlModifier, "Ctrl+H"},
        {Qt::Key_P, Qt::ControlModifier, "Ctrl+P"}, {Qt::Key_F10, Qt::NoModifier, "F10"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // The focus and text are set again for every key, so each key is judged on its own.
        focus(form_->EdA);
        form_->EdA->setText(QStringLiteral("ABC"));
        key(k.key, k.modifiers);
        EXPECT_EQ(form_->EdA->text(), QStringLiteral("ABC"));
        EXPECT_EQ(QApplication::focusWidget(), form_->EdA);
        EXPECT_TRUE(form_->isVisible());
    }
    EXPECT_TRUE(prompts_.entries().empty());
    EXPECT_EQ(saves, 0);

    form_->AcSave->setEnabled(true); // as a derived form does when its document may be saved
    // Once Save is enabled, the same F10 triggers AcSave exactly once.
    key(Qt::Key_F10);
    EXPECT_EQ(saves, 1);
}

// F3 runs the derived reset even with key preview switched off. The reset then disables Save and
// turns key preview back on.
TEST_F(FormBase, F3RunsTheDerivedResetWhichRestoresTheBaseState) {
    form_->AcSave->setEnabled(true);
    form_->setKeyPreview(false);
    focus(form_->EdA);
    key(Qt::Key_F3);
    EXPECT_EQ(form_->derivedResets, 1);
    EXPECT_FALSE(form_->AcSave->isEnabled());
    EXPECT_TRUE(form_->keyPreview());
}

// Enter moves to the next enabled control and wraps from Memo back to EdA: starting at EdA, four
// presses reach EdB, Memo, EdA, EdB. The keypad Enter in Memo adds no line break while key preview
// is on.
TEST_F(FormBase, EnterMovesToTheNextTabStopWrapsAndNeverInsertsALineBreak) {
    QList<int> keysSeenByEdA;
    // Returning false leaves the key unconsumed, so the form's navigation still acts after EdA's
    // own handler has seen it.
    ui::onKeyDown(form_->EdA, [&](QKeyEvent& e) {
        keysSeenByEdA << e.key();
        return false;
    });
    form_->EdC->setEnabled(false); // not a tab stop
    focus(form_->EdA);
    QWidget* const expected[] = {form_->EdB, form_->Memo, form_->EdA, form_->EdB};
    for (QWidget* next : expected) {
        key(Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    EXPECT_EQ(keysSeenByEdA, (QList<int>{Qt::Key_Return, Qt::Key_Return}))
        << "the control's own key handler still sees Enter, both times it left EdA";
    focus(form_->Memo);
    key(Qt::Key_Enter);
    EXPECT_EQ(form_->Memo->toPlainText(), QString());

    // Without key preview the control has Enter to itself.
    form_->setKeyPreview(false);
    // With key preview off, Return stays in Memo as a line break and Esc asks no exit question.
    focus(form_->Memo);
    key(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form_->Memo);
    EXPECT_EQ(form_->Memo->toPlainText(), QStringLiteral("\n"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(prompts_.entries().empty()) << "Esc belongs to the control too";
}

// Exit handlers run when the focus moves on inside the window, never because another window
// came over it.
class ExitHandlers : public FormBase {
protected:
    // Every test starts with the focus on EdA and an exit handler on EdA that counts into exits_.
    void SetUp() override {
        FormBase::SetUp();
        ui::onExit(form_->EdA, [this] { ++exits_; });
        focus(form_->EdA);
    }
    int exits_ = 0;
};

// Tab, Enter, a mouse click on EdC and setFocus from code each move the focus away from EdA. Each
// of them must run EdA's exit handler exactly once.
TEST_F(ExitHandlers, RunWhenTheFocusMovesToAnotherControl) {
    const struct {
        const char* way;
        std::function<void(TestForm&)> move;
    } ways[] = {
        {"Tab", [](TestForm&) { key(Qt::Key_Tab); }},
        {"Enter", [](TestForm&) { key(Qt::Key_Return); }},
        {"click", [](TestForm& f) { QTest::mouseClick(f.EdC, Qt::LeftButton); }},
        {"code", [](TestForm& f) { f.EdB->setFocus(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // The focus goes back to EdA and the count to zero before each way, so the ways do not add
        // up.
        focus(form_->EdA);
        exits_ = 0;
        w.move(*form_);
        EXPECT_NE(QApplication::focusWidget(), form_->EdA);
        EXPECT_EQ(exits_, 1);
    }
}

// A message box owned by the form, and then an unrelated top-level edit, each take the focus and
// are hidden again. Neither counts as leaving EdA, while a later Tab does.
TEST_F(ExitHandlers, DoNotRunWhenAnotherWindowOpensOverTheFormAndClosesAgain) {
    // A real message box, shown without a modal loop.
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("text"),
                    QMessageBox::Ok, form_.get());
    showActive(box);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), &box);
    box.hide();
    showActive(*form_);

    // Any other top-level window given the focus.
    QLineEdit other;
    showActive(other);
    other.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), &other);
    other.hide();
    showActive(*form_);

    EXPECT_EQ(QApplication::focusWidget(), form_->EdA) << "the focus came back";
    EXPECT_EQ(exits_, 0);
    key(Qt::Key_Tab);
    EXPECT_EQ(exits_, 1) << "and leaving it afterwards still counts";
}

// EdA's added handler puts the focus straight back on EdA. The Tab that left EdA therefore never
// reaches EdB, and EdB's exit handler does not run.
TEST_F(ExitHandlers, AHandlerThatPutsTheFocusBackRunsNoOtherExitHandler) {
    int exitsOfB = 0;
    ui::onExit(form_->EdB, [&] { ++exitsOfB; });
    ui::onExit(form_->EdA, [this] {
        ++exits_;
        form_->EdA->setFocus(); // wrong input: stay
    });
    key(Qt::Key_Tab);
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(exitsOfB, 0);
    EXPECT_EQ(QApplication::focusWidget(), form_->EdA);
}

} // namespace
