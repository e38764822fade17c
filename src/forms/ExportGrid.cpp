/*
 * Exports a DbGrid to a spreadsheet or CSV file picked in a save dialog, and supplies the file
 * name, the replace question and the tool bar icon that go with it. exportGrid ends any edit and
 * gives GridExport the grid's shown columns in display order. It then asks for a path and writes
 * under a wait cursor, reporting an empty grid or a write error as a warning. addGridExport binds
 * the whole flow to a Ctrl+E action owned by the grid.
 */
#include "forms/ExportGrid.h"

#include "forms/Fr_Form.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/GridExport.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SaveFileDialog.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QScopeGuard>

namespace forms {

namespace {

// The model's columns in the order the grid shows them, hidden ones left out.
std::vector<int> shownColumns(const ui::DbGrid& grid) {
    // Walking visual positions keeps a dragged column where the user sees it. Example: with
    // logical column 2 dragged first and column 1 hidden, three columns give {2, 0}.
    std::vector<int> columns;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!grid.isColumnHidden(logical)) {
            columns.push_back(logical);
        }
    }
    return columns;
}

void warn(const QString& text) {
    ui::Prompts::current().message({text, ui::MessageKind::Warning});
}

} // namespace

QString exportGrid(ui::DbGrid& grid, const QString& fileName) {
    // A pending cell edit is committed first, so the file holds what was typed.
    grid.finishEditing();
    ui::DatasetModel* model = grid.datasetModel();
    if (model == nullptr) {
        return {};
    }
    ui::GridExport exporter(*model);
    exporter.setColumns(shownColumns(grid));
    // The row check comes before the dialog, so no path is asked for when there is nothing to
    // write.
    if (!exporter.hasRows()) {
        warn(TFrForm::userText(QStringLiteral("ไม่มีรายการให้ส่งออก"),
                               QStringLiteral("There are no rows to export.")));
        return {};
    }
    ui::SaveFileRequest request;
    request.objectName = QStringLiteral("ExportDialog");
    request.title = TFrForm::userText(QStringLiteral("ส่งออกเป็นไฟล์ Excel หรือ CSV"),
                                      QStringLiteral("Export to an Excel or CSV file"));
    request.suggestedName = fileName;
    request.types = ui::spreadsheetTypes();
    request.replaceQuestion = replaceFileQuestion();
    const QString path = ui::pickSaveFile(grid.window(), request);
    if (path.isEmpty()) {
        return {};
    }
    QString failure;
    {
        // The scope guard restores the cursor even when write throws something other than
        // SheetError.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            // Between slices of a long list the window repaints; input waits for the end.
            exporter.write(path, QFileInfo(fileName).completeBaseName(), [](int) {
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        } catch (const sheet::SheetError& e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        warn(TFrForm::userText(QStringLiteral("ส่งออกไม่สำเร็จ"), QStringLiteral("Export failed")) +
             QStringLiteral(": ") + failure);
        return {};
    }
    return path;
}

// Example: stem " Order: A " with which "12/3" becomes "Order: A-12/3", then "Order_ A-12_3.xlsx".
// Both empty give ".xlsx".
QString exportFileName(const QString& stem, const QString& which) {
    QString name = stem.trimmed();
    if (!which.trimmed().isEmpty()) {
        name += QLatin1Char('-') + which.trimmed();
    }
    for (QChar& c : name) {
        if (QStringLiteral("<>:\"/\\|?*").contains(c) || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    return name + QStringLiteral(".xlsx");
}

QAction* addGridExport(ui::DbGrid& grid) {
    // The action is parented to the grid and deleted with it. WidgetWithChildrenShortcut limits
    // Ctrl+E to focus inside the grid.
    auto* action = new QAction(exportImage(), QStringLiteral("Export"), &grid);
    action->setObjectName(QStringLiteral("AcExport"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setToolTip(TFrForm::userText(QStringLiteral("ส่งออกรายการเป็นไฟล์ Excel (Ctrl+E)"),
                                         QStringLiteral("Export the rows to Excel (Ctrl+E)")));
    grid.addAction(action);
    // The grid is the context object, so the connection ends when the grid is destroyed and the
    // captured reference is not used after that.
    QObject::connect(action, &QAction::triggered, &grid, ui::guard([&grid] {
                         exportGrid(grid, exportFileName(grid.window()->windowTitle()));
                     }));
    return action;
}

// %1 is left in the text for the save dialog to fill with the path.
QString replaceFileQuestion() {
    return TFrForm::userText(QStringLiteral("มีไฟล์ %1 อยู่แล้ว ต้องการเขียนทับหรือไม่ ?"),
                             QStringLiteral("%1 already exists. Replace it?"));
}

// Draws a 16x16 white page with three green lines and a green arrow pointing out of its right
// side. The half-pixel offsets put the 1-pixel outline on pixel centres.
QIcon exportImage() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 9, 13));
    p.setPen(QPen(QColor(0, 120, 60), 1));
    for (double y : {5.5, 8.5, 11.5}) {
        p.drawLine(QPointF(3, y), QPointF(9, y));
    }
    p.setPen(QPen(QColor(0, 140, 0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(15, 8));
    p.drawLine(QPointF(12, 5), QPointF(15, 8));
    p.drawLine(QPointF(12, 11), QPointF(15, 8));
    p.end();
    return QIcon(pixmap);
}

} // namespace forms
