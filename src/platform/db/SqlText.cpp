/*
 * Splits a statement into code, literals, comments and parameters in one left-to-right scan, and
 * replaces parameters with placeholders; it also splits scripts and chooses the text each backend
 * runs. The constructor gathers plain characters into a pending code run and flushes it whenever a
 * literal, comment or parameter starts. Segment texts in order therefore rebuild the statement,
 * except that a parameter keeps its name without the colon.
 */
#include "platform/db/SqlText.h"

#include "platform/db/DbError.h"

#include <stdexcept>

#include <QRegularExpression>

namespace db {

namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

SqlText::SqlText(const QString& text) : original_(text) {
    const qsizetype n = text.size();
    QString code;
    // A code run is pushed only when non-empty, so two adjacent literals leave no empty Code
    // segment between them.
    auto flushCode = [&] {
        if (!code.isEmpty()) {
            segments_.push_back({Segment::Code, code});
            code.clear();
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == close) {
                    // A doubled quote inside a literal is an escaped quote.
                    if (close != QLatin1Char(']') && j + 1 < n && text[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            flushCode();
            // An unterminated literal leaves j at n, so it runs to the end of the text: for
            // "'abc", n is 4, j ends at 4 and the segment holds all four characters.
            segments_.push_back({Segment::Literal, text.mid(i, std::min(j + 1, n) - i)});
            i = std::min(j + 1, n);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // A line comment stops before its newline, which stays in the following code; with no
            // newline it runs to the end.
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            if (j < 0) {
                j = n;
            }
            flushCode();
            segments_.push_back({Segment::Comment, text.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            flushCode();
            segments_.push_back({Segment::Comment, text.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            // Both colons go to code together, so in "a::b" the second colon cannot start a
            // parameter named b.
            code += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && isNameStart(next)) {
            // A colon before a digit or a blank is not a name start and stays code; ":id2" gives
            // the name "id2".
            qsizetype j = i + 1;
            while (j < n && isNameChar(text[j])) {
                ++j;
            }
            flushCode();
            segments_.push_back({Segment::Parameter, text.mid(i + 1, j - i - 1)});
            i = j;
        } else {
            code += c;
            ++i;
        }
    }
    flushCode();
}

QStringList SqlText::parameterNames() const {
    QStringList names;
    for (const Segment& s : segments_) {
        // Duplicates are matched ignoring case, so ":Id" then ":ID" yields only "Id", the first
        // spelling.
        if (s.kind == Segment::Parameter && !names.contains(s.text, Qt::CaseInsensitive)) {
            names << s.text;
        }
    }
    return names;
}

QString SqlText::positional(QStringList* occurrenceNames) const {
    QString out;
    for (const Segment& s : segments_) {
        if (s.kind == Segment::Parameter) {
            out += QLatin1Char('?');
            // The list is appended to, not cleared, with one entry per occurrence: ":a :b :a" adds
            // a, b, a. A null pointer skips this.
            if (occurrenceNames) {
                *occurrenceNames << s.text;
            }
        } else {
            out += s.text;
        }
    }
    return out;
}

SqlText SqlText::withoutComments() const {
    return mapSegments(
        [](const Segment& s) { return s.kind == Segment::Comment ? QStringLiteral(" ") : s.text; });
}

QStringList splitScript(const QString& script) {
    QStringList statements;
    QStringList current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    auto flush = [&] {
        const QString stmt = current.join(QLatin1Char('\n'));
        // A statement of blanks only, such as the text between two adjacent separators, is
        // dropped.
        if (!stmt.trimmed().isEmpty()) {
            statements << stmt;
        }
        current.clear();
    };
    for (const QString& line : lines) {
        // Compared trimmed, so "  /  " or a "/" followed by '\r' from CRLF text still separates.
        if (line.trimmed() == QLatin1String("/")) {
            flush();
        } else {
            current << line;
        }
    }
    flush();
    return statements;
}

void SqlSource::writtenFor(BackendKind kind) {
    // Only SQL Server is refused, with a logic_error rather than a DbError, because adding a
    // variant for it is a programming mistake.
    if (kind == BackendKind::Mssql) {
        throw std::logic_error("statements run on SQL Server as written: no variant for it");
    }
}

QString SqlSource::textFor(BackendKind kind) const {
    // A variant wins over a notOn mark; the mark only matters when no variant exists for that
    // backend.
    const auto it = variants_.constFind(int(kind));
    if (it != variants_.constEnd()) {
        return it.value();
    }
    if (notOn_.contains(int(kind))) {
        // The message shows at most the first 60 characters of the text, with runs of whitespace
        // collapsed.
        throw DbError(QStringLiteral("The statement has no text the %1 server can run: %2")
                          .arg(backendName(kind), text_.left(60).simplified()));
    }
    return text_;
}

} // namespace db
