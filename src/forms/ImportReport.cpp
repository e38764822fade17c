/*
 * Builds the import report that document windows share and handles its two file dialogs.
 * addImportReport creates a hidden status list and a hidden save-rejected button, lays them out in
 * one row and returns both as an ImportReport. setVisible shows or hides the two together.
 * chooseImportFile asks for a spreadsheet to open. saveRejectedRows asks for a save path, hands it
 * to the caller's writer and shows any SheetError the writer throws as a warning.
 */
#include "forms/ImportReport.h"

#include "forms/ExportGrid.h"
#include "forms/Fr_Form.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/OpenFileDialog.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SaveFileDialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// The list has a fixed height and does not wrap. Both scroll bars are always on, so a long status
// line scrolls sideways instead of breaking. It starts hidden.
QPlainTextEdit* newImportStatusList(QWidget* parent) {
    auto* list = new QPlainTextEdit(parent);
    list->setObjectName(u"MemoStatusImport"_s);
    list->setAccessibleName(TFrForm::userText(u"ผลการนำเข้า"_s, u"Import result"_s));
    list->setFixedHeight(148);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->hide();
    return list;
}

// The caption is in English only, while the tooltip follows the user's language through userText.
// The button starts hidden like the list.
QPushButton* newSaveRejectedButton(QWidget* parent) {
    auto* button = new QPushButton(u"Save rejected rows"_s, parent);
    button->setObjectName(u"BtSaveRejected"_s);
    button->setToolTip(
        TFrForm::userText(u"บันทึกแถวที่นำเข้าไม่ได้เป็นไฟล์ csv เพื่อแก้ไขแล้วนำเข้าใหม่"_s,
                          u"Save the rows not imported as a csv file, to fix and import again"_s));
    button->hide();
    return button;
}

} // namespace

// The method is const because it changes only the widgets the two pointers point to, never the
// pointers.
void ImportReport::setVisible(bool shown) const {
    list->setVisible(shown);
    saveRejected->setVisible(shown);
}

ImportReport addImportReport(QWidget* parent, QBoxLayout* layout) {
    const ImportReport report{newImportStatusList(parent), newSaveRejectedButton(parent)};
    auto* row = new QHBoxLayout;
    // The list takes all spare width (stretch 1). The button keeps its own size and is aligned to
    // the top, beside the taller list.
    row->addWidget(report.list, 1);
    row->addWidget(report.saveRejected, 0, Qt::AlignTop);
    layout->addLayout(row);
    return report;
}

QString chooseImportFile(QWidget* parent) {
    return ui::chooseFileToOpen(
        parent, ui::spreadsheetFilters(),
        TFrForm::userText(u"ไม่พบไฟล์ %1"_s, u"The file %1 does not exist."_s));
}

void saveRejectedRows(QWidget* parent, const std::function<void(const QString& path)>& write) {
    ui::SaveFileRequest request;
    request.title = TFrForm::userText(u"บันทึกแถวที่นำเข้าไม่ได้"_s, u"Save the rows not imported"_s);
    request.suggestedName = u"rejected-rows.csv"_s;
    // Any other suffix typed under "All files" stays; a name without one becomes csv.
    request.types = {{u"CSV (*.csv)"_s, u"csv"_s}, {u"All files (*)"_s, QString()}};
    request.replaceQuestion = forms::replaceFileQuestion();
    const QString path = ui::pickSaveFile(parent, request);
    // An empty path means the dialog was cancelled, and the writer is never called.
    if (path.isEmpty()) {
        return;
    }
    try {
        write(path);
    } catch (const sheet::SheetError& e) {
        ui::Prompts::current().message({e.message(), ui::MessageKind::Warning});
    }
}
