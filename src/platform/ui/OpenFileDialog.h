#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

// Asks for an existing file in Qt's own file dialog (the same on every desktop), shown
// through the modal seam so that tests pick the file. A name that does not exist is told
// through the prompts (notFound, %1 the path; an English text when empty) and the dialog
// shown again. Empty when the user cancels.
QString chooseFileToOpen(QWidget* parent, const QStringList& nameFilters,
                         const QString& notFound = {});

// The files the spreadsheet readers take (sheet::readFirstSheet), then every file.
QStringList spreadsheetFilters();

} // namespace ui
