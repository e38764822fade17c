/*
 * Runs the special-order document: one branch, and lines of smallest-unit barcodes with quantities
 * that are typed, picked from a lookup or imported from a spreadsheet, then saved and previewed as
 * pick lists. FormShow sets the document code and calls AcNewExecute, which resets the order and
 * loads an empty number. Leaving the number field loads a stored or new order. Leaving the branch
 * field checks the branch and, on a new order, opens the grid for typing. Cell exits hand each
 * line to Order, saving goes through Saving, printing through Picking and importing through
 * Importing, all over the QMemOrder lines the grid shows, with IsNewOrder gating what is allowed.
 */
#include "orders/Fr_OrderSpecial.h"

#include "data/Dm_Config.h"
#include "data/U_DM.h"
#include "forms/ExportGrid.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchBranch.h"
#include "forms/Fr_SearchOrderSpecialNo.h"
#include "forms/ImportReport.h"
#include "orders/DocumentFields.h"
#include "orders/OrderTexts.h"
#include "orders/PickListPrinter.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/DataLink.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Edits.h"
#include "platform/ui/Focus.h"
#include "platform/ui/GridEditors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/InputBlock.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SaveFileDialog.h"
#include "util/Text.h"
#include "util/Workstation.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>

namespace {

namespace special_line = orders::special_line;

// The grid's alternate-row colour, applied in buildGrid.
const QColor kAlternateRow(192, 220, 192);

// Every warning the form raises goes through here, as a Warning-kind message of the current prompt
// service.
void message(const QString& text) {
    ui::Prompts::current().message({text, ui::MessageKind::Warning});
}

// F5 in an edit clicks its lookup button.
void f5Clicks(QLineEdit* edit, QToolButton* button) {
    // Returning false for other keys lets them reach the edit as usual; returning true for F5
    // stops it there after the click.
    ui::onKeyDown(edit, [button](QKeyEvent& e) {
        if (e.key() != Qt::Key_F5) {
            return false;
        }
        button->click();
        return true;
    });
}

} // namespace

// Services is built over the application's DM and DmConfig modules, and Order, Saving and the
// other workers use it. The toolbar buttons and actions are wired first, then the header, grid and
// import report are added to ClientLayout in that order, which is their top-to-bottom order on
// screen.
TFrOrderSpecial::TFrOrderSpecial(QWidget* parent) : TFrForm(parent), Services(*DM, *DmConfig) {
    setWindowTitle(QStringLiteral("ใบสั่งพิเศษ"));
    setClientSize(1140, 695);

    BtImportExcel = addToolButton(QStringLiteral("Import Excel"), 4);
    BtImportExcel->setObjectName(QStringLiteral("BtImportExcel"));
    // The shared toolbar width is applied first, and the import button is then widened past it.
    setToolButtonWidth(65);
    // Its caption is longer than the others: wide enough to be read whole.
    BtImportExcel->setFixedWidth(std::max(65, BtImportExcel->sizeHint().width()));
    BtSaveTemplate = addToolButton(QStringLiteral("Save template"), 2);
    BtSaveTemplate->setObjectName(QStringLiteral("BtSaveTemplate"));
    BtSaveTemplate->setToolTip(
        userText(QStringLiteral("บันทึกไฟล์ Excel เปล่าสำหรับกรอกรายการแล้วนำเข้า"),
                 QStringLiteral("Save an empty Excel file to fill in and import")));
    BtSaveTemplate->setFixedWidth(std::max(65, BtSaveTemplate->sizeHint().width()));

    // ui::guard wraps each handler so that a failure inside it is reported rather than leaving the
    // slot; saveOrder relies on the same wrapper for printing.
    connect(AcSave, &QAction::triggered, this, ui::guard([this] { AcSaveExecute(); }));
    connect(AcDel, &QAction::triggered, this, ui::guard([this] { AcDelExecute(); }));
    connect(AcPrint, &QAction::triggered, this, ui::guard([this] { AcPrintExecute(); }));
    ui::on(BtImportExcel, &QToolButton::clicked, this, &TFrOrderSpecial::BtImportExcelClick);
    ui::on(BtSaveTemplate, &QToolButton::clicked, this, &TFrOrderSpecial::BtSaveTemplateClick);

    buildHeader();
    buildGrid();
    // The report's list and button are kept as members: importing writes its progress to the list,
    // and the button saves the rows the import rejected.
    const ImportReport report = addImportReport(Client, ClientLayout);
    MemoStatusImport = report.list;
    BtSaveRejected = report.saveRejected;
    ui::on(BtSaveRejected, &QPushButton::clicked, this, &TFrOrderSpecial::BtSaveRejectedClick);
    // An export is named by the order number when one is typed, otherwise by the branch text. For
    // example, a new order for branch B01 with no number yet gets its name from "special-order"
    // and "B01".
    offerExport(GridDt, [this] {
        const QString number = EdOrderNo->text().trimmed();
        return forms::exportFileName(QStringLiteral("special-order"),
                                     !number.isEmpty() ? number : branchText());
    });
}

TFrOrderSpecial::~TFrOrderSpecial() = default;

void TFrOrderSpecial::buildHeader() {
    // A fixed-height raised panel that holds the two header rows.
    Panel1 = new QFrame(Client);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setFixedHeight(69);
    auto* grid = new QGridLayout(Panel1);

    EdOrderNo = new QLineEdit(Panel1);
    EdOrderNo->setObjectName(QStringLiteral("EdOrderNo"));
    ui::setUpperCase(EdOrderNo);
    EdOrderNo->setFixedWidth(150);
    BtSearchOrderNo = ui::lookupButton(
        Panel1, QStringLiteral("ค้นหาเลขที่เอกสาร"),
        userText(QStringLiteral("ค้นหาเลขที่เอกสาร"), QStringLiteral("Search document number")));
    // Read-only and without buttons, so only code sets the date: the server date for a new order,
    // the stored date for a stored one, and the server date again just before saving.
    OrderDate = new QDateEdit(Panel1);
    OrderDate->setObjectName(QStringLiteral("OrderDate"));
    OrderDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    OrderDate->setReadOnly(true);
    OrderDate->setButtonSymbols(QAbstractSpinBox::NoButtons);
    OrderDate->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    OrderDate->setFixedWidth(100);
    EdBranchCode = new QLineEdit(Panel1);
    EdBranchCode->setObjectName(QStringLiteral("EdBranchCode"));
    ui::setUpperCase(EdBranchCode);
    EdBranchCode->setFixedWidth(100);
    BtSearchBranchCode =
        ui::lookupButton(Panel1, QStringLiteral("ค้นหารหัสสาขา"),
                         userText(QStringLiteral("ค้นหาสาขา"), QStringLiteral("Search branch")));
    LbBranchName = new QLabel(Panel1);
    LbBranchName->setObjectName(QStringLiteral("LbBranchName"));
    LbBranchName->setMinimumWidth(250);
    // LGroup and LStatus are cleared for each new document; during a save, showProgress writes the
    // current group and status into them.
    LGroup = new QLabel(Panel1);
    LGroup->setObjectName(QStringLiteral("LGroup"));
    QFont bold = LGroup->font();
    bold.setBold(true);
    LGroup->setFont(bold);
    LGroup->setStyleSheet(QStringLiteral("color: red;"));
    LStatus = new QLabel(Panel1);
    LStatus->setObjectName(QStringLiteral("LStatus"));
    LStatus->setStyleSheet(QStringLiteral("color: fuchsia;"));

    // Each label is its field's buddy: a screen reader names the field by it.
    const auto label = [this](const QString& text, QWidget* field) {
        return ui::labelFor(text, field, Panel1);
    };
    grid->addWidget(label(QStringLiteral("เลขที่"), EdOrderNo), 0, 0);
    grid->addWidget(EdOrderNo, 0, 1);
    grid->addWidget(BtSearchOrderNo, 0, 2);
    grid->addWidget(label(QStringLiteral("วันที่"), OrderDate), 0, 3);
    grid->addWidget(OrderDate, 0, 4);
    grid->addWidget(LGroup, 0, 5, 1, 2);
    grid->addWidget(label(QStringLiteral("รหัสสาขา"), EdBranchCode), 1, 0);
    grid->addWidget(EdBranchCode, 1, 1);
    grid->addWidget(BtSearchBranchCode, 1, 2);
    grid->addWidget(LbBranchName, 1, 3, 1, 2);
    grid->addWidget(LStatus, 1, 5, 1, 2);
    // Row 0 holds the number, date and group, and row 1 holds the branch, its name and the status.
    // Column 6 takes all spare width, so the fields stay packed at the left.
    grid->setColumnStretch(6, 1);
    ClientLayout->addWidget(Panel1);
    // Tab goes straight from the number to the branch. The date, which takes focus only on a
    // click, is passed over.
    setTabOrder(EdOrderNo, EdBranchCode);

    // The branch name label is tied to the BranchName field of QGetBranch, which checkBranch and
    // showBranch leave on the branch in question.
    new ui::FieldLink(LbBranchName, &QGetBranch, QStringLiteral("BranchName"));

    ui::on(BtSearchOrderNo, &QToolButton::clicked, this, &TFrOrderSpecial::BtSearchOrderNoClick);
    ui::on(BtSearchBranchCode, &QToolButton::clicked, this,
           &TFrOrderSpecial::BtSearchBranchCodeClick);
    // Leaving the number field loads that order, and leaving the branch field checks the branch;
    // the lookup buttons only fill the text.
    ui::onExit(EdOrderNo, [this] { EdOrderNoExit(); });
    ui::onExit(EdBranchCode, [this] { EdBranchCodeExit(); });
    f5Clicks(EdOrderNo, BtSearchOrderNo);
    f5Clicks(EdBranchCode, BtSearchBranchCode);
}

void TFrOrderSpecial::buildGrid() {
    GridDt = new ui::DbGrid(Client);
    GridDt->setObjectName(QStringLiteral("GridDt"));
    // The grid shows the QMemOrder lines. Only the Barcode and OrderQnty columns can be edited;
    // Order fills in every other column.
    GridDt->setDataset(&QMemOrder);
    auto col = [this](QLatin1String field, int chars, const QString& title, bool editable = false) {
        return GridDt->charColumn(field, chars, title, editable);
    };
    GridDt->setColumns({col(special_line::RecNo, 5, QStringLiteral("ลำดับ")),
                        col(special_line::Barcode, 17, QStringLiteral("Barcode"), true),
                        col(special_line::ThaiName, 26, QStringLiteral("ชื่อสินค้า")),
                        col(special_line::UnitName, 7, QStringLiteral("หน่วยนับ")),
                        col(special_line::UnitPicking, 10, QStringLiteral("UnitPicking")),
                        col(special_line::OnHand, 9, QStringLiteral("คงเหลือ DC")),
                        col(special_line::OnhandBranch, 9, QStringLiteral("คงเหลือสาขา")),
                        col(special_line::MinQnty, 6, QStringLiteral("จุดต่ำสุด")),
                        col(special_line::MaxQnty, 6, QStringLiteral("จุดสูงสุด")),
                        col(special_line::QntyBackOrder, 8, QStringLiteral("ค้างจัด")),
                        col(special_line::QntyOrderOK, 10, QStringLiteral("สั่งจัดได้")),
                        col(special_line::OrderQnty, 10, QStringLiteral("จำนวน"), true),
                        col(special_line::Status, 30, QStringLiteral("สถานะ"))});
    GridDt->setTitlesClickable(false);
    GridDt->setAlternateRowColor(kAlternateRow);
    GridDt->setEnterMovesLikeTab(true);
    // Enter moves on like Tab, and Down on the last row appends a new line.
    GridDt->setAppendOnDown(true);
    GridDt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GridDt->setSelectionBehavior(QAbstractItemView::SelectItems);

    GridEditors = new ui::GridEditors(GridDt);
    // The editor is made by this setup callback and is kept in Barcode, so that BarcodeExit can
    // read what was typed and BarcodeCustomDlg can write a picked barcode into it. Finishing the
    // edit runs BarcodeExit.
    GridEditors->setLineEditor(
        special_line::Barcode,
        [this](QLineEdit* e) {
            e->setObjectName(QStringLiteral("Barcode"));
            ui::setUpperCase(e);
            // The editor's own button opens the product lookup.
            QAction* pick = e->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                         QLineEdit::TrailingPosition);
            pick->setToolTip(QStringLiteral("ค้นหาสินค้า (F5)"));
            pick->setText(userText(QStringLiteral("ค้นหาสินค้า"), QStringLiteral("Search product")));
            connect(pick, &QAction::triggered, this, ui::guard([this] { BarcodeCustomDlg(); }));
            // F5 in the cell editor goes to GridDtKeyDown, the same handler the grid uses when no
            // cell is being edited.
            ui::onKeyDown(e, [this](QKeyEvent& k) { return GridDtKeyDown(k.key()); });
            Barcode = e;
        },
        [this] { BarcodeExit(); });
    // The rounding statement takes the quantity as the server's int, a whole number.
    GridEditors->setNumberEditor(
        special_line::OrderQnty, ui::NumericRange::int32(),
        [this](QLineEdit* e) {
            e->setObjectName(QStringLiteral("EdOrderQnty"));
            EdOrderQnty = e;
        },
        [this] { EdOrderQntyExit(); });
    GridDt->setItemDelegate(GridEditors);
    ui::onKeyDown(GridDt, [this](QKeyEvent& k) { return GridDtKeyDown(k.key()); });
    ClientLayout->addWidget(GridDt, 1);
    // This must come after GridDt exists, because the focus check compares against it.
    trackGridFocus();
}

// The grid's enter and exit: the form's key handling is off while the focus is in the grid
// or its cell editors, so Enter moves between cells and Esc does not close the form.
void TFrOrderSpecial::trackGridFocus() {
    // A widget counts as in the grid when it is the grid itself or any widget inside it, which
    // includes the cell editors.
    auto inGrid = [this](const QWidget* w) {
        return w != nullptr && (w == GridDt || GridDt->isAncestorOf(w));
    };
    // Only crossing the grid's edge acts: moving between cells changes nothing. Leaving the grid
    // for another window, or for no focus at all, does not turn key preview back on.
    connect(qApp, &QApplication::focusChanged, this, [this, inGrid](QWidget* old, QWidget* now) {
        if (inGrid(now) && !inGrid(old)) {
            GridDtEnter();
        } else if (inGrid(old) && !inGrid(now) && now != nullptr && now->window() == this) {
            GridDtExit();
        }
    });
}

void TFrOrderSpecial::GridDtEnter() {
    // With key preview off, keys go to the grid and its editors before the form sees them.
    setKeyPreview(false);
}

void TFrOrderSpecial::GridDtExit() {
    setKeyPreview(true);
}

// The menu caption from the configuration module, or an empty caption when there is none, followed
// by a fixed suffix.
QString TFrOrderSpecial::captionText() {
    const QString menuCaption = DmConfig != nullptr ? DmConfig->MenuCaption : QString();
    return menuCaption + QStringLiteral(" (M24.03.26)");
}

// The branch field's text exactly as typed, untrimmed. It is the branch for every Order and Saving
// call and the fallback export name.
QString TFrOrderSpecial::branchText() const {
    return EdBranchCode->text();
}

// ---- document life ------------------------------------------------------------------

void TFrOrderSpecial::FormShow() {
    // The base form is prepared first, and then its buttons are adjusted: Delete stays hidden
    // until a stored order is shown. DocCode, which Order shares, is set before AcNewExecute loads
    // the first empty order.
    TFrForm::FormShow();
    BDel->hide();
    BPrint->show();
    AcPrint->setVisible(true);
    AcPrint->setEnabled(true);
    AcSave->setVisible(true);
    DocCode = QStringLiteral("PICKSPECIA");
    const QString caption = captionText();
    ui::setApplicationTitle(caption);
    setWindowTitle(caption);
    AcNewExecute();
}

// Returns the screen to a blank new order: the import report is hidden and emptied, the header
// fields are reopened, Save and Delete are switched off, and the grid cannot be edited until a
// branch is fixed.
void TFrOrderSpecial::AcNewExecute() {
    TFrForm::AcNewExecute();
    BtImportExcel->setEnabled(false);
    showImportStatus(false);
    MemoStatusImport->clear();
    LGroup->clear();
    LStatus->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{EdBranchCode, BtSearchBranchCode, EdOrderNo,
                                                      BtSearchOrderNo}) {
        w->setEnabled(true);
    }
    EdOrderNo->clear();
    EdBranchCode->clear();
    EdOrderNo->setFocus();
    AcSave->setEnabled(false);
    AcDel->setEnabled(false);
    GridDt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The order is reset before loading, so nothing from the previous document carries into the
    // empty load.
    Order.reset();
    // The cleared form is repainted before the load, while user input is held back, so no key or
    // click runs in between.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    LoadOrder(QString());
}

// Order.load decides IsNewOrder. A new order gets the server date, no printing and an open import.
// A stored order shows its stored header and may be deleted.
void TFrOrderSpecial::LoadOrder(const QString& number) {
    Order.load(number);
    BDel->hide();
    if (IsNewOrder) {
        BPrint->setEnabled(false);
        OrderDate->setDate(Services.serverDateTime().date());
        BtImportExcel->setEnabled(true);
        // When numbers are issued at saving, a number typed for an order that is not stored is
        // dropped.
        if (autoNumbered(false)) {
            EdOrderNo->clear(); // the number is issued at saving
        }
        EdBranchCode->clear();
        Order.showBranch(QString());
    } else {
        showStored();
    }
    if (!QMemOrder.isEmpty()) {
        // The grid starts on its first line whenever there is one.
        QMemOrder.first();
    }
}

void TFrOrderSpecial::showStored() {
    BDel->show();
    // Delete is offered only when no row of the order has moved on and the user holds the add
    // right; AcDelExecute checks the same things again.
    AcDel->setEnabled(Order.movedOnRows() == 0 && Services.run().addRight);
    EdOrderNo->setText(Order.orderNo());
    OrderDate->setDate(Order.orderDate().date());
    EdBranchCode->setText(Order.branchCode());
    Order.showBranch(Order.branchCode());
    BPrint->setEnabled(true);
}

bool TFrOrderSpecial::autoNumbered(bool reread) {
    // Asks Order whether numbers for the order date are issued at saving. Loading passes reread
    // false, and leaving the number field passes true.
    return Order.numbersIssuedAtSaving(OrderDate->date().startOfDay(), reread);
}

// The number field locks after its first exit, so a document's number is settled once. The branch
// fields and the import stay open only for a new order.
void TFrOrderSpecial::EdOrderNoExit() {
    LoadOrder(EdOrderNo->text());
    EdOrderNo->setEnabled(false);
    BtSearchOrderNo->setEnabled(false);
    const bool isNew = IsNewOrder;
    EdBranchCode->setEnabled(isNew);
    BtSearchBranchCode->setEnabled(isNew);
    BtImportExcel->setEnabled(isNew);
    if (!isNew) {
        GridDt->setFocus();
    }
    // With manual numbering, leaving the number blank draws a warning; the new order is still
    // loaded.
    if (!autoNumbered(true) && EdOrderNo->text().trimmed().isEmpty()) {
        message(orders::texts::numberMissing());
    }
}

void TFrOrderSpecial::EdBranchCodeExit() {
    // Empty leaves everything as it is. Unknown and OutOfOperation warn and then start a whole new
    // document, so any typed lines are dropped.
    switch (Order.checkBranch(EdBranchCode->text())) {
    case orders::BranchCheck::Empty:
        return;
    case orders::BranchCheck::Unknown:
        message(QStringLiteral("ไม่พบรหัสสาขาที่ป้อน !!"));
        AcNewExecute();
        return;
    case orders::BranchCheck::OutOfOperation:
        // Its rows would never be picked: picking passes over branches out of operation.
        message(QStringLiteral("สาขา ") + QGetBranch[QStringLiteral("BranchCode")].asString() +
                QStringLiteral(" ปิดดำเนินการแล้ว ไม่สามารถสั่งสินค้าให้สาขานี้ได้ !!"));
        AcNewExecute();
        return;
    case orders::BranchCheck::Known:
        break;
    }
    // The field gets the code as QGetBranch holds it, replacing whatever form the user typed it
    // in.
    EdBranchCode->setText(QGetBranch[QStringLiteral("BranchCode")].asString());
    // Saving is possible only on a new order and only with the add right.
    AcSave->setEnabled(IsNewOrder && Services.run().addRight);
    EdBranchCode->setEnabled(false);
    BtSearchBranchCode->setEnabled(false);
    if (IsNewOrder) {
        GridDt->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                                QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
        offerEmptyLine();
    }
    GridDt->setFocus();
    // The Barcode cell is selected so that typing starts a barcode.
    GridDt->setSelectedField(special_line::Barcode);
}

bool TFrOrderSpecial::branchFixed() const {
    // True only for a new order whose branch field is locked and not blank. EdBranchCodeExit locks
    // the field only after a Known check, so a locked branch is a checked one.
    return IsNewOrder && !EdBranchCode->isEnabled() && !EdBranchCode->text().trimmed().isEmpty();
}

// A new order with its branch fixed always has a line to type the next barcode into.
void TFrOrderSpecial::offerEmptyLine() {
    // A blank line is appended and posted only when there are no lines at all, so calling this
    // after an import that filled the grid adds nothing.
    if (branchFixed() && QMemOrder.isActive() && QMemOrder.isEmpty()) {
        QMemOrder.append();
        QMemOrder.post();
    }
}

void TFrOrderSpecial::BtSearchOrderNoClick() {
    TFrSearchOrderSpecialNo lookup(this);
    if (ui::execModal(lookup) == QDialog::Accepted) {
        // Only the text is filled; the order loads when the field is left.
        EdOrderNo->setText(lookup.SelectedCode);
    }
}

void TFrOrderSpecial::BtSearchBranchCodeClick() {
    TFrSearchBranch lookup(this);
    lookup.IncludeFSBranches = true;
    if (ui::execModal(lookup) == QDialog::Accepted) {
        // Focus is put on the field before its text is set, so the branch check runs when the user
        // leaves the field, as it does for a typed code.
        EdBranchCode->setFocus();
        EdBranchCode->setText(lookup.SelectedCode);
    }
}

// ---- lines --------------------------------------------------------------------------

bool TFrOrderSpecial::GridDtKeyDown(int key) {
    // Returns true, and so stops the key, only for F5 while the Barcode column is selected. Every
    // other key or column passes through.
    const db::Field* field = GridDt->selectedField();
    if (key != Qt::Key_F5 || field == nullptr ||
        !orders::isField(field->name(), special_line::Barcode)) {
        return false;
    }
    BarcodeCustomDlg();
    return true;
}

void TFrOrderSpecial::BarcodeExit() {
    // Uses the live editor's text when an editor exists, otherwise the barcode stored on the
    // current line.
    const QString typed = Barcode ? Barcode->text() : QMemOrder[special_line::Barcode].asString();
    Order.enterBarcode(typed, branchText());
}

void TFrOrderSpecial::BarcodeCustomDlg() {
    // Lines are typed only on a new order whose branch is fixed.
    if (GridDt->editTriggers() == QAbstractItemView::NoEditTriggers || QMemOrder.isEmpty()) {
        return;
    }
    TF_SearchProductUnitsTivasMaster lookup(this);
    lookup.SmallUnitOnly = QStringLiteral("Y");
    if (ui::execModal(lookup) != QDialog::Accepted) {
        return;
    }
    // The picked barcode is trimmed and upper-cased, as typed barcodes are by their upper-case
    // editor.
    const QString picked = util::upperAscii(lookup.SelectedBarcode.trimmed());
    GridDt->setSelectedField(special_line::Barcode);
    // When no cell is being edited, one is opened on the current cell. Opening it runs the editor
    // setup callback, which sets Barcode.
    if (!GridDt->isEditing()) {
        GridDt->setFocus();
        GridDt->edit(GridDt->currentIndex());
    }
    if (Barcode) {
        Barcode->setFocus();
        Barcode->setText(picked);
        GridDt->finishEditing(); // stores the barcode and runs BarcodeExit
    }
}

// The quantity is first rounded up by Order. If it then exceeds the stock, it is cleared with a
// warning. A refusal by CheckOrderQnty names the barcode. The line is posted in every case, so a
// refused line stays on screen.
void TFrOrderSpecial::EdOrderQntyExit() {
    if (!QMemOrder.isActive() || QMemOrder.isEmpty()) {
        return;
    }
    Order.roundQuantityUp();
    if (Order.exceedsStock()) {
        message(orders::texts::stockShort());
        Order.clearQuantity();
    }
    if (!CheckOrderQnty()) {
        message(orders::texts::lineRefused(QMemOrder[special_line::Barcode].asString()));
    }
    QMemOrder.post();
}

bool TFrOrderSpecial::CheckOrderQnty() {
    return Order.CheckOrderQnty(branchText());
}

// ---- cancelling, saving, printing, importing ----------------------------------------

void TFrOrderSpecial::AcDelExecute() {
    // The same conditions that enable Delete are checked again before anything is asked.
    if (IsNewOrder || !Services.run().addRight || Order.movedOnRows() != 0) {
        return;
    }
    if (!DM->ConfirmDialog(QStringLiteral("ยกเลิกใบสั่งพิเศษเลขที่ ") + Order.orderNo() +
                           QStringLiteral(" ?"))) {
        return;
    }
    // Order can still report MovedOn when rows went into picking after the order was shown. The
    // stored view is refreshed in either case.
    const orders::CancelOutcome outcome = Order.cancel();
    showStored();
    if (outcome == orders::CancelOutcome::MovedOn) {
        message(QStringLiteral("มีรายการของใบสั่งนี้เข้าสู่การจัดสินค้าแล้ว ไม่สามารถยกเลิกได้ !!"));
    }
}

void TFrOrderSpecial::AcSaveExecute() {
    // One save at a time: F10 again while this one runs starts nothing.
    if (saving_) {
        return;
    }
    saving_ = true;
    // The scope guard clears the flag on every return, including an early one.
    auto done = qScopeGuard([this] { saving_ = false; });
    GridDt->finishEditing(); // a barcode or quantity still in its cell counts
    if (!QMemOrder.isActive() || !IsNewOrder) {
        return;
    }
    // Each refusal is shown as a separate message. Any refusal, no lines, or a declined
    // confirmation stops the save before anything is written.
    const QStringList refused = Saving.prepare(branchText());
    for (const QString& text : refused) {
        message(text);
    }
    if (!refused.isEmpty() || Saving.lineCount() == 0 ||
        !DmConfig->ConfirmDialog(QStringLiteral("บันทึก ?"))) {
        return;
    }
    // The stored date is the server's date at the moment of saving, not the date shown when the
    // order was opened.
    OrderDate->setDate(Services.serverDateTime().date());
    saveOrder();
}

// Paints at most once per kProgressPaintMs. saveOrder invalidates the timer before each save, so
// the first step is always painted.
void TFrOrderSpecial::showProgress(QLabel* label, const QString& text) {
    label->setText(text);
    // Repainted a few times a second, not per row: the save holds the write lock meanwhile,
    // and painting each of a thousand rows would cost more than the save itself.
    if (!progressPainted_.isValid() || progressPainted_.hasExpired(kProgressPaintMs)) {
        QApplication::processEvents(); // the input block drops any key or click
        progressPainted_.start();
    }
}

void TFrOrderSpecial::saveOrder() {
    // The typed number is kept so that every outcome except Saved puts it back, including a number
    // that progress.numbered showed during the save.
    const QString typedNumber = EdOrderNo->text();
    // Nothing stored: the number field as it was.
    auto putBack = qScopeGuard([&] { EdOrderNo->setText(typedNumber); });
    orders::SaveProgress progress;
    progress.numbered = [this](const QString& number) { EdOrderNo->setText(number); };
    progress.step = [this](const QString& status, const QString& group) {
        if (!group.isEmpty()) {
            showProgress(LGroup, group);
        }
        showProgress(LStatus, status);
    };
    orders::SaveReport outcome;
    progressPainted_.invalidate();
    {
        // The input block covers the save alone and ends before the outcome is handled, so the
        // messages below can be answered.
        ui::InputBlock block(this);
        outcome =
            Saving.save({branchText(), typedNumber, OrderDate->date().startOfDay()}, progress);
    }
    switch (outcome.result) {
    case orders::SaveResult::Saved:
        putBack.dismiss();
        {
            // printAfterSave_ lets AcPrintExecute print the number just issued even while
            // IsNewOrder still holds. The guard clears it even when printing fails.
            printAfterSave_ = outcome.number;
            auto forget = qScopeGuard([this] { printAfterSave_.clear(); });
            // The order is stored whatever the printing does: a failure there is reported
            // and the fresh document follows all the same.
            ui::guard([this] { AcPrintExecute(); })();
        }
        AcNewExecute();
        StatusPanels[0]->setText(QStringLiteral("บันทึกใบสั่งพิเศษเลขที่ ") + outcome.number +
                                 QStringLiteral(" เรียบร้อยแล้ว"));
        return;
    case orders::SaveResult::NothingToSave:
        return;
    case orders::SaveResult::LinesRefused:
        // One box naming every cut line; the lines stay on screen with their new figures.
        message(outcome.messages.join(QLatin1Char('\n')));
        return;
    case orders::SaveResult::NumberMissing:
        message(orders::texts::numberMissing());
        return;
    case orders::SaveResult::NumberTaken:
        message(QStringLiteral("เลขที่เอกสาร ") + outcome.number +
                QStringLiteral(" ถูกบันทึกจากเครื่องอื่นแล้ว ไม่สามารถบันทึกซ้ำได้ !!"));
        return;
    case orders::SaveResult::CountMismatch:
        // Shows the two counts the save reported, for example "12 X 11".
        message(QStringLiteral("Order มีปัญหา กรุณาแจ้งแผนก คอม ") + QString::number(outcome.lines) +
                QStringLiteral(" X ") + QString::number(outcome.rows));
        return;
    }
}

// The pick lists of the stored order on screen, or of the order just saved, in a preview
// from which they are printed. A new order has nothing stored to print.
void TFrOrderSpecial::AcPrintExecute() {
    // Precedence: the order just saved, then nothing for a new order, then the stored order's
    // number.
    const QString number = !printAfterSave_.isEmpty() ? printAfterSave_
                           : IsNewOrder               ? QString()
                                                      : Order.orderNo();
    if (number.trimmed().isEmpty()) {
        return;
    }
    // If the number has no pick lists, a warning names the number and no preview opens.
    const orders::PickListSet lists = Picking.read(number);
    if (lists.isEmpty()) {
        message(QStringLiteral("ไม่พบรายการของใบสั่งพิเศษเลขที่ ") + number);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("PickList-") + lists.orderNo);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PickListPreview"));
    preview.setWindowTitle(QStringLiteral("ใบจัดสินค้า ใบสั่งพิเศษเลขที่ ") + lists.orderNo);
    // The lambda holds lists by reference. This works because the modal preview runs and closes
    // inside this method's scope.
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            ui::guard([&lists](QPrinter* target) { PickListPrinter::print(lists, *target); }));
    ui::execModal(preview);
}

void TFrOrderSpecial::BtImportExcelClick() {
    // The button takes no focus: a number or branch still in its field is checked first, as
    // leaving the field does. A branch the check refuses (it says why) stops the import.
    const bool branchTyped = !EdBranchCode->text().trimmed().isEmpty();
    ui::leaveFocus(this);
    if (!IsNewOrder) {
        return;
    }
    if (!branchFixed()) {
        if (!branchTyped) {
            message(QStringLiteral("ไม่ได้ป้อนสาขา"));
            EdBranchCode->setFocus();
        }
        return;
    }
    const QString path = chooseImportFile(this);
    if (path.isEmpty()) {
        return;
    }
    showImportStatus(true);
    addStatus(QStringLiteral("กำลัง Load ไฟล์Excel"));
    // However the import ends, the grid offers a line to type into.
    auto emptyLine = qScopeGuard([this] { offerEmptyLine(); });
    try {
        ui::InputBlock block(this); // the list and grid repaint; no key or click reaches the form
        importFile(path);
    } catch (const sheet::SheetError& e) {
        // The file, or a cell of it, could not be read: the lines made so far stay.
        message(e.message());
    }
    // Saving rejected rows is offered only when the import rejected some.
    BtSaveRejected->setEnabled(!Importing.rejected().empty());
}

void TFrOrderSpecial::showImportStatus(bool shown) {
    // The list and its button are shown or hidden together through a temporary ImportReport built
    // over them.
    ImportReport{MemoStatusImport, BtSaveRejected}.setVisible(shown);
}

void TFrOrderSpecial::BtSaveRejectedClick() {
    // The user picks a path, and the rejected rows are written there.
    saveRejectedRows(this, [this](const QString& path) { Importing.writeRejected(path); });
}

void TFrOrderSpecial::BtSaveTemplateClick() {
    ui::SaveFileRequest request;
    request.objectName = QStringLiteral("TemplateDialog");
    request.title = userText(QStringLiteral("บันทึกไฟล์สำหรับกรอกรายการนำเข้า"),
                             QStringLiteral("Save a file to fill in for the import"));
    request.suggestedName = QStringLiteral("order-lines-template.xlsx");
    // Only the first spreadsheet type is offered.
    request.types = {ui::spreadsheetTypes().front()}; // the text format of barcodes needs xlsx
    request.replaceQuestion = forms::replaceFileQuestion();
    const QString path = ui::pickSaveFile(this, request);
    if (path.isEmpty()) {
        return;
    }
    try {
        // The template language follows the configuration's ThaiLanguage flag, and is false when
        // there is no configuration module.
        orders::SpecialOrderImport::writeTemplate(path,
                                                  DmConfig != nullptr && DmConfig->ThaiLanguage);
    } catch (const sheet::SheetError& e) {
        message(e.message());
        return;
    }
    // The status bar shows the saved path in native form for 10000 ms, that is, 10 seconds.
    StatusBar1->showMessage(userText(QStringLiteral("บันทึกไฟล์ "), QStringLiteral("Saved ")) +
                                QDir::toNativeSeparators(path),
                            10000);
}

void TFrOrderSpecial::addStatus(const QString& line) {
    MemoStatusImport->appendPlainText(line);
}

// Reads the first sheet and checks its header. A wrong header leaves the lines on screen.
// Otherwise the rows are staged, the existing lines are cleared, and the staged rows become lines.
// The processEvents calls repaint the status list between steps, while the caller's input block
// keeps keys and clicks away.
void TFrOrderSpecial::importFile(const QString& path) {
    QApplication::processEvents();
    const sheet::UsedRange range = sheet::readFirstSheet(path);
    addStatus(QStringLiteral("กำลัง CheckFormat ไฟล์Excel"));
    QApplication::processEvents();
    if (!orders::SpecialOrderImport::headerFits(range)) {
        addStatus(QStringLiteral("Fomat Excel ไม่ถูกต้อง  Column ใน Excel ต้องเป็น "
                                 "BarCode,ThaiName,UOM,Order_Qty"));
        message(QStringLiteral("Fomat Excel ไม่ถูกต้อง ") + QStringLiteral("\r\n") +
                QStringLiteral("Column ใน Excel ต้องเป็น") + QStringLiteral("\r\n") +
                QStringLiteral("BarCode,ThaiName,UOM,Order_Qty"));
        showImportStatus(false);
        MemoStatusImport->clear();
        return; // a wrong file changes nothing: the lines on screen stay
    }
    // Staging comes before clearing, so a sheet that fails to read while staging leaves the
    // current lines in place.
    Importing.stage(range);
    Importing.clearLines();
    GridDt->setFocus();
    GridDt->setSelectedField(special_line::Barcode);
    QApplication::processEvents(); // the emptied grid and the list so far
    // With nothing staged, the grid stays empty, and the caller's guard then adds the blank line.
    if (!QTempImport.isEmpty()) {
        addStatus(QString(66, QLatin1Char('-')));
        addStatus(QStringLiteral("กำลัง Insert Grid "));
        orders::ImportFeedback feedback;
        feedback.status = [this](const QString& line) { addStatus(line); };
        feedback.repaint = [] { QApplication::processEvents(); };
        Importing.fillLines(branchText(), feedback);
    }
    // A closing divider, shorter than the one before the fill.
    addStatus(QString(54, QLatin1Char('-')));
}
