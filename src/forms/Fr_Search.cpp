/*
 * Implements a lookup dialog: a header with the code edit and the search, choose and cancel
 * buttons, above a grid showing the QSearch dataset. A search closes and reopens the dataset and
 * moves into the grid. A column title click rewrites the query's ORDER BY and searches again.
 * Choosing by button, double click or Enter in the grid goes through done, which copies the
 * current row's key column into SelectedCode and refuses cancelled documents. An application-wide
 * event filter sends this window's keys to FormKeyDown first, and each show clears the code and
 * the old results.
 */
#include "forms/Fr_Search.h"

#include "data/Dm_Config.h"
#include "forms/ExportGrid.h"
#include "platform/db/Dataset.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Edits.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Prompts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace lookup {

namespace {

// Side of the button images in pixels.
constexpr int ImageSize = 16;

QPixmap blankImage() {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

// Pixel-sized font set on the dialog, so its child widgets inherit it.
QFont formFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(13);
    return font;
}

QIcon searchImage() {
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(210, 235, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(QColor(120, 70, 20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    p.end();
    return QIcon(pixmap);
}

QIcon chooseImage() {
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
    p.end();
    return QIcon(pixmap);
}

QIcon cancelImage() {
    QPixmap pixmap = blankImage();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
    p.end();
    return QIcon(pixmap);
}

// Turns auto-default and default off, so Enter never presses a button through the dialog's
// default-button handling; FormKeyDown decides what Enter does instead.
QPushButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QIcon& image) {
    auto* button = new QPushButton(image, caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFixedHeight(25);
    return button;
}

} // namespace lookup

namespace {

// With no configuration object, the dialog uses English captions.
bool thaiLanguage() {
    return DmConfig != nullptr && DmConfig->ThaiLanguage;
}

bool isEnter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// True for the container itself or any widget inside it, such as a grid's cell editor; a null
// control is never within.
bool isWithin(const QWidget* control, const QWidget* container) {
    return control != nullptr && (control == container || container->isAncestorOf(control));
}

// Paints a cell's own background even on the highlighted row (the styles paint the
// highlight over it), so a cancelled document stays red while it is selected.
class CellBackgroundDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only a selected cell that has a brush in BackgroundRole is painted differently. Every other
    // cell gets the default painting, highlight included.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (!(option.state & QStyle::State_Selected) || !background.canConvert<QBrush>()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Clearing the selected state stops the style from painting the highlight over the cell's
        // brush. The highlighted-text colour keeps the selected row's text marked.
        opt.state &= ~QStyle::State_Selected;
        opt.backgroundBrush = qvariant_cast<QBrush>(background);
        opt.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        const QWidget* widget = option.widget;
        // Falls back to the application style when the item is painted outside a widget.
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
};

} // namespace

TFrSearch::TFrSearch(QWidget* parent) : QDialog(parent) {
    // A dialog border without border icons: no close box, no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("ค้นหา"));
    setFont(lookup::formFont());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelHeader = new QFrame(this);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    PanelHeader->setFrameShape(QFrame::Panel);
    PanelHeader->setFrameShadow(QFrame::Sunken);
    PanelHeader->setFixedHeight(32);
    headerLayout_ = new QHBoxLayout(PanelHeader);
    headerLayout_->setContentsMargins(4, 2, 4, 2);
    headerLayout_->setSpacing(4);
    layout->addWidget(PanelHeader);

    Label3 = new QLabel(QStringLiteral("รหัส"), PanelHeader);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLayout_->addWidget(Label3);

    Code = new QLineEdit(PanelHeader);
    Code->setObjectName(QStringLiteral("Code"));
    ui::setUpperCase(Code);
    Code->setFixedWidth(120);
    Label3->setBuddy(Code); // a screen reader names the edit by its label
    headerLayout_->addWidget(Code);
    // This is the index just after Code, 2 once Label3 and Code are in. addHeaderWidget inserts
    // there, so extra widgets land between Code and the search button.
    headerInsertAt_ = headerLayout_->count();

    BtSearch = lookup::button(PanelHeader, QStringLiteral("BtSearch"), QStringLiteral("ค้นหา"),
                              lookup::searchImage());
    BtSearch->setFocusPolicy(Qt::NoFocus); // not a tab stop; a click leaves the focus in place
    BtOk = lookup::button(PanelHeader, QStringLiteral("BtOk"), QStringLiteral("เลือก"),
                          lookup::chooseImage());
    BtCancel = lookup::button(PanelHeader, QStringLiteral("BtCancel"), QStringLiteral("ไม่เลือก"),
                              lookup::cancelImage());
    for (QPushButton* button : {BtSearch, BtOk, BtCancel}) {
        headerLayout_->addWidget(button);
    }
    headerLayout_->addStretch(1);
    ui::on(BtSearch, &QPushButton::clicked, this, &TFrSearch::BtSearchClick);
    ui::on(BtOk, &QPushButton::clicked, this, &TFrSearch::accept);
    ui::on(BtCancel, &QPushButton::clicked, this, &TFrSearch::reject);

    QSearch.setObjectName(QStringLiteral("QSearch"));
    QSearch.setFetchOnDemand(true); // the grid shows the first rows while the rest come in
    DgSearch = new ui::DbGrid(this);
    DgSearch->setObjectName(QStringLiteral("DgSearch"));
    DgSearch->setDataset(&QSearch);
    DgSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DgSearch->setTitlesClickable(true);
    // The delegate is parented to the grid, which deletes it.
    DgSearch->setItemDelegate(new CellBackgroundDelegate(DgSearch));
    // The grid asks for each cell's colours through this callback.
    DgSearch->setCellColors([this](int row, const db::Field& field, bool selected) {
        return DgSearchGetCellParams(row, field, selected);
    });
    DgSearch->setToolTip(QStringLiteral("สีแดง : เอกสารยกเลิก\nสีน้ำเงิน : เอกสารรับ/จ่ายแล้ว"));
    layout->addWidget(DgSearch, 1);
    ui::on(DgSearch, &ui::DbGrid::rowDoubleClicked, this, &TFrSearch::DgSearchDblClick);
    ui::on(DgSearch, &ui::DbGrid::titleClicked, this, &TFrSearch::DgSearchTitleBtnClick);
    forms::addGridExport(*DgSearch);

    // BtSearch takes no focus, so it is left out of the tab chain. Tab runs from Code to Choose,
    // then Cancel, then the grid.
    setTabOrder(Code, BtOk);
    setTabOrder(BtOk, BtCancel);
    setTabOrder(BtCancel, DgSearch);
    // Fixes the dialog at 528 by 279, so the user cannot resize it.
    setClientSize(528, 279);

    // Key preview: the window sees the keys of its controls before they do.
    qApp->installEventFilter(this);
}

TFrSearch::~TFrSearch() = default;

// Each call inserts at the running index and moves it on, so widgets appear in call order. The
// first goes in at 2 and the next at 3, each pushing the buttons to the right.
void TFrSearch::addHeaderWidget(QWidget* widget) {
    headerLayout_->insertWidget(headerInsertAt_++, widget);
}

void TFrSearch::setClientSize(int width, int height) {
    setFixedSize(width, height);
}

// When the user is not Thai, this swaps in English captions at 8 points and drops the tool tip,
// which exists only in Thai. It runs on each show: closing QSearch empties any earlier results,
// and the code edit is cleared and focused.
void TFrSearch::FormShow() {
    if (!thaiLanguage()) {
        const struct {
            QPushButton* button;
            const char* caption;
        } english[] = {{BtSearch, "Search"}, {BtOk, "Choose"}, {BtCancel, "Cancel"}};
        for (const auto& e : english) {
            QFont font = e.button->font();
            font.setPointSize(8);
            e.button->setFont(font);
            e.button->setText(QString::fromLatin1(e.caption));
        }
        DgSearch->setToolTip(QString());
    }
    QSearch.close();
    Code->clear();
    Code->setFocus(Qt::OtherFocusReason);
}

// Closing and then opening re-runs the query even when the dataset is already open, so a changed
// code or sort takes effect. Focus moves to the grid only when there are rows; with none it stays
// where it was.
void TFrSearch::BtSearchClick() {
    QSearch.close();
    QSearch.open();
    if (!QSearch.isEmpty()) {
        DgSearch->setFocus(Qt::OtherFocusReason);
        QSearch.first();
    }
}

// Sees the keys of this window's widgets before they do, and true means the key is consumed. Enter
// presses a focused button, chooses when the focus is in the grid, and searches anywhere else.
bool TFrSearch::FormKeyDown(QWidget* control, QKeyEvent& key) {
    if (isEnter(key)) {
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->click(); // Enter on a focused button presses it
        } else if (isWithin(control, DgSearch)) {
            accept();
        } else {
            BtSearch->click(); // the derived lookup's search step
        }
        return true; // no edit ever receives the Enter character
    }
    if (key.key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    // Down in the code edit jumps into the results.
    if (key.key() == Qt::Key_Down && control == Code) {
        DgSearch->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TFrSearch::DgSearchDblClick() {
    accept();
}

// Sorts by the clicked column by rewriting the dataset's SQL text. A new column sorts ascending
// and arms descending. Each further click on the same column flips the order: the second click
// sorts Desc and the third ascending again.
void TFrSearch::DgSearchTitleBtnClick(db::Field* field) {
    if (field == nullptr) {
        return;
    }
    // The database layer knows no large-object type: only the names rule out a column.
    const QString name = field->name().toUpper();
    if (name == QLatin1String("REMARK") || name == QLatin1String("MEMO")) {
        return;
    }
    // SQL positional ordering counts from 1, so the field at index 2 gives Order By 3.
    const int ordinal = field->index() + 1; // position in the select list, not in the grid
    static const QLatin1String orderBy("ORDER BY ");
    QStringList lines = QSearch.sqlLines();
    bool changed = false;
    for (QString& line : lines) {
        // The match is made in an upper-cased copy, so any letter case is found. Every line
        // holding ORDER BY is rewritten, and whatever followed ORDER BY on that line is dropped.
        const qsizetype at = line.toUpper().indexOf(orderBy);
        if (at < 0) {
            continue;
        }
        line = line.left(at) + QStringLiteral("Order By ") + QString::number(ordinal);
        // Example: clicking AMOUNT first gives Order By n and sets SortDescNext true. Clicking it
        // again gives Order By n Desc and sets SortDescNext false.
        if (name != SortFieldName) {
            SortDescNext = true;
        } else {
            if (SortDescNext) {
                line += QStringLiteral(" Desc");
            }
            SortDescNext = !SortDescNext;
        }
        SortFieldName = name;
        changed = true;
    }
    if (changed) {
        QSearch.setSqlLines(lines); // keeps the parameter values of the last search
    }
    // The search re-runs even when no ORDER BY line was found, so a title click always refreshes
    // the rows.
    TFrSearch::BtSearchClick();
}

// Only the first of the three columns present in the dataset decides the colour, because the loop
// returns after it whether or not its value matches. For example, with DelFlag and Clear both
// present and DelFlag N, the row gets the normal colour even when Clear is Y.
ui::CellColors TFrSearch::DgSearchGetCellParams(int row, const db::Field& /*field*/,
                                                bool selected) const {
    struct Rule {
        const char* column;
        const char* value;
        QColor colour;
    };
    static const Rule rules[] = {{"DelFlag", "Y", QColor(255, 0, 0)},
                                 {"Clear", "Y", QColor(0, 0, 255)},
                                 {"Active", "N", QColor(255, 0, 0)}};
    ui::CellColors colors;
    for (const Rule& rule : rules) {
        const db::Field* f = QSearch.findField(QString::fromLatin1(rule.column));
        if (f == nullptr) {
            continue;
        }
        // Values are compared as text, so a flag matches only as an upper-case Y or N.
        if (db::variantToText(QSearch.valueAt(row, f->index())) == QLatin1String(rule.value)) {
            colors.background = rule.colour;
        } else {
            // The system's window-text colour on the highlighted row, its window colour
            // elsewhere (Text and Base in Qt's palette).
            const QPalette& palette = DgSearch->palette();
            colors.background = palette.color(selected ? QPalette::Text : QPalette::Base);
        }
        return colors;
    }
    return colors; // none of the three columns: the grid's own colours
}

// accept and reject both end here. Anything other than an accept on an open, non-empty result
// clears SelectedCode and closes the dialog as rejected.
void TFrSearch::done(int result) {
    if (result != QDialog::Accepted || !QSearch.isActive() || QSearch.isEmpty()) {
        SelectedCode.clear();
        QDialog::done(QDialog::Rejected);
        return;
    }
    // The current row's KeyFieldName value is read before the DelFlag check and cleared again if
    // the document is cancelled.
    SelectedCode = QSearch.fieldByName(KeyFieldName).asString();
    const db::Field* delFlag = QSearch.findField(QStringLiteral("DelFlag"));
    if (delFlag != nullptr && delFlag->asString() == QLatin1String("Y")) {
        ui::Prompts& prompts = ui::Prompts::current();
        prompts.message({thaiLanguage() ? QStringLiteral("เอกสารถูกยกเลิกแล้ว")
                                        : QStringLiteral("Document Was Deleted"),
                         ui::MessageKind::Information});
        // The reason is shown only when the dataset has a DelRemark column.
        if (const db::Field* remark = QSearch.findField(QStringLiteral("DelRemark"))) {
            prompts.message({QStringLiteral("สาเหตุยกเลิก : ") + remark->asString(),
                             ui::MessageKind::Information});
        }
        SelectedCode.clear();
        return; // the close is refused: the lookup stays open for another choice
    }
    QDialog::done(QDialog::Accepted);
}

// Unlike the main form, the dialog is centred again on every show made by the program.
void TFrSearch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return; // restored by the window system, not shown by the program
    }
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    ui::guard([this] { FormShow(); })();
}

// ui::previewWindowKey decides which events reach FormKeyDown. When it reports the key handled,
// returning true stops the event before the watched widget sees it.
bool TFrSearch::eventFilter(QObject* watched, QEvent* event) {
    if (ui::previewWindowKey(this, watched, event, [this](QWidget* control, QKeyEvent& key) {
            return FormKeyDown(control, key);
        })) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
