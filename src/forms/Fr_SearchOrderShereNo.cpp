/*
 * A lookup dialog, built on TFrSearch, that lists share-order headers filtered by document number
 * and barcode. The constructor adds a Barcode edit beside the inherited Code edit, then sets the
 * query's connection, its statement and the grid's columns. FormShow names OrderNO as the key
 * field, clears both edits and closes the query, so the grid stays empty until a search.
 * BtSearchClick binds both edits as prefix patterns and then hands over to the base search.
 */
#include "forms/Fr_SearchOrderShereNo.h"

#include "platform/ui/DbGrid.h"
#include "platform/ui/Edits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrSearchOrderShereNo::TFrSearchOrderShereNo(QWidget* parent) : TFrSearch(parent) {
    setWindowTitle(QStringLiteral("ค้นหาเลขที่ใบแบ่ง"));
    Label3->setText(QStringLiteral("เลขที่"));
    // Given the same fixed width as the Barcode edit added below.
    Code->setFixedWidth(149);

    // The label and edit are created on PanelHeader and placed through addHeaderWidget, after the
    // widgets the base class already holds.
    Label1 = new QLabel(QStringLiteral("Barcode"), PanelHeader);
    Label1->setObjectName(QStringLiteral("Label1"));
    addHeaderWidget(Label1);
    Barcode = new QLineEdit(PanelHeader);
    Barcode->setObjectName(QStringLiteral("Barcode"));
    ui::setUpperCase(Barcode);
    Barcode->setFixedWidth(149);
    Label1->setBuddy(Barcode); // a screen reader names the edit by its label
    addHeaderWidget(Barcode);
    // The new edit goes into the tab chain between Code and the OK button: Code, then Barcode,
    // then BtOk.
    setTabOrder(Code, Barcode);
    setTabOrder(Barcode, BtOk);
    setClientSize(762, 392);

    QSearch.setConnectionName(QStringLiteral("DMDATA"));
    QSearch.setSqlLines(statementLines());
    // Each entry gives a field, a title and a width. BarCode has no title, and Approved gets width
    // 0. Delflag is selected by the statement but has no column.
    DgSearch->setColumns({{QStringLiteral("OrderNO"), QStringLiteral("เลขที่ใบแบ่ง"), 125},
                          {QStringLiteral("OrderDate"), QStringLiteral("วันที่"), 107},
                          {QStringLiteral("BarCode"), QString(), 105},
                          {QStringLiteral("ProdName"), QStringLiteral("ชื่อสินค้า"), 164},
                          {QStringLiteral("UnitName"), QStringLiteral("หน่วยนับ"), 101},
                          {QStringLiteral("ProdCode"), QStringLiteral("รหัสสินค้า"), 83},
                          {QStringLiteral("Approved"), QString(), 0}});
}

// ProdName comes from a subquery on Product by the unit's Product id. The inner join drops any
// header whose barcode has no ProductUnits row. Rows come out with the highest order number first.
QStringList TFrSearchOrderShereNo::statementLines() {
    return {QStringLiteral("Select H.OrderNO, H.OrderDate, H.ProdCode, H.BarCode, H.Delflag,"),
            QStringLiteral("       (Select ThaiName From Product Where Id = U.Product) ProdName,"),
            QStringLiteral("       U.UnitName, H.Approved"),
            QStringLiteral("From OrderShereHd H"),
            QStringLiteral("Inner Join ProductUnits U On (U.Barcode = H.Barcode)"),
            QStringLiteral("Where (H.OrderNO Like :DocNo) And(H.BarCode Like :Barcode)"),
            QStringLiteral("Order By H.OrderNO Desc")};
}

void TFrSearchOrderShereNo::FormShow() {
    // The base FormShow runs first; the key field and the cleared edits are set after it.
    TFrSearch::FormShow();
    KeyFieldName = QStringLiteral("OrderNO");
    Code->clear();
    Barcode->clear();
    // Closing the query empties the grid, so no result from an earlier search is shown when the
    // dialog opens.
    QSearch.close();
    Code->setFocus(Qt::OtherFocusReason);
}

void TFrSearchOrderShereNo::BtSearchClick() {
    // The query is closed before its parameters change. For example, a Barcode edit holding " 885
    // " binds Barcode to "885%".
    QSearch.close();
    // Both filters match from the start of the value; an empty edit matches everything.
    QSearch.params().set(QStringLiteral("DocNo"), Code->text().trimmed() + QLatin1Char('%'));
    QSearch.params().set(QStringLiteral("Barcode"), Barcode->text().trimmed() + QLatin1Char('%'));
    // One run with the new filters, so the focus follows this search's own result.
    TFrSearch::BtSearchClick();
}
