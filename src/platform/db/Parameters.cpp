#include "platform/db/Parameters.h"

#include "platform/db/DbError.h"

namespace db {

QString positionalText(const SqlText& sql, Placeholder style, QStringList* occurrenceNames) {
    if (style == Placeholder::Question) {
        return sql.positional(occurrenceNames);
    }
    QString out;
    int n = 0;
    for (const SqlText::Segment& s : sql.segments()) {
        if (s.kind != SqlText::Segment::Parameter) {
            out += s.text;
            continue;
        }
        out += QStringLiteral("$%1").arg(++n);
        if (occurrenceNames) {
            *occurrenceNames << s.text;
        }
    }
    return out;
}

QList<QVariant> valuesByName(const QStringList& occurrenceNames, const Params& params,
                             const QString& statementName, QVariant (*convert)(const QVariant&)) {
    QList<QVariant> values;
    values.reserve(occurrenceNames.size());
    for (const QString& name : occurrenceNames) {
        const Param* p = params.find(name);
        if (!p) {
            throw DbError(QStringLiteral("Parameter '%1' has no value").arg(name), statementName);
        }
        values << (convert ? convert(p->value) : p->value);
    }
    return values;
}

} // namespace db
