#pragma once

#include <QString>
#include <functional>

class QBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The report a document window shows below its grid after importing a file: the list of
// what became of the file's rows and, beside it, the button that saves the rows not taken
// as a csv file to fix and import again.
struct ImportReport {
    QPlainTextEdit* list = nullptr;
    QPushButton* saveRejected = nullptr;

    void setVisible(bool shown) const;
};

// Makes the report's list and button, hidden, side by side at the end of layout.
ImportReport addImportReport(QWidget* parent, QBoxLayout* layout);

// Asks for the spreadsheet file to import (ui::chooseFileToOpen); a name that does not exist
// is told in the user's language. Empty when the user cancels.
QString chooseImportFile(QWidget* parent);

// Asks where to save the rows not taken (ui::pickSaveFile: an existing file is replaced
// only after a question) and hands the path to write; a file write cannot make
// (sheet::SheetError) is named in a message.
void saveRejectedRows(QWidget* parent, const std::function<void(const QString& path)>& write);
