#include "platform/db/ClientSideIf.h"

#include "platform/db/DbError.h"
#include "platform/db/StatementHead.h"
#include "platform/db/Unit.h"

#include <QRegularExpression>
#include <optional>

namespace db {

namespace {

struct IfExists {
    bool negate = false;
    QString condition;
    QString body;
};

// The statement's text and, as long, its code alone: literals and comments are masked, so
// that no parenthesis or word inside them is taken for the statement's own.
struct Masked {
    QString text;
    QString code;
};

Masked masked(const SqlText& sql) {
    Masked m;
    for (const SqlText::Segment& seg : sql.segments()) {
        switch (seg.kind) {
        case SqlText::Segment::Code:
            m.text += seg.text;
            m.code += seg.text;
            break;
        case SqlText::Segment::Parameter:
            m.text += QLatin1Char(':') + seg.text;
            m.code += QLatin1Char(':') + seg.text;
            break;
        case SqlText::Segment::Literal:
            m.text += seg.text;
            m.code += QString(seg.text.size(), QLatin1Char('#'));
            break;
        case SqlText::Segment::Comment:
            m.text += seg.text;
            m.code += QString(seg.text.size(), QLatin1Char(' '));
            break;
        }
    }
    return m;
}

// The parts of "If [Not] Exists (select ...) [Begin] statement [End]"; nothing when the text
// is no such statement.
std::optional<IfExists> parseIfExists(const QString& statementName, const SqlText& sql) {
    // Most statements are no If: they are told by their head before any copy is made.
    if (statementHead(sql) != QLatin1String("if")) {
        return std::nullopt;
    }
    static const QRegularExpression head(QStringLiteral("^\\s*if\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const Masked m = masked(sql);
    const QString& s = m.code;
    const auto hm = head.match(s);
    if (!hm.hasMatch()) {
        return std::nullopt;
    }
    qsizetype pos = hm.capturedEnd();
    auto skipBlanks = [&] {
        while (pos < s.size() && s[pos].isSpace()) {
            ++pos;
        }
    };
    auto word = [&](const char* w) {
        const QLatin1String lw(w);
        if (s.mid(pos, lw.size()).compare(lw, Qt::CaseInsensitive) == 0 &&
            (pos + lw.size() >= s.size() || !s[pos + lw.size()].isLetterOrNumber())) {
            pos += lw.size();
            return true;
        }
        return false;
    };
    auto matching = [&](qsizetype open) -> qsizetype {
        int depth = 0;
        for (qsizetype i = open; i < s.size(); ++i) {
            if (s[i] == QLatin1Char('(')) {
                ++depth;
            } else if (s[i] == QLatin1Char(')') && --depth == 0) {
                return i;
            }
        }
        return -1;
    };
    IfExists parts;
    int wraps = 0;
    skipBlanks();
    while (pos < s.size() && s[pos] == QLatin1Char('(')) {
        ++wraps;
        ++pos;
        skipBlanks();
    }
    parts.negate = word("not");
    skipBlanks();
    if (!word("exists")) {
        throw DbError(QStringLiteral("Incorrect syntax near the keyword 'If'."), statementName);
    }
    skipBlanks();
    const qsizetype close = pos < s.size() && s[pos] == QLatin1Char('(') ? matching(pos) : -1;
    if (close < 0) {
        throw DbError(QStringLiteral("Incorrect syntax near 'Exists'."), statementName);
    }
    parts.condition = m.text.mid(pos + 1, close - pos - 1);
    pos = close + 1;
    for (int i = 0; i < wraps; ++i) {
        skipBlanks();
        if (pos >= s.size() || s[pos] != QLatin1Char(')')) {
            throw DbError(QStringLiteral("Incorrect syntax near ')'."), statementName);
        }
        ++pos;
    }
    // The body, without the blanks (and comments) around it and its Begin ... End.
    skipBlanks();
    qsizetype end = s.size();
    while (end > pos && s[end - 1].isSpace()) {
        --end;
    }
    static const QRegularExpression block(QStringLiteral("^begin\\b(.*)\\bend$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const auto bm = block.match(s.mid(pos, end - pos));
    if (bm.hasMatch()) {
        end = pos + bm.capturedEnd(1);
        pos += bm.capturedStart(1);
    }
    parts.body = m.text.mid(pos, end - pos).trimmed();
    return parts;
}

} // namespace

// The condition is queried, then the statement runs when it holds.
bool runClientSideIf(Session& session, const QString& statementName, const SqlText& sql,
                     const Params& params, ResultSet* out) {
    const std::optional<IfExists> parts = parseIfExists(statementName, sql);
    if (!parts) {
        return false;
    }
    auto holds = [&] {
        return session.execute(statementName, SqlText(parts->condition), params).rows.empty() ==
               parts->negate;
    };
    if (parts->body.isEmpty() || !holds()) {
        return true; // nothing to do, and nothing locked for it
    }
    // Checked again inside a unit of work. It holds the database's write lock, so a second
    // workstation doing the same at the same moment finds the work done instead of doing it
    // twice.
    Unit unit(session);
    if (holds()) {
        *out = session.execute(statementName, SqlText(parts->body), params);
    }
    unit.commit();
    return true;
}

bool checkClientSideIf(Session& session, const QString& statementName, const SqlText& sql) {
    const std::optional<IfExists> parts = parseIfExists(statementName, sql);
    if (!parts) {
        return false;
    }
    const SqlText condition(parts->condition);
    session.check(statementName, condition);
    if (parts->body.isEmpty()) {
        return true;
    }
    // Without the parameters' values the condition cannot be asked: the statement is
    // checked whether or not it would run.
    const bool wouldRun =
        !condition.parameterNames().isEmpty() ||
        session.execute(statementName, condition, Params()).rows.empty() == parts->negate;
    if (wouldRun) {
        session.check(statementName, SqlText(parts->body));
    }
    return true;
}

} // namespace db
