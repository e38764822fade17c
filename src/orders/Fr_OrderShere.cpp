/*
 * A window for one share order: a header that names a product by barcode, and a grid of branch
 * rows (QDt) whose OrderQnty the user fills in. The document work goes through Order (load, fill,
 * suggest, check, save) and Importing (quantities from a file). The window only enables edits and
 * actions from IsNewOrder, Order.isOpenStored and the run's addRight, and shows the totals in the
 * footer. The flow is as follows. FormShow calls AcNewExecute to start a blank order. Leaving the
 * number edit loads an order. On a new order, leaving the barcode edit fills the branch rows.
 * Quantities are checked when a cell is left, after an import and before every save, and a
 * successful save starts a new blank order.
 */
#include "orders/Fr_OrderShere.h"

#include "data/Dm_Config.h"
#include "data/U_DM.h"
#include "forms/ExportGrid.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchOrderShereNo.h"
#include "forms/ImportReport.h"
#include "orders/DocumentFields.h"
#include "orders/OrderTexts.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/DataLink.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Edits.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Format.h"
#include "platform/ui/GridEditors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/InputBlock.h"
#include "platform/ui/Modal.h"
#include "util/Text.h"
#include "util/Workstation.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

namespace share_hd = orders::share_hd;
namespace share_dt = orders::share_dt;

// The footer's number picture. kStockPicture formats the available stock in the shortage message.
const char* const kFooterPicture = ",0.##;-,0.##";
const char* const kStockPicture = "#,##0.##;-#,##0.##";
// The background of an OrderQnty cell whose value is above zero.
const QColor kFilledQuantity(174, 251, 205);
const QColor kAlternateRow(240, 202, 166);
const QColor kMaroon(128, 0, 0);

// F5 opens the lookup that belongs to the edit it is pressed in.
bool isF5(const QKeyEvent& e) {
    return e.key() == Qt::Key_F5;
}

} // namespace

// The build order matters. buildHeader, buildGrid, the import report and buildFooter each append
// to ClientLayout, so they stack from top to bottom in that order.
TFrOrderShere::TFrOrderShere(QWidget* parent) : TFrForm(parent), Services(*DM, *DmConfig) {
    // The design caption; FormShow copies it into the application title before replacing it.
    setWindowTitle(QStringLiteral("ใบแบ่ง"));
    setClientSize(1156, 560);

    // AcApproved has no shortcut. Whether its button is shown is decided in FormShow, from
    // ShowApprove.
    AcApproved = new QAction(ImageList1.value(7), QStringLiteral("AcApproved"), this);
    QWidget::addAction(AcApproved);
    ActionList1 << AcApproved;
    BApproved = addToolButton(AcApproved);
    BApproved->setText(QStringLiteral("Approved"));

    AcSuggest = new QAction(QStringLiteral("Suggest"), this);
    AcSuggest->setShortcut(Qt::Key_F7);
    AcSuggest->setToolTip(QStringLiteral("เสนอจำนวนตามจุดต่ำสุด/สูงสุดของสาขา (F7)"));
    // It stays disabled until updateQuantityActions finds branch rows on an order that can still
    // be changed.
    AcSuggest->setEnabled(false);
    QWidget::addAction(AcSuggest);
    ActionList1 << AcSuggest;
    BSuggest = addToolButton(AcSuggest);
    connect(AcSuggest, &QAction::triggered, this, ui::guard([this] { AcSuggestExecute(); }));

    AcImportQuantities =
        new QAction(ImageList1.value(4), userText(u"นำเข้าจำนวน"_s, u"Import qty"_s), this);
    AcImportQuantities->setObjectName(u"AcImportQuantities"_s);
    AcImportQuantities->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    AcImportQuantities->setToolTip(
        userText(u"นำเข้าจำนวนของแต่ละสาขาจากไฟล์ (Ctrl+I)"_s,
                 u"Import each branch's quantity from a file (Ctrl+I)"_s));
    AcImportQuantities->setEnabled(false);
    QWidget::addAction(AcImportQuantities);
    ActionList1 << AcImportQuantities;
    BImportQuantities = addToolButton(AcImportQuantities);
    // Its caption is longer than the others: wide enough to be read whole.
    BImportQuantities->setFixedWidth(
        std::max(BImportQuantities->width(), BImportQuantities->sizeHint().width()));
    connect(AcImportQuantities, &QAction::triggered, this,
            ui::guard([this] { AcImportQuantitiesExecute(); }));

    // Save and Approved both go through saveOrder, which differs only in its approveOnly flag.
    connect(AcSave, &QAction::triggered, this, ui::guard([this] { AcSaveExecute(); }));
    connect(AcApproved, &QAction::triggered, this, ui::guard([this] { AcApprovedExecute(); }));

    // The formats are set again on each open, and only when QDt has an OrderQnty field.
    connect(&QDt, &db::Dataset::afterOpen, this, [this] {
        if (db::Field* f = QDt.findField(share_dt::OrderQnty)) {
            f->displayFormat = QStringLiteral("#,##0.##");
            f->editFormat = QStringLiteral("###0.##");
        }
    });
    // Every field change comes here, but GridDtFieldChanged acts only on OrderQnty.
    connect(&QDt, &db::Dataset::fieldChanged, this,
            ui::guard([this](db::Field* f) { GridDtFieldChanged(f); }));

    buildHeader();
    buildGrid();
    // The report sits between the grid and the footer, because of the order in which the parts are
    // added to ClientLayout.
    const ImportReport report = addImportReport(Client, ClientLayout);
    MemoStatusImport = report.list;
    BtSaveRejected = report.saveRejected;
    ui::on(BtSaveRejected, &QPushButton::clicked, this, &TFrOrderShere::BtSaveRejectedClick);
    buildFooter();
    // The callback is called when an export is made, so the name follows the header as it is at
    // that moment.
    offerExport(GridDt, [this] { return exportFileName(); });
}

// The order's number, else the product's barcode, names the file offered for Export.
QString TFrOrderShere::exportFileName() const {
    const QString number = EdOrderNO->text().trimmed();
    const QString barcode = EdBarcode->text().trimmed();
    // For example, a blank number and the barcode "ABC" give a name built from "share-order" and
    // "ABC".
    return forms::exportFileName(QStringLiteral("share-order"),
                                 !number.isEmpty() ? number : barcode);
}

TFrOrderShere::~TFrOrderShere() = default;

// The header is a three-row grid. Row 0 holds the number, its lookup and the date. Row 1 holds the
// barcode, its lookup, the product name (spanning columns 4 to 6) and the unit. Row 2 holds the
// unit picking and the buying decision code. Column 9 stretches, which keeps everything to the
// left.
void TFrOrderShere::buildHeader() {
    PanelHead = new QFrame(Client);
    PanelHead->setFrameShape(QFrame::Panel);
    PanelHead->setFrameShadow(QFrame::Sunken);
    PanelHead->setFixedHeight(106);
    auto* grid = new QGridLayout(PanelHead);

    EdOrderNO = new QLineEdit(PanelHead);
    ui::setUpperCase(EdOrderNO);
    EdOrderNO->setFixedWidth(150);
    BtSearchOrderNo = ui::lookupButton(
        PanelHead, QStringLiteral("ค้นหาเลขที่เอกสาร"),
        userText(QStringLiteral("ค้นหาเลขที่เอกสาร"), QStringLiteral("Search document number")));
    EdOrderDate = new QLineEdit(PanelHead);
    EdOrderDate->setReadOnly(true);
    // The date field is read-only and is filled from QHd.
    EdOrderDate->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    EdOrderDate->setFixedWidth(100);
    EdBarcode = new QLineEdit(PanelHead);
    ui::setUpperCase(EdBarcode);
    EdBarcode->setFixedWidth(150);
    BtSearchBarcode =
        ui::lookupButton(PanelHead, QStringLiteral("ค้นหาเลขที่เอกสาร"),
                         userText(QStringLiteral("ค้นหาสินค้า"), QStringLiteral("Search product")));
    LbProductName = new QLabel(PanelHead);
    LbUnitName = new QLabel(PanelHead);
    EUnitPicking = new QLineEdit(PanelHead);
    // These two are display only: disabled, and filled from QHd through their FieldLinks.
    EUnitPicking->setEnabled(false);
    EUnitPicking->setFixedWidth(80);
    BuyingDecisionCode = new QLineEdit(PanelHead);
    BuyingDecisionCode->setEnabled(false);
    BuyingDecisionCode->setFixedWidth(120);

    // Each label is its field's buddy: a screen reader names the field by it.
    const auto label = [this](const QString& text, QWidget* field) {
        return ui::labelFor(text, field, PanelHead);
    };
    // Puts a label in column 0, the field in column 1 and, when given, a button in column 2.
    auto row = [grid, &label](int r, const QString& text, QWidget* a, QWidget* b = nullptr) {
        grid->addWidget(label(text, a), r, 0);
        grid->addWidget(a, r, 1);
        if (b) {
            grid->addWidget(b, r, 2);
        }
    };
    row(0, QStringLiteral("เลขที่ใบแบ่ง"), EdOrderNO, BtSearchOrderNo);
    grid->addWidget(label(QStringLiteral("วันที่"), EdOrderDate), 0, 3);
    grid->addWidget(EdOrderDate, 0, 4);
    row(1, QStringLiteral("Barcode"), EdBarcode, BtSearchBarcode);
    // These two captions are plain labels, not made through label(), so they have no buddy.
    grid->addWidget(new QLabel(QStringLiteral("ชื่อสินค้า :")), 1, 3);
    grid->addWidget(LbProductName, 1, 4, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("หน่วยนับ :")), 1, 7);
    grid->addWidget(LbUnitName, 1, 8);
    row(2, QStringLiteral("UnitPicking"), EUnitPicking);
    grid->addWidget(label(QStringLiteral("Buying Decision Code"), BuyingDecisionCode), 2, 3);
    grid->addWidget(BuyingDecisionCode, 2, 4);
    grid->setColumnStretch(9, 1);
    ClientLayout->addWidget(PanelHead);

    // Each link binds a widget to a field of the header dataset QHd.
    new ui::FieldLink(EdOrderNO, &QHd, share_hd::OrderNO);
    new ui::FieldLink(EdOrderDate, &QHd, share_hd::OrderDate);
    new ui::FieldLink(EdBarcode, &QHd, share_hd::BarCode);
    new ui::FieldLink(LbProductName, &QHd, share_hd::ThaiName);
    new ui::FieldLink(LbUnitName, &QHd, share_hd::UnitName);
    new ui::FieldLink(EUnitPicking, &QHd, share_hd::UnitPicking);
    new ui::FieldLink(BuyingDecisionCode, &QHd, share_hd::BuyingDecisionCode);

    ui::on(BtSearchOrderNo, &QToolButton::clicked, this, &TFrOrderShere::BtSearchOrderNoClick);
    ui::on(BtSearchBarcode, &QToolButton::clicked, this, &TFrOrderShere::BtSearchBarcodeClick);
    // Leaving these edits is what drives the document: the number loads an order, and the barcode
    // fills the branch rows.
    ui::onExit(EdOrderNO, [this] { EdOrderNOExit(); });
    ui::onExit(EdBarcode, [this] { EdBarcodeExit(); });
    ui::onKeyDown(EdOrderNO, [this](QKeyEvent& e) {
        if (isF5(e)) {
            BtSearchOrderNo->click();
            return true;
        }
        return false;
    });
    // The disabled unit picking and buying decision code edits are given the same F5 handler as
    // the barcode edit.
    for (QLineEdit* edit : {EdBarcode, EUnitPicking, BuyingDecisionCode}) {
        ui::onKeyDown(edit, [this](QKeyEvent& e) {
            if (isF5(e)) {
                BtSearchBarcode->click();
                return true;
            }
            return false;
        });
    }
}

void TFrOrderShere::buildGrid() {
    GridDt = new ui::DbGrid(Client);
    GridDt->setDataset(&QDt);
    // Widths are given in characters. Only OrderQnty and Remark are editable.
    auto col = [this](QLatin1String field, int chars, const QString& title, bool editable = false) {
        return GridDt->charColumn(field, chars, title, editable);
    };
    GridDt->setColumns({col(share_dt::BranchCode, 10, QStringLiteral("รหัสสาขา")),
                        col(share_dt::BranchName, 30, QStringLiteral("ชื่อสาขา")),
                        col(share_dt::BackOrder, 10, QStringLiteral("ค้างจัด")),
                        col(share_dt::MinQnty, 8, QStringLiteral("Min Stock")),
                        col(share_dt::MaxQnty, 8, QStringLiteral("Max Stock")),
                        col(share_dt::ProductRoute, 8, QStringLiteral("สินค้าระหว่างทาง")),
                        col(share_dt::OnhandBranch, 10, QStringLiteral("คงเหลือสาขา")),
                        col(share_dt::OrderQnty, 10, QStringLiteral("จำนวน"), true),
                        col(share_dt::Status, 17, QStringLiteral("สถานะ")),
                        col(share_dt::Remark, 15, QStringLiteral("หมายเหตุ"), true),
                        col(share_dt::ProductManageNo, 20, QStringLiteral("เลขจัดสินค้า"))});
    GridDt->setTitlesClickable(false);
    GridDt->setAlternateRowColor(kAlternateRow);
    GridDt->setEnterMovesLikeTab(true);
    // The first six columns (branch code to goods in transit) stay in view while the grid scrolls
    // to the quantity, status and remark columns.
    GridDt->setFrozenColumns(6);
    GridDt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GridDt->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    GridDt->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Only an OrderQnty cell whose stored value is above zero is recolored. Every other cell
    // returns default CellColors.
    GridDt->setCellColors([this](int row, const db::Field& field, bool) {
        ui::CellColors c;
        if (orders::isField(field.name(), share_dt::OrderQnty) &&
            db::variantToDouble(QDt.valueAt(row, field.index())) > 0) {
            c.background = kFilledQuantity;
            c.foreground = palette().color(QPalette::WindowText);
            c.bold = false;
        }
        return c;
    });
    GridEditors = new ui::GridEditors(GridDt);
    // The rounding statement takes the quantity as the server's int, a whole number.
    GridEditors->setNumberEditor(
        share_dt::OrderQnty, ui::NumericRange::int32(),
        [](QLineEdit* e) { e->setObjectName(QStringLiteral("EdOrderQnty")); },
        [this] { EdOrderQntyExit(); });
    // The remark is picked from three fixed choices.
    GridEditors->setComboEditor(
        share_dt::Remark,
        {QStringLiteral("สาขาสั่งสินค้าไม่ทันรอบ"), QStringLiteral("ลูกค้าสั่งซื้อ"), QStringLiteral("อื่นๆ")});
    GridDt->setItemDelegate(GridEditors);
    ClientLayout->addWidget(GridDt, 1);

    // Enter moves between the grid's cells; the key preview stays on for Esc, which asks
    // to leave from the cell editors too.
    leaveEnterTo(GridDt);
}

// Two bold maroon boxes for on-hand stock and total quantity. They are read-only, take no focus,
// align right, and are pushed to the right by the stretch before them.
void TFrOrderShere::buildFooter() {
    PanelLast = new QFrame(Client);
    PanelLast->setFixedHeight(41);
    auto* row = new QHBoxLayout(PanelLast);
    QFont big = font();
    big.setPixelSize(19);
    big.setBold(true);
    auto box = [&](const QString& caption) {
        auto* label = new QLabel(caption, PanelLast);
        label->setFont(big);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, kMaroon);
        label->setPalette(p);
        auto* edit = new QLineEdit(PanelLast);
        label->setBuddy(edit);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setAlignment(Qt::AlignRight);
        edit->setFont(big);
        QPalette ep = edit->palette();
        ep.setColor(QPalette::Text, kMaroon);
        edit->setPalette(ep);
        edit->setFixedWidth(180);
        row->addWidget(label);
        row->addWidget(edit);
        return edit;
    };
    row->addStretch(1);
    EdOnHand = box(QStringLiteral("คงเหลือ"));
    EdQntyTotal = box(QStringLiteral("จำนวนรวม"));
    ClientLayout->addWidget(PanelLast);
    setFooter(EdOnHand, 0);
    setFooter(EdQntyTotal, 0);
}

// This sets only the shown text. The numbers themselves are kept by the callers in quantityTotal_
// and availableStock_.
void TFrOrderShere::setFooter(QLineEdit* box, double value) {
    box->setText(ui::formatFloat(QLatin1String(kFooterPicture), value));
}

// ---- document life ------------------------------------------------------------------

void TFrOrderShere::FormShow() {
    // The base FormShow runs first. AcNewExecute runs last, so the window always opens on a blank
    // order.
    TFrForm::FormShow();
    BDel->hide();
    DocCode = QStringLiteral("ORD-SHARE");
    VersionText = QStringLiteral("M22.07.22");
    setWindowTitle(QStringLiteral("บันทึกใบแบ่ง Approved AUTO (") + VersionText + QStringLiteral(")"));
    BApproved->setVisible(ShowApprove);
    AcNewExecute();
}

void TFrOrderShere::AcNewExecute() {
    TFrForm::AcNewExecute();
    if (ShowApprove) {
        BApproved->setEnabled(false);
    }
    // With CheckStock false, showCheck leaves the on-hand box as it is and updates only the total.
    CheckStock = false;
    AcSave->setEnabled(false);
    AcDel->setEnabled(false);
    // QDt is closed before LoadOrder, so showState, through updateQuantityActions, finds no rows
    // and disables Suggest and Import.
    QDt.close();
    LoadOrder(QString());
    quantityTotal_ = availableStock_ = 0;
    showImportStatus(false);
    MemoStatusImport->clear();
    setFooter(EdQntyTotal, 0);
    setFooter(EdOnHand, 0);
    // This re-enables the edits and lookups that EdOrderNOExit and EdBarcodeExit disabled.
    for (QWidget* w :
         std::initializer_list<QWidget*>{EdOrderNO, BtSearchOrderNo, EdBarcode, BtSearchBarcode}) {
        w->setEnabled(true);
    }
    EdOrderNO->setFocus();
}

void TFrOrderShere::LoadOrder(const QString& number) {
    // The order is loaded from the given number and from whatever the barcode edit currently
    // holds.
    Order.load(number, EdBarcode->text());
    // Only an open stored order gets Save (with addRight) and Approved. Otherwise both stay as
    // they were, which after AcNewExecute means disabled.
    if (Order.isOpenStored()) {
        AcSave->setEnabled(Services.run().addRight);
        if (ShowApprove) {
            BApproved->setEnabled(true);
        }
    }
    showState();
}

// A cancelled order loads read-only like a closed one, and says so.
void TFrOrderShere::showState() {
    StatusPanels[0]->setText(Order.isCancelled() ? QStringLiteral("ยกเลิก") : QString());
    updateQuantityActions();
}

// Suggesting and importing need the branch rows of a product, on an order that may still
// be changed.
void TFrOrderShere::updateQuantityActions() {
    // For example, a new order with branch rows and addRight enables both actions, while a stored
    // order that is not open disables them.
    const bool editable = QDt.isActive() && !QDt.isEmpty() &&
                          (IsNewOrder || Order.isOpenStored()) && Services.run().addRight;
    AcSuggest->setEnabled(editable);
    AcImportQuantities->setEnabled(editable);
}

void TFrOrderShere::AcSuggestExecute() {
    // Returns at once while the action is disabled, whichever way the method was reached.
    if (!AcSuggest->isEnabled()) {
        return;
    }
    // A quantity still in its cell editor is committed first, so the suggestion sees it.
    GridDt->finishEditing();
    // The footer shows the suggested total and the available stock. Unlike showCheck, no shortage
    // message is shown here.
    const orders::StockCheck c = Order.suggest(EdBarcode->text().trimmed());
    quantityTotal_ = c.total;
    availableStock_ = c.available;
    setFooter(EdQntyTotal, c.total);
    setFooter(EdOnHand, c.available);
}

// ---- quantities from a file ---------------------------------------------------------

void TFrOrderShere::AcImportQuantitiesExecute() {
    if (!AcImportQuantities->isEnabled()) {
        return;
    }
    GridDt->finishEditing(); // a quantity still in its cell is taken first, as typed
    // An empty path means the user cancelled, and nothing changes.
    const QString path = chooseImportFile(this);
    if (path.isEmpty()) {
        return;
    }
    try {
        ui::InputBlock block(this); // the list and grid repaint; no key or click reaches the form
        importQuantities(path);
    } catch (const sheet::SheetError& e) {
        // The file could not be read: nothing changed.
        ui::Prompts::current().message({e.message(), ui::MessageKind::Warning});
    }
}

void TFrOrderShere::importQuantities(const QString& path) {
    // A file that cannot be read throws SheetError, which AcImportQuantitiesExecute shows as a
    // warning.
    const sheet::UsedRange range = sheet::readFirstSheet(path);
    if (!orders::ShareQuantityImport::headerFits(range)) {
        // Changes nothing, the list of an earlier import included.
        ui::Prompts::current().message({Importing.wrongHeader(), ui::MessageKind::Warning});
        return;
    }
    // The earlier list is cleared only once the header fits.
    MemoStatusImport->clear();
    showImportStatus(true);
    addStatus(userText(u"นำเข้าจำนวนจากไฟล์ "_s, u"Quantities from "_s) + QFileInfo(path).fileName());
    orders::ImportFeedback feedback;
    feedback.status = [this](const QString& line) { addStatus(line); };
    // Pending events are processed, so the status lines paint while InputBlock keeps input away.
    feedback.repaint = [] { QApplication::processEvents(); };
    const orders::ShareQuantityImport::Outcome outcome =
        Importing.apply(range, EdBarcode->text().trimmed(), feedback);
    // The stock check that comes out of the import is shown as it would be after a quantity entry.
    showCheck(outcome.stock, true);
    // Save rejected rows is enabled only when the import refused at least one row.
    BtSaveRejected->setEnabled(!Importing.refused().empty());
    GridDt->setFocus();
    GridDt->setSelectedField(share_dt::OrderQnty);
}

void TFrOrderShere::BtSaveRejectedClick() {
    // A SheetError thrown by the writer is shown by saveRejectedRows.
    saveRejectedRows(this, [this](const QString& path) { Importing.writeRejected(path); });
}

void TFrOrderShere::addStatus(const QString& line) {
    MemoStatusImport->appendPlainText(line);
}

void TFrOrderShere::showImportStatus(bool shown) {
    // A temporary ImportReport shows or hides the list and the button together.
    ImportReport{MemoStatusImport, BtSaveRejected}.setVisible(shown);
}

void TFrOrderShere::EdOrderNOExit() {
    // The number edit and its lookup are locked after each load. Only AcNewExecute unlocks them
    // again.
    LoadOrder(EdOrderNO->text());
    EdOrderNO->setEnabled(false);
    BtSearchOrderNo->setEnabled(false);
    // A new order waits for a barcode. A stored order already has its product, so its barcode
    // stays locked and the focus goes to the grid.
    if (IsNewOrder) {
        EdBarcode->setEnabled(true);
        BtSearchBarcode->setEnabled(true);
    } else {
        GridDt->setFocus();
        EdBarcode->setEnabled(false);
        BtSearchBarcode->setEnabled(false);
    }
    if (Order.numberMissing()) {
        ui::Prompts::current().message({orders::texts::numberMissing(), ui::MessageKind::Warning});
    }
    // The footer total is refreshed for the loaded rows. Any shortage message follows the number
    // warning.
    CheckQuantities(true);
}

void TFrOrderShere::BtSearchOrderNoClick() {
    TFrSearchOrderShereNo lookup(this);
    if (ui::execModal(lookup) == QDialog::Accepted) {
        // Only the header edit state and the text change here. Unlike BtSearchBarcodeClick, no
        // exit check is run.
        QHd.edit();
        EdOrderNO->setText(lookup.SelectedCode);
    }
}

// ---- barcode and branch grid --------------------------------------------------------

void TFrOrderShere::EdBarcodeExit() {
    const QString typed = EdBarcode->text().trimmed();
    // An empty barcode does nothing, and the edit stays open for typing.
    if (typed.isEmpty()) {
        return;
    }
    // On a stored order the barcode cannot be changed: Save is disabled and the barcode is locked.
    if (!IsNewOrder) {
        AcSave->setEnabled(false);
        EdBarcode->setEnabled(false);
        BtSearchBarcode->setEnabled(false);
        return;
    }
    AcSave->setEnabled(Services.run().addRight);
    // The stock is fetched and shown before the fill, and is reset to 0 if the fill fails.
    availableStock_ = Order.availableStock(typed);
    setFooter(EdOnHand, availableStock_);
    if (!Order.fillFromBarcode(typed)) {
        // QChar(10) and QChar(13) break the message over two lines. Afterwards the barcode edit is
        // reopened and focused for another try.
        ui::Prompts::current().message({QStringLiteral("ไม่พบ Barcode ที่เลือก !! ") + QChar(10) +
                                            QChar(13) +
                                            QStringLiteral("หรือเป็น BarCode ที่ไม่ใช่หน่วยนับย่อย"),
                                        ui::MessageKind::Warning});
        availableStock_ = 0;
        setFooter(EdOnHand, 0);
        EdBarcode->setEnabled(true);
        BtSearchBarcode->setEnabled(true);
        EdBarcode->setFocus();
        return;
    }
    // On success the product is fixed: the barcode is locked, the quantity actions follow the new
    // rows, and the focus goes to the quantity column.
    EdBarcode->setEnabled(false);
    BtSearchBarcode->setEnabled(false);
    updateQuantityActions();
    GridDt->setFocus();
    GridDt->setSelectedField(share_dt::OrderQnty);
}

void TFrOrderShere::BtSearchBarcodeClick() {
    TF_SearchProductUnitsTivasMaster lookup(this);
    // The lookup's SmallUnitOnly is set to "Y" before the dialog runs.
    lookup.SmallUnitOnly = QStringLiteral("Y");
    if (ui::execModal(lookup) == QDialog::Accepted) {
        EdBarcode->setFocus();
        QHd.edit();
        // The barcode is trimmed and upper-cased, then written both to the edit and to the header
        // field.
        EdBarcode->setText(util::upperAscii(lookup.SelectedBarcode.trimmed()));
        QHd[share_hd::BarCode].setValue(EdBarcode->text());
        // At once, wherever the focus is as the lookup closes; the focus moves the check
        // makes run no second check.
        ui::runExit(EdBarcode);
    }
}

void TFrOrderShere::GridDtFieldChanged(db::Field* field) {
    if (!orders::isField(field->name(), share_dt::OrderQnty)) {
        return;
    }
    // A back-order notice is shown only when Order returns a non-empty one.
    const QString notice = Order.backOrderNotice();
    if (!notice.isEmpty()) {
        ui::Prompts::current().message({notice, ui::MessageKind::Information});
    }
}

// ---- quantities ---------------------------------------------------------------------

void TFrOrderShere::EdOrderQntyExit() {
    // Without branch rows there is no quantity to check.
    if (!QDt.isActive() || QDt.isEmpty()) {
        return;
    }
    // Each check Order reports is shown with stock, so a shortage message follows the entry at
    // once.
    Order.enterQuantity(EdBarcode->text().trimmed(),
                        [this](const orders::StockCheck& c) { showCheck(c, true); });
}

bool TFrOrderShere::CheckQuantities(bool checkStock) {
    // checkStock is passed on to showCheck for each check Order reports. The result is whether the
    // total fits.
    const auto seen = [this, checkStock](const orders::StockCheck& c) { showCheck(c, checkStock); };
    return Order.checkQuantities(checkStock, EdBarcode->text().trimmed(), seen).fits;
}

// The footer after a check, and the stock message when the total does not fit.
void TFrOrderShere::showCheck(const orders::StockCheck& c, bool withStock) {
    // The total is always shown. The available stock is shown only when both CheckStock and
    // withStock hold; for example, after AcNewExecute the on-hand box keeps the value set at
    // barcode exit.
    quantityTotal_ = c.total;
    setFooter(EdQntyTotal, c.total);
    if (CheckStock && withStock) {
        availableStock_ = c.available;
        setFooter(EdOnHand, c.available);
    }
    if (!c.fits) {
        ui::Prompts::current().message(
            {QStringLiteral("คงเหลือ มีไม่พอ !!") + QChar(13) + QStringLiteral("คงเหลือปัจจุบัน : ") +
                 ui::formatFloat(QLatin1String(kStockPicture), c.available),
             ui::MessageKind::Warning});
    }
}

// ---- saving and approval ------------------------------------------------------------

void TFrOrderShere::AcSaveExecute() {
    saveOrder(false);
}

void TFrOrderShere::AcApprovedExecute() {
    saveOrder(true);
}

void TFrOrderShere::saveOrder(bool approveOnly) {
    // One save at a time: a second F10 or click while this one runs does nothing.
    if (saving_) {
        return;
    }
    saving_ = true;
    // The guard resets saving_ on every return path below, early ones included.
    auto done = qScopeGuard([this] { saving_ = false; });

    // A quantity still in its cell editor counts: it is stored, rounded and checked first.
    GridDt->finishEditing();
    // If the quantities do not fit, showCheck has already shown the shortage, and nothing is
    // saved.
    if (!CheckQuantities(true)) {
        return;
    }
    if (IsNewOrder && (QHd[share_hd::BarCode].asString().trimmed().isEmpty() || QDt.isEmpty())) {
        // Without a product there is nothing to number, store or approve.
        ui::Prompts::current().message(
            {QStringLiteral("ยังไม่ได้ป้อน Barcode ไม่มีรายการสาขาให้บันทึก !!"), ui::MessageKind::Warning});
        return;
    }
    QHd.edit();
    // The server date is written before the confirmation. If the user declines, the header stays
    // in edit with that date.
    QHd[share_hd::OrderDate].setValue(Order.serverDate());
    if (!DM->ConfirmDialog(QStringLiteral("จัดเก็บข้อมูล ?"))) {
        return;
    }
    orders::StockCheck shortage;
    // After Saved, a blank order follows. TakenElsewhere disables both save actions. StockShort
    // shows the shortage and caps the quantities at the available stock, without saving; the user
    // can then save again.
    switch (Order.save(approveOnly, &shortage)) {
    case orders::SaveOutcome::Saved:
        AcNewExecute();
        return;
    case orders::SaveOutcome::TakenElsewhere:
        AcSave->setEnabled(false);
        BApproved->setEnabled(false);
        ui::Prompts::current().message(
            {QStringLiteral("ใบแบ่งนี้ถูกอนุมัติจากเครื่องอื่นแล้ว ไม่สามารถบันทึกซ้ำได้ !!"),
             ui::MessageKind::Warning});
        return;
    case orders::SaveOutcome::StockShort:
        showCheck(shortage, true);
        Order.capAtStock(shortage.available);
        return;
    }
}
