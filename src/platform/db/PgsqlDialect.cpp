#include "platform/db/PgsqlDialect.h"

#include "platform/db/SiblingNames.h"

#include <QRegularExpression>

namespace db {

namespace {

// A quoted name: the name PostgreSQL gave the unquoted one it stands for.
QString foldedQuotedName(const QString& t) {
    const qsizetype end = t.size() > 1 ? t.size() - 1 : t.size();
    QString inner = t.mid(1, end - 1);
    if (t.startsWith(QLatin1Char('['))) {
        inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    }
    return QLatin1Char('"') + inner.toLower() + QLatin1Char('"');
}

} // namespace

SqlText PgsqlDialect::adapt(const SqlText& sql) const {
    static const QRegularExpression twoPart(QStringLiteral("(?<![\\w.])dbo\\s*\\.\\s*"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto schema = [](const QString& db) { return db.toLower(); };
    return sql.mapSegments([&](const SqlText::Segment& seg) -> QString {
        switch (seg.kind) {
        case SqlText::Segment::Comment:
            return QStringLiteral(" ");
        case SqlText::Segment::Literal:
            if (seg.text.startsWith(QLatin1Char('[')) || seg.text.startsWith(QLatin1Char('"'))) {
                return foldedQuotedName(seg.text);
            }
            return seg.text;
        case SqlText::Segment::Code:
            if (!seg.text.contains(QLatin1String("dbo"), Qt::CaseInsensitive)) {
                return seg.text;
            }
            return renameSiblings(seg.text, schema).replace(twoPart, QString());
        case SqlText::Segment::Parameter:
            break;
        }
        return seg.text;
    });
}

} // namespace db
