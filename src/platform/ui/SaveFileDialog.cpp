#include "platform/ui/SaveFileDialog.h"

#include "platform/ui/Modal.h"
#include "platform/ui/Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

namespace {

QString& lastFolder() {
    static QString folder;
    return folder;
}

// The path with the chosen type's suffix, unless it ends in one of the offered suffixes. A
// type without a suffix (all files) keeps any suffix typed and gives a name without one the
// first type's.
QString withSuffix(const QString& path, const SaveFileRequest& request, const QString& filter) {
    const QString suffix = QFileInfo(path).suffix();
    const SaveFileType* chosen = request.types.empty() ? nullptr : &request.types.front();
    for (const SaveFileType& type : request.types) {
        if (!type.suffix.isEmpty() && suffix.compare(type.suffix, Qt::CaseInsensitive) == 0) {
            return path;
        }
        if (type.filter == filter) {
            chosen = &type;
        }
    }
    if (chosen != nullptr && chosen->suffix.isEmpty()) {
        if (!suffix.isEmpty()) {
            return path;
        }
        chosen = &request.types.front();
    }
    return chosen == nullptr || chosen->suffix.isEmpty() ? path
                                                         : path + QLatin1Char('.') + chosen->suffix;
}

} // namespace

std::vector<SaveFileType> spreadsheetTypes() {
    return {{QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx")},
            {QStringLiteral("CSV (*.csv)"), QStringLiteral("csv")}};
}

QString pickSaveFile(QWidget* parent, const SaveFileRequest& request) {
    QFileDialog dialog(parent);
    dialog.setObjectName(request.objectName);
    dialog.setWindowTitle(request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The replace question goes through the prompts, not a box of the window's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const SaveFileType& type : request.types) {
        filters << type.filter;
    }
    dialog.setNameFilters(filters);
    if (!lastFolder().isEmpty() && QDir(lastFolder()).exists()) {
        dialog.setDirectory(lastFolder());
    }
    dialog.selectFile(request.suggestedName);
    if (execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString picked = dialog.selectedFiles().constFirst();
    if (picked.isEmpty() || QFileInfo(picked).isDir()) {
        return {};
    }
    const QString path = withSuffix(picked, request, dialog.selectedNameFilter());
    lastFolder() = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(path) && !request.replaceQuestion.isEmpty() &&
        !Prompts::current().confirm(
            {request.replaceQuestion.arg(QDir::toNativeSeparators(path))})) {
        return {};
    }
    return path;
}

} // namespace ui
