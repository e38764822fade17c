/*
 * Finds the sibling databases a statement names by three-part names, and renames them in code
 * text. Both functions share one compiled pattern that captures the name before ".dbo.", and both
 * skip it when "dbo" does not occur at all. siblingDatabases looks only at Code segments of an
 * SqlText, so literals and comments never count, while renameSiblings takes raw code text and
 * rebuilds it piece by piece.
 */
#include "platform/db/SiblingNames.h"

#include <QRegularExpression>

namespace db {

namespace {

const QRegularExpression& threePart() {
    static const QRegularExpression re(
        QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\s*\\.\\s*dbo\\s*\\.\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Most code names no sibling: the owner's name is looked for before any pattern runs.
bool mayNameSibling(const QString& code) {
    return code.contains(QLatin1String("dbo"), Qt::CaseInsensitive);
}

} // namespace

QStringList siblingDatabases(const SqlText& sql) {
    QStringList named;
    for (const SqlText::Segment& seg : sql.segments()) {
        if (seg.kind != SqlText::Segment::Code || !mayNameSibling(seg.text)) {
            continue;
        }
        auto it = threePart().globalMatch(seg.text);
        while (it.hasNext()) {
            // Upper-cased before the duplicate check, so "nvk.dbo.A" and "NVK.dbo.B" give one
            // entry, NVK.
            const QString name = it.next().captured(1).toUpper();
            if (!named.contains(name)) {
                named << name;
            }
        }
    }
    return named;
}

QString renameSiblings(const QString& code, const std::function<QString(const QString&)>& rename) {
    if (!mayNameSibling(code)) {
        return code;
    }
    QString out;
    qsizetype last = 0;
    auto it = threePart().globalMatch(code);
    while (it.hasNext()) {
        const auto m = it.next();
        // Text between matches is copied unchanged. The match itself, blanks around both dots
        // included, becomes rename(name) plus '.', so "Nvk . dbo . T" with rename giving "main"
        // yields "main.T"; rename gets the name as written, not upper-cased.
        out += code.mid(last, m.capturedStart() - last);
        out += rename(m.captured(1)) + QLatin1Char('.');
        last = m.capturedEnd();
    }
    out += code.mid(last);
    return out;
}

} // namespace db
