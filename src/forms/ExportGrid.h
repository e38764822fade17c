#pragma once

#include <QIcon>
#include <QString>

class QAction;

namespace ui {
class DbGrid;
}

// Export of a grid to a spreadsheet file, the same for the documents and the lookups.
namespace forms {

// Writes the grid's rows and columns as shown to an Excel or CSV file the user picks
// (fileName offered first); a grid without a row that shows a value is told there is nothing
// to export. A cell still being edited is stored first; rows the grid has
// still to read come first, under a wait cursor. A file that cannot be written is told
// through the prompts and leaves any earlier file as it was. Returns the path written,
// empty when nothing was.
QString exportGrid(ui::DbGrid& grid, const QString& fileName);

// The file name offered: stem, then which (a number or code) when given, then ".xlsx";
// characters a file name may not hold become '_'.
QString exportFileName(const QString& stem, const QString& which = {});

// Export for a lookup's grid: Ctrl+E while the focus is in the grid. The file offered is
// named after the window's title.
QAction* addGridExport(ui::DbGrid& grid);

// The question asked before a file the user picked to save to is replaced (%1: its path),
// in the user's language.
QString replaceFileQuestion();

// The tool bar image of Export: a sheet with an arrow out of it.
QIcon exportImage();

} // namespace forms
