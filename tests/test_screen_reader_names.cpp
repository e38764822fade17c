// What a screen reader reads for the fields of the document windows and the lookups: every
// edit and button has a name, edits are named by the label beside them, lookup buttons by
// what they look up (in the user's language), grid cell editors by their column's title.
#include "data/Dm_Config.h"
#include "forms/F_SearchProductUnitsTivasMaster.h"
#include "forms/Fr_SearchBranch.h"
#include "forms/Fr_SearchOrderShereNo.h"
#include "forms/Fr_SearchOrderSpecialNo.h"
#include "orders/Fr_OrderShere.h"
#include "orders/Fr_OrderSpecial.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/Modal.h"
#include "support/DemoModules.h"
#include "support/GuiApp.h"
#include "support/Statements.h"

#include <QAccessible>
#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// Lets googletest print a QString in a failed expectation as its text in double quotes; googletest
// picks up a PrintTo overload for the argument's type.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Reads the name a screen reader would speak from the object's accessibility interface, and gives
// an empty string when Qt offers no interface for the object.
QString accessibleName(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString();
}

// A name a person can hear: "..." or an empty text is none.
bool isSpoken(const QString& name) {
    // Only letters count, so a name made only of dots, digits or spaces fails, and so does an
    // empty one.
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
}

// These roles are the fields a user can land on, so they must have a name. Labels, panes, groups
// and every other role are only walked through.
bool isField(QAccessible::Role role) {
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
        return true;
    default:
        return false;
    }
}

// Walks the window's accessible objects as a screen reader does and lists the shown edits
// and buttons that have no name to read. A combo box is read as one field, a grid by its
// cells and titles.
QStringList unnamedFields(QWidget& window) {
    QStringList unnamed;
    // The walk is held in a std::function so that the lambda can call itself for each child.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        // An invisible object is skipped together with everything under it. A report or button the
        // window keeps hidden therefore never shows up as an unnamed field.
        if (a == nullptr || a->state().invisible) {
            return;
        }
        const QAccessible::Role role = a->role();
        if (isField(role) && !isSpoken(a->text(QAccessible::Name))) {
            QObject* o = a->object();
            // The hint tells an unnamed field apart where the object has no name either.
            unnamed << QStringLiteral("%1 %2 \"%3\" (%4)")
                           .arg(QString::fromLatin1(o ? o->metaObject()->className() : "?"),
                                o ? o->objectName() : QString(), a->text(QAccessible::Name),
                                a->text(QAccessible::Description));
        }
        // The walk stops here for combo boxes, tables, lists and trees. Their own name was already
        // checked above, and their inner items are not reported as fields of their own. The grid's
        // cells are checked through editorNames instead.
        if (role == QAccessible::ComboBox || role == QAccessible::Table ||
            role == QAccessible::List || role == QAccessible::Tree) {
            return;
        }
        for (int i = 0; i < a->childCount(); ++i) {
            walk(a->child(i));
        }
    };
    // Each entry in the result is one unnamed field, formatted as class, object name, quoted name
    // and description. An empty list means every shown field is named.
    walk(QAccessible::queryAccessibleInterface(&window));
    return unnamed;
}

// The name of the editor each editable column of the grid opens, by column title; the
// editors are closed again without storing anything.
std::map<QString, QString> editorNames(ui::DbGrid& grid) {
    // The map is keyed by column title. If two columns share a title, the later column's result
    // replaces the earlier one.
    std::map<QString, QString> names;
    QAbstractItemModel* model = grid.model();
    for (int c = 0; c < model->columnCount(); ++c) {
        // Only the first row is probed, so the grid must hold at least one row before this is
        // called.
        const QModelIndex index = model->index(0, c);
        // Read-only columns are skipped and never appear in the map. The expected maps in the
        // tests therefore list only editable columns.
        if (!model->flags(index).testFlag(Qt::ItemIsEditable)) {
            continue;
        }
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        // The cell is made current before edit, so the editor opens there as it would after the
        // user moved to it.
        grid.setCurrentIndex(index);
        grid.edit(index);
        // indexWidget gives the editor only while it is open. When edit opened none, the title
        // still gets a marker text, so the map comparison shows which column it was.
        QWidget* editor = grid.indexWidget(index);
        if (editor == nullptr) {
            names[title] = QStringLiteral("(no editor opened)");
            continue;
        }
        names[title] = accessibleName(editor);
        // The buttons inside an editor (the barcode's lookup) are read too.
        for (QToolButton* button : editor->findChildren<QToolButton*>()) {
            // Only buttons the editor itself shows are listed. A hidden child button adds no
            // entry.
            if (button->isVisibleTo(editor)) {
                names[title + QStringLiteral(" / button")] = accessibleName(button);
            }
        }
        // closeEditor is a protected slot of the item view, so it is reached through the
        // meta-object system. RevertModelCache drops what the editor holds, so nothing reaches the
        // dataset before the next column is probed.
        QMetaObject::invokeMethod(
            &grid, "closeEditor", Q_ARG(QWidget*, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::RevertModelCache));
    }
    return names;
}

// Pairs a widget with the name a screen reader is expected to speak for it.
struct Named {
    QWidget* field;
    QString name;
};

void expectNames(const std::vector<Named>& expected) {
    for (const Named& n : expected) {
        // The failure message adds the widget's class and object name, so a wrong name points at
        // the widget that has it.
        EXPECT_EQ(accessibleName(n.field), n.name)
            << n.field->metaObject()->className() << " " << n.field->objectName().toStdString();
    }
}

// Makes sure the GUI application exists and routes the forms' messages and questions to scripted
// prompts for the whole test. errors_ collects the errors raised while the forms load data.
class ScreenReaderNames : public ::testing::Test {
protected:
    void SetUp() override { testing_support::guiApp(); }
    static void show(QWidget& window) {
        window.show();
        // A fatal assertion in this helper returns only from show. The calling test goes on after
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ui::ScriptedModalPrompts prompts_;
    // Must stay declared after prompts_: members are built in declaration order, and this one is
    // constructed from prompts_.
    ui::ScopedPrompts scope_{prompts_};
    testing_support::ErrorCapture errors_;
};

TEST_F(ScreenReaderNames, ShareOrderWindow) {
    testing_support::DemoModules modules(1, 101);
    TFrOrderShere form;
    show(form);
    // Leaving the empty number edit starts a new order, and leaving the barcode edit fills the
    // grid. The grid then has rows whose cell editors editorNames can open.
    form.EdOrderNOExit();
    form.EdBarcode->setText(QStringLiteral("8850000000102"));
    form.EdBarcodeExit();
    ASSERT_TRUE(errors_.empty()) << errors_.joined();
    ASSERT_GT(form.QDt.recordCount(), 0) << "a branch row to edit";

    // The walk runs after the load, so fields the load enables or shows are checked too.
    EXPECT_EQ(unnamedFields(form), QStringList());
    expectNames({{form.EdOrderNO, QStringLiteral("เลขที่ใบแบ่ง")},
                 {form.BtSearchOrderNo, QStringLiteral("ค้นหาเลขที่เอกสาร")},
                 {form.EdOrderDate, QStringLiteral("วันที่")},
                 {form.EdBarcode, QStringLiteral("Barcode")},
                 {form.BtSearchBarcode, QStringLiteral("ค้นหาสินค้า")},
                 {form.EUnitPicking, QStringLiteral("UnitPicking")},
                 {form.BuyingDecisionCode, QStringLiteral("Buying Decision Code")},
                 {form.EdOnHand, QStringLiteral("คงเหลือ")},
                 {form.EdQntyTotal, QStringLiteral("จำนวนรวม")}});
    // Only the quantity and remark columns open editors in this grid, and each editor is named
    // after its column title.
    EXPECT_EQ(editorNames(*form.GridDt),
              (std::map<QString, QString>{{QStringLiteral("จำนวน"), QStringLiteral("จำนวน")},
                                          {QStringLiteral("หมายเหตุ"), QStringLiteral("หมายเหตุ")}}));
}

TEST_F(ScreenReaderNames, SpecialOrderWindow) {
    testing_support::DemoModules modules(1, 102);
    TFrOrderSpecial form;
    show(form);
    form.EdOrderNoExit();
    form.EdBranchCode->setText(QStringLiteral("B003"));
    form.EdBranchCodeExit();
    // The barcode is written into the last row of the order dataset, then BarcodeExit runs as
    // leaving that cell would. The grid thus holds data before its editors are probed.
    form.QMemOrder.last();
    form.QMemOrder.edit();
    form.QMemOrder[QStringLiteral("Barcode")].setValue(QStringLiteral("8850000000102"));
    form.BarcodeExit();
    ASSERT_TRUE(errors_.empty()) << errors_.joined();
    // The import's report and its button, as an import leaves them.
    form.MemoStatusImport->show();
    form.BtSaveRejected->show();

    EXPECT_EQ(unnamedFields(form), QStringList());
    expectNames({{form.EdOrderNo, QStringLiteral("เลขที่")},
                 {form.BtSearchOrderNo, QStringLiteral("ค้นหาเลขที่เอกสาร")},
                 {form.OrderDate, QStringLiteral("วันที่")},
                 {form.EdBranchCode, QStringLiteral("รหัสสาขา")},
                 {form.BtSearchBranchCode, QStringLiteral("ค้นหาสาขา")},
                 {form.MemoStatusImport, QStringLiteral("ผลการนำเข้า")}});
    // The Barcode cell's editor carries a lookup button. That button appears under "Barcode /
    // button" with the product lookup's name.
    EXPECT_EQ(editorNames(*form.GridDt),
              (std::map<QString, QString>{
                  {QStringLiteral("Barcode"), QStringLiteral("Barcode")},
                  {QStringLiteral("Barcode / button"), QStringLiteral("ค้นหาสินค้า")},
                  {QStringLiteral("จำนวน"), QStringLiteral("จำนวน")}}));
}

TEST_F(ScreenReaderNames, Lookups) {
    testing_support::DemoModules modules(1, 101);
    // what labels the case in SCOPED_TRACE. make builds the lookup dialog and fills in the names
    // expected for its fields.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QDialog>(std::vector<Named>&)> make;
    };
    // Each factory fills names with pointers into the dialog it returns. Those entries are only
    // valid while that dialog lives, and the loop keeps both in the same iteration.
    const Case cases[] = {
        {"branch",
         [](std::vector<Named>& names) {
             auto w = std::make_unique<TFrSearchBranch>();
             names = {{w->Code, QStringLiteral("รายชื่อสาขา")}};
             // The dialog moves into a pointer to its QDialog base and is destroyed at the end of
             // its loop iteration.
             return std::unique_ptr<QDialog>(std::move(w));
         }},
        {"share order number",
         [](std::vector<Named>& names) {
             auto w = std::make_unique<TFrSearchOrderShereNo>();
             names = {{w->Code, QStringLiteral("เลขที่")}, {w->Barcode, QStringLiteral("Barcode")}};
             return std::unique_ptr<QDialog>(std::move(w));
         }},
        {"special order number",
         [](std::vector<Named>& names) {
             auto w = std::make_unique<TFrSearchOrderSpecialNo>();
             names = {{w->Code, QStringLiteral("เลขที่")}};
             return std::unique_ptr<QDialog>(std::move(w));
         }},
        {"product unit",
         [](std::vector<Named>& names) {
             auto w = std::make_unique<TF_SearchProductUnitsTivasMaster>();
             names = {{w->InputName, QStringLiteral("ชื่อสินค้า")},
                      {w->EdBarcode, QStringLiteral("Barcode")}};
             return std::unique_ptr<QDialog>(std::move(w));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Named> names;
        std::unique_ptr<QDialog> lookup = c.make(names);
        show(*lookup);
        EXPECT_EQ(unnamedFields(*lookup), QStringList());
        expectNames(names);
        lookup->hide();
    }
    // Errors are checked once, after all four lookups have been shown.
    EXPECT_TRUE(errors_.empty()) << errors_.joined();
}

TEST_F(ScreenReaderNames, LookupButtonsSpeakTheUsersLanguage) {
    testing_support::DemoModules modules(1, 102);
    // The language flag is set before the forms are built, and each pass builds new forms. The
    // last pass leaves the flag false.
    for (const bool thai : {true, false}) {
        SCOPED_TRACE(thai ? "Thai" : "English");
        DmConfig->ThaiLanguage = thai;
        TFrOrderShere share;
        TFrOrderSpecial special;
        const struct {
            QObject* button;
            const char* thai;
            const char* english;
        } cases[] = {
            {share.BtSearchOrderNo, "ค้นหาเลขที่เอกสาร", "Search document number"},
            {share.BtSearchBarcode, "ค้นหาสินค้า", "Search product"},
            {special.BtSearchOrderNo, "ค้นหาเลขที่เอกสาร", "Search document number"},
            {special.BtSearchBranchCode, "ค้นหาสาขา", "Search branch"},
        };
        for (const auto& c : cases) {
            // Each button's spoken name must be the text for the language in force when its form
            // was built.
            EXPECT_EQ(accessibleName(c.button), QString::fromUtf8(thai ? c.thai : c.english));
        }
        // What the import report's button does, as its tool tip tells it.
        for (const QPushButton* button : {share.BtSaveRejected, special.BtSaveRejected}) {
            // Both languages mention csv in the tool tip. Only the English one starts with "Save",
            // so this also tells the two languages apart.
            EXPECT_TRUE(button->toolTip().contains(QStringLiteral("csv")));
            EXPECT_EQ(button->toolTip().startsWith(QStringLiteral("Save")), !thai)
                << button->toolTip().toStdString();
        }
    }
}

} // namespace
