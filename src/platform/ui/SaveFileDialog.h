#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace ui {

// A type of file offered in the save-file window: its filter ("Excel (*.xlsx)") and the
// suffix its files get ("xlsx"; empty for "All files (*)").
struct SaveFileType {
    QString filter;
    QString suffix;
};

struct SaveFileRequest {
    QString objectName = QStringLiteral("SaveDialog");
    QString title;
    QString suggestedName; // the file name offered
    std::vector<SaveFileType> types;
    // Asked when the chosen file exists (%1: its path); empty replaces it without asking.
    QString replaceQuestion;
};

// The file types of the spreadsheet exports: Excel first, then CSV.
std::vector<SaveFileType> spreadsheetTypes();

// Lets the user pick a file to save to, in Qt's own window (not the system's), shown
// through execModal so tests answer it. A name without one of the offered suffixes gets the
// suffix of the type chosen. Asking to replace an existing file goes through the prompts.
// Returns the path, or an empty text when the user cancels or keeps the existing file.
// The folder last picked is offered next time.
QString pickSaveFile(QWidget* parent, const SaveFileRequest& request);

} // namespace ui
