#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace orders {

// What an import reports while it runs: status lines for the list below the grid, and a
// call now and then (at most every 50 ms) to let the window repaint.
struct ImportFeedback {
    std::function<void(const QString& line)> status;
    std::function<void()> repaint;
};

// A row of an imported file that the import did not take: its cells as read, and why.
struct RejectedRow {
    QStringList cells;
    QString reason;
};

// Writes the rows as csv (UTF-8 with a byte-order mark, so office software reads the Thai
// right): a header of the columns and "Reason", then each row's cells and its reason. The
// file is replaced whole or not at all. Throws sheet::SheetError when it cannot be written.
void writeRejectedRows(const QString& path, const QStringList& columns,
                       const std::vector<RejectedRow>& rows);

} // namespace orders
