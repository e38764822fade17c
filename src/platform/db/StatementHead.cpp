/*
 * Finds the keyword a statement starts with from SqlText's segments, and sorts it into queries and
 * data changes. The head is lower-cased, so the comparisons in isQuery and isQueryOrChange match a
 * keyword in any case.
 */
#include "platform/db/StatementHead.h"

namespace db {

QString statementHead(const SqlText& sql) {
    for (const SqlText::Segment& seg : sql.segments()) {
        if (seg.kind == SqlText::Segment::Comment) {
            continue;
        }
        // A literal or any other segment that is not code, found before the keyword, means the
        // statement has no head.
        if (seg.kind != SqlText::Segment::Code) {
            return {};
        }
        const QString& t = seg.text;
        qsizetype i = 0;
        // Blanks and opening parentheses are skipped, so "  (SELECT x" gives "select"; a code
        // segment made only of them passes the search to the next segment.
        while (i < t.size() && (t[i].isSpace() || t[i] == QLatin1Char('('))) {
            ++i;
        }
        if (i == t.size()) {
            continue;
        }
        qsizetype end = i;
        while (end < t.size() && (t[end].isLetterOrNumber() || t[end] == QLatin1Char('_'))) {
            ++end;
        }
        return t.mid(i, end - i).toLower();
    }
    return {};
}

bool isQuery(const QString& head) {
    return head == QLatin1String("select") || head == QLatin1String("with") ||
           head == QLatin1String("values");
}

bool isQueryOrChange(const QString& head) {
    return isQuery(head) || head == QLatin1String("insert") || head == QLatin1String("update") ||
           head == QLatin1String("delete");
}

} // namespace db
