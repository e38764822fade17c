#include "platform/db/KeywordCalls.h"

#include <QHash>
#include <QRegularExpression>

namespace db {

QString quoteKeywordCalls(const QString& code, const QStringList& keywords) {
    bool any = false;
    for (const QString& k : keywords) {
        any = any || code.contains(k, Qt::CaseInsensitive);
    }
    if (!any) {
        return code; // most code calls none of them: no pattern runs
    }
    // One pattern per list of keywords, made once per thread (patterns are not shared).
    thread_local QHash<QString, QRegularExpression> patterns;
    const QString alternatives = keywords.join(u'|');
    auto it = patterns.constFind(alternatives);
    if (it == patterns.constEnd()) {
        it = patterns.insert(
            alternatives, QRegularExpression(QStringLiteral("\\b(%1)(\\s*\\()").arg(alternatives),
                                             QRegularExpression::CaseInsensitiveOption));
    }
    QString out = code;
    out.replace(it.value(), QStringLiteral("\"\\1\"\\2"));
    return out;
}

} // namespace db
