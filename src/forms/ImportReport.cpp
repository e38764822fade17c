#include "forms/ImportReport.h"

#include "forms/Fr_Form.h"
#include "platform/sheet/Sheet.h"
#include "platform/ui/Modal.h"
#include "platform/ui/Prompts.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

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

QPushButton* newSaveRejectedButton(QWidget* parent) {
    auto* button = new QPushButton(u"Save rejected rows"_s, parent);
    button->setObjectName(u"BtSaveRejected"_s);
    button->setToolTip(u"บันทึกแถวที่นำเข้าไม่ได้เป็นไฟล์ csv เพื่อแก้ไขแล้วนำเข้าใหม่"_s);
    button->hide();
    return button;
}

void saveRejectedRows(QWidget* parent, const std::function<void(const QString& path)>& write) {
    QFileDialog dialog(parent);
    dialog.setObjectName(u"SaveDialog"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(u"csv"_s);
    dialog.setNameFilters({u"CSV (*.csv)"_s, u"All files (*)"_s});
    dialog.selectFile(u"rejected-rows.csv"_s);
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    try {
        write(dialog.selectedFiles().constFirst());
    } catch (const sheet::SheetError& e) {
        ui::Prompts::current().message({e.message(), ui::MessageKind::Warning});
    }
}
