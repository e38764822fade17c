/*
 * Default preparation for every dialect. The engine's adapt runs first, then named parameters
 * become '?' markers. The head is read from the text as written, not as adapted.
 */
#include "platform/db/Dialect.h"

#include "platform/db/Parameters.h"
#include "platform/db/StatementHead.h"

namespace db {

PreparedText Dialect::prepare(const SqlText& sql) const {
    PreparedText p;
    p.adapted = adapt(sql);
    p.text = positionalText(p.adapted, Placeholder::Question, &p.names);
    p.head = statementHead(sql);
    p.siblings = siblingsToReach(sql);
    return p;
}

// Engines that must reach other databases before a statement runs return their names from an
// override of this.
QStringList Dialect::siblingsToReach(const SqlText& sql) const {
    Q_UNUSED(sql);
    return {};
}

} // namespace db
