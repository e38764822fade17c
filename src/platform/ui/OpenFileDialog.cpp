#include "platform/ui/OpenFileDialog.h"

#include "platform/ui/Modal.h"
#include "platform/ui/Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ui {

QString chooseFileToOpen(QWidget* parent, const QStringList& nameFilters, const QString& notFound) {
    QFileDialog dialog(parent);
    dialog.setObjectName(u"OpenDialog1"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Any name is taken, so the window shows no box of its own for one that does not exist:
    // that is told here, through the prompts, and the window asked again.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters);
    for (;;) {
        if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return QString();
        }
        const QString path = dialog.selectedFiles().constFirst();
        if (QFileInfo(path).isFile()) {
            return path;
        }
        Prompts::current().message(
            {(notFound.isEmpty() ? u"The file %1 does not exist."_s : notFound)
                 .arg(QDir::toNativeSeparators(path)),
             MessageKind::Warning});
    }
}

QStringList spreadsheetFilters() {
    return {u"Spreadsheets (*.xlsx *.xlsm *.xls *.ods *.csv *.txt)"_s, u"All files (*)"_s};
}

} // namespace ui
