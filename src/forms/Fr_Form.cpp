/*
 * Builds the common main window of the document forms: a sunken panel with a left-aligned row of
 * tool buttons and the ChgCode edit, a client area for derived forms, and a two-panel status bar.
 * Actions are made first from drawn icons, and the buttons then show them. The window's action
 * list also decides short-cut conflicts. An application-wide event filter gives the window the
 * first look at its own widgets' keys: enabled action short cuts win over controls, and with key
 * preview on, Enter moves focus and Esc leads to close. Each show by the program runs FormShow,
 * and each close goes through the exit question.
 */
#include "forms/Fr_Form.h"

#include "data/Dm_Config.h"
#include "forms/ExportGrid.h"
#include "platform/ui/Edits.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// Every tool button has this fixed height; only the width changes, through setToolButtonWidth.
const int ToolButtonHeight = 36;
// Side of the square tool images in pixels; the drawings below use coordinates within 0 to 16.
const int ImageSize = 16;

// Sized in pixels, not points; the window and its children inherit it from setFont.
QFont msSansSerif(int pixelSize) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    return font;
}

// Every tool image starts from this transparent canvas, so only the drawn strokes show on the
// button.
QPixmap blankImage() {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Outlines a sheet with its top-right corner cut by 4 pixels, and the two lines draw the fold.
// Callers pass half-pixel origins so the 1-pixel pen lands on whole pixels under antialiasing.
void drawPage(QPainter& p, const QRectF& r) {
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - 4, r.top());
    page.lineTo(r.right(), r.top() + 4);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(r.right() - 4, r.top()), QPointF(r.right() - 4, r.top() + 4));
    p.drawLine(QPointF(r.right() - 4, r.top() + 4), QPointF(r.right(), r.top() + 4));
}

// The tool bar images, drawn here: 0 new, 1 delete, 2 save, 3 exit, 4 history, 5 copy,
// 6 print, 7 change code / approve.
QIcon toolImage(int index) {
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Index 7, any larger index and any negative one all fall to the check mark in the default
    // branch.
    switch (index) {
    case 0:
        drawPage(p, QRectF(3.5, 1.5, 9, 13));
        break;
    case 1:
        p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
        break;
    case 2:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(40, 80, 170));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
        break;
    case 3:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(150, 90, 40));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(QColor(0, 140, 0), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(15, 8));
        p.drawLine(QPointF(12, 5), QPointF(15, 8));
        p.drawLine(QPointF(12, 11), QPointF(15, 8));
        break;
    case 4:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 250, 210));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 10));
        break;
    case 5:
        drawPage(p, QRectF(1.5, 1.5, 8, 10));
        drawPage(p, QRectF(6.5, 4.5, 8, 10));
        break;
    case 6:
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(160, 160, 160));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    default:
        p.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
        break;
    }
    // The painter must end before the pixmap is wrapped in an icon, so that every stroke is in the
    // image.
    p.end();
    return QIcon(pixmap);
}

} // namespace

TFrForm::TFrForm(QWidget* parent) : QMainWindow(parent) {
    // The title bar has a system menu, a minimise box and a close box but no maximise box, in
    // keeping with the fixed size set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(msSansSerif(13));

    // The images must exist before newAction runs, because each action takes its icon from
    // ImageList1 by index.
    for (int i = 0; i < 8; ++i) {
        ImageList1 << toolImage(i);
    }

    // Window short cuts reach these actions from any control in the form. AcChgCode and AcApporved
    // share image 7, and AcApporved gets an empty sequence, so it has no key.
    AcNew = newAction(QStringLiteral("New"), QStringLiteral("New Record"), 0, Qt::Key_F3);
    AcDel = newAction(QStringLiteral("Delete"), QStringLiteral("Delete Record"), 1, Qt::Key_F8);
    AcSave = newAction(QStringLiteral("Save"), QStringLiteral("Save Record"), 2, Qt::Key_F10);
    AcHist = newAction(QStringLiteral("Hist."), QStringLiteral("Show History"), 4,
                       QKeySequence(Qt::CTRL | Qt::Key_H));
    AcCopy = newAction(QStringLiteral("Copy"), QStringLiteral("Copy Record"), 5, Qt::Key_F6);
    AcPrint = newAction(QStringLiteral("Print"), QStringLiteral("Print Record"), 6,
                        QKeySequence(Qt::CTRL | Qt::Key_P));
    AcExit = newAction(QStringLiteral("Exit"), QStringLiteral("Exit Program"), 3,
                       QKeySequence(Qt::CTRL | Qt::Key_X));
    AcChgCode = newAction(QStringLiteral("Chg Code"), QString(), 7, Qt::Key_F12);
    AcApporved = newAction(QStringLiteral("Apporved"), QString(), 7, QKeySequence());
    // Only New and Exit are connected here. The New slot calls AcNewExecute virtually, so a
    // derived form's reset runs.
    connect(AcNew, &QAction::triggered, this, ui::guard([this] { AcNewExecute(); }));
    connect(AcExit, &QAction::triggered, this, ui::guard([this] { AcExitExecute(); }));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);

    Panel2 = new QFrame(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    // The fixed height leaves room for the 36-pixel buttons inside the 2-pixel margins.
    Panel2->setFixedHeight(42);
    auto* panelLayout = new QHBoxLayout(Panel2);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setSpacing(0);
    centralLayout->addWidget(Panel2);

    ToolBar1 = new QWidget(Panel2);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFont(msSansSerif(11));
    toolLayout_ = new QHBoxLayout(ToolBar1);
    toolLayout_->setContentsMargins(0, 0, 0, 0);
    toolLayout_->setSpacing(0);
    // At first the stretch is the layout's only item. newToolButton inserts each button just
    // before it, so the buttons line up from the left in call order and the stretch takes the
    // rest.
    toolLayout_->addStretch(1);
    panelLayout->addWidget(ToolBar1, 1);

    // The call order below is the left-to-right order on the bar. BApporved shows a caption and an
    // image but is bound to no action, so it has no short cut and triggers nothing by itself.
    BNew = addToolButton(AcNew);
    BDel = addToolButton(AcDel);
    BSave = addToolButton(AcSave);
    BChgCode = addToolButton(AcChgCode);
    BHist = addToolButton(AcHist);
    BCopy = addToolButton(AcCopy);
    BPrint = addToolButton(AcPrint);
    BApporved = addToolButton(QStringLiteral("Apporved"), 7);
    BExit = addToolButton(AcExit);

    // The edit sits to the right of ToolBar1, not in it, so setToolButtonWidth never resizes it;
    // AcNewExecute hides it.
    ChgCode = new QLineEdit(Panel2);
    ChgCode->setObjectName(QStringLiteral("ChgCode"));
    ui::setUpperCase(ChgCode);
    ChgCode->setText(QStringLiteral("CHGCODE"));
    ChgCode->setFixedWidth(80);
    panelLayout->addWidget(ChgCode, 0, Qt::AlignVCenter);

    Client = new QWidget(central);
    Client->setObjectName(QStringLiteral("Client"));
    ClientLayout = new QVBoxLayout(Client);
    ClientLayout->setContentsMargins(0, 0, 0, 0);
    ClientLayout->setSpacing(0);
    // With stretch factor 1, the client area takes all the height left after the fixed panel.
    centralLayout->addWidget(Client, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // There is one minimum width per entry of StatusPanels, and the loop indexes both, so this
    // array and the std::array size must stay equal.
    const int panelWidths[] = {200, 50};
    for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // At least the panel's width, and wider for a longer text: a stored number at the
        // end of a message must be read whole.
        panel->setMinimumWidth(panelWidths[i]);
        // addWidget makes these normal, not permanent, status widgets, so a timed showMessage
        // hides them while it lasts.
        StatusBar1->addWidget(panel);
        StatusPanels[i] = panel;
    }
    setStatusBar(StatusBar1);

    // Fixes the window at 757 by 421, so the user cannot resize it.
    setClientSize(757, 421);

    // Key preview: the form sees the keys of its controls before they do.
    qApp->installEventFilter(this);
}

TFrForm::~TFrForm() = default;

// Makes an action owned by the window, with its image taken from ImageList1 by index; an index out
// of range gives an empty icon. The action is added to the window's actions, so its short cut
// works and actionTakesKey sees it, and it is recorded in ActionList1.
QAction* TFrForm::newAction(const QString& caption, const QString& hint, int image,
                            const QKeySequence& shortcut) {
    auto* action = new QAction(ImageList1.value(image), caption, this);
    action->setToolTip(hint);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    QWidget::addAction(action);
    ActionList1 << action;
    return action;
}

// Holds the set-up shared by every tool button. NoFocus means a click leaves the focus in the
// control being edited. toolButtonWidth_ makes buttons added after setToolButtonWidth match the
// others.
QToolButton* TFrForm::newToolButton() {
    auto* button = new QToolButton(ToolBar1);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(ImageSize, ImageSize));
    button->setFixedSize(toolButtonWidth_, ToolButtonHeight);
    toolLayout_->insertWidget(toolLayout_->count() - 1, button); // before the stretch
    toolButtons_ << button;
    return button;
}

// The button's caption, icon, tool tip, enabled state and trigger all follow the action.
QToolButton* TFrForm::addToolButton(QAction* action) {
    QToolButton* button = newToolButton();
    button->setDefaultAction(action);
    return button;
}

// Sets only a caption and an image; nothing is connected here, so the caller must connect clicked.
QToolButton* TFrForm::addToolButton(const QString& caption, int imageIndex) {
    QToolButton* button = newToolButton();
    button->setText(caption);
    button->setIcon(ImageList1.value(imageIndex));
    return button;
}

// Stores the width for buttons made later and resizes each existing one. With the default 54 and
// the nine buttons made in the constructor, the bar needs 486 pixels.
void TFrForm::setToolButtonWidth(int width) {
    toolButtonWidth_ = width;
    for (QToolButton* button : toolButtons_) {
        button->setFixedSize(width, ToolButtonHeight);
    }
}

// Each call makes one more action and button. The lambda keeps the grid pointer and a copy of
// fileName, so the grid must outlive the form. fileName is called on each trigger, so the name
// offered can depend on the document shown at that moment.
void TFrForm::offerExport(ui::DbGrid* grid, std::function<QString()> fileName) {
    AcExport = new QAction(forms::exportImage(), QStringLiteral("Export"), this);
    AcExport->setObjectName(QStringLiteral("AcExport"));
    AcExport->setToolTip(userText(QStringLiteral("ส่งออกรายการในตารางเป็นไฟล์ Excel (Ctrl+E)"),
                                  QStringLiteral("Export the grid to an Excel file (Ctrl+E)")));
    // A window short cut: the form's own key handling lets it win over a cell editor's.
    AcExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    AcExport->setShortcutContext(Qt::WindowShortcut);
    QWidget::addAction(AcExport);
    ActionList1 << AcExport;
    BExport = addToolButton(AcExport);
    connect(AcExport, &QAction::triggered, this, ui::guard([this, grid, fileName] {
                const QString path = forms::exportGrid(*grid, fileName());
                // For a while, over the panels: what they say (a cancelled order) stays.
                if (!path.isEmpty()) {
                    // An empty path leaves the status bar alone. Otherwise the message shows for
                    // 10000 ms with the platform's path separators, and then the panels return.
                    StatusBar1->showMessage(
                        userText(QStringLiteral("ส่งออกไปที่ "), QStringLiteral("Exported to ")) +
                            QDir::toNativeSeparators(path),
                        10000);
                }
            }));
}

// Sets the whole window's fixed size, which also stops the user from resizing it.
void TFrForm::setClientSize(int width, int height) {
    setFixedSize(width, height);
}

// Hides the five optional buttons on each show made by the program. The qualified call runs only
// the base reset, never a derived AcNewExecute.
void TFrForm::FormShow() {
    ui::setApplicationTitle(windowTitle());
    for (QToolButton* button : {BHist, BCopy, BPrint, BChgCode, BApporved}) {
        button->hide();
    }
    TFrForm::AcNewExecute();
}

// Save, Delete and Chg Code stay disabled until other code enables them, so actionTakesKey does
// not let their short cuts take keys meanwhile.
void TFrForm::AcNewExecute() {
    ChgCode->hide();
    AcSave->setEnabled(false);
    AcDel->setEnabled(false);
    AcChgCode->setEnabled(false);
    setKeyPreview(true);
}

// close() sends a close event, so the exit question in closeEvent decides whether the window
// really goes.
void TFrForm::AcExitExecute() {
    close();
}

QString TFrForm::exitQuestion() {
    return userText(QStringLiteral("ออกจากโปรแกรม ?"), QStringLiteral("Exit Program ?"));
}

// A missing configuration object falls back to English.
QString TFrForm::userText(const QString& thai, const QString& english) {
    return DmConfig != nullptr && DmConfig->ThaiLanguage ? thai : english;
}

// The confirmation answer is the whole result, and closeEvent accepts or ignores the close on it.
bool TFrForm::FormClose() {
    return ui::Prompts::current().confirm(
        {exitQuestion(), ui::MessageKind::Confirmation, {0, 128, 0}, {255, 255, 255}});
}

// Centres the outer frame, title bar included, on the screen's available area, which leaves out
// task bars. With no screen the window stays where it is.
void TFrForm::centreOnScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TFrForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) {
        return; // restored by the window system, not shown by the program
    }
    // centred_ limits centring to the first show made by the program, so a window hidden and shown
    // again keeps the place the user moved it to. FormShow still runs on each such show.
    if (!centred_) {
        centred_ = true;
        centreOnScreen();
    }
    ui::guard([this] { FormShow(); })();
}

void TFrForm::closeEvent(QCloseEvent* event) {
    // yes starts false, so the close is ignored unless FormClose runs and returns true.
    bool yes = false;
    ui::guard([&] { yes = FormClose(); })();
    if (yes) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Builds a one-chord sequence from the event, so only single-chord short cuts can match. Disabled
// actions and actions without a short cut never claim a key; for example, after AcNewExecute, F10
// is not taken because Save is disabled.
bool TFrForm::actionTakesKey(const QKeyEvent& key) const {
    const QKeySequence pressed(key.keyCombination());
    const QList<QAction*> all = actions();
    return std::any_of(all.begin(), all.end(), [&](const QAction* action) {
        return action->isEnabled() && !action->shortcut().isEmpty() &&
               action->shortcut() == pressed;
    });
}

// Kept as guarded pointers: a control deleted later becomes null and is skipped in previewKey.
void TFrForm::leaveEnterTo(QWidget* control) {
    enterOwners_ << control;
}

// Returns true when the key is consumed and must not reach the control. Enter inside an owner
// registered with leaveEnterTo passes through. Anywhere else, Enter moves the focus only when the
// control is enabled and focusable.
bool TFrForm::previewKey(QWidget* control, QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        for (const QPointer<QWidget>& owner : std::as_const(enterOwners_)) {
            if (owner && (owner == control || owner->isAncestorOf(control))) {
                return false;
            }
        }
        if (control->isEnabled() && control->focusPolicy() != Qt::NoFocus) {
            ui::focusNextTabStop(this);
        }
        // The control's own key handlers still see Enter; the control itself never gets it,
        // so no line break is inserted and no default button fires.
        ui::runKeyHandlers(control, key);
        return true;
    case Qt::Key_Escape:
        // Esc is consumed whatever control has focus, and it ends in the exit question.
        ui::guard([this] { AcExitExecute(); })();
        return true;
    default:
        return false;
    }
}

// The filter is installed on the application, so it sees the events of every object. Only key
// events for widgets inside this window are handled, so other windows' keys pass on.
bool TFrForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto& key = *static_cast<QKeyEvent*>(event);
        if (type == QEvent::ShortcutOverride) {
            // An enabled action's short cut wins over the control (Ctrl+X is Exit, not Cut):
            // the control does not get to claim the key.
            return actionTakesKey(key);
        }
        // Key presses are previewed only with key preview on; the ShortcutOverride handling above
        // applies either way.
        if (keyPreview_ && previewKey(static_cast<QWidget*>(watched), key)) {
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
