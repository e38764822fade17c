#include "platform/ui/OpenFileDialog.h"

#include "platform/ui/Modal.h"

#include <QFileDialog>

using namespace Qt::StringLiterals;

namespace ui {

QString chooseFileToOpen(QWidget* parent, const QStringList& nameFilters) {
    QFileDialog dialog(parent);
    dialog.setObjectName(u"OpenDialog1"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

QStringList spreadsheetFilters() {
    return {u"Spreadsheets (*.xlsx *.xlsm *.xls *.ods *.csv *.txt)"_s, u"All files (*)"_s};
}

} // namespace ui
