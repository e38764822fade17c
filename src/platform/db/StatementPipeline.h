#pragma once

#include "platform/db/Dialect.h"
#include "platform/db/Params.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <memory>

namespace db {

// The steps a statement takes on its way to an engine, the same on every engine, each
// engine's dialect answering how. In order: the text split into code, literals and comments
// (SqlText); "If Exists" run by the client where the dialect says so (ClientSideIf); sibling
// names (SiblingNames), keyword calls (KeywordCalls) and quoting made the engine's (the
// dialect's adapt); named parameters made positional (Parameters); the statement's head
// found (StatementHead); the result kept per text (here); the values bound by name
// (Parameters).
class StatementPipeline {
public:
    explicit StatementPipeline(std::unique_ptr<Dialect> dialect);

    const Dialect& dialect() const { return *dialect_; }

    // The statement as the engine runs it. Statements run again and again: each text is
    // worked out once per session (the oldest are forgotten when too many are kept).
    std::shared_ptr<const PreparedText> prepare(const SqlText& sql);

    // The value of each parameter occurrence of the prepared text, in order.
    static QList<QVariant> values(const PreparedText& prepared, const Params& params,
                                  const QString& statementName,
                                  QVariant (*convert)(const QVariant&) = nullptr);

    // Prepared texts kept per session, and statements an engine keeps prepared per session.
    static constexpr int kCacheSize = 256;

private:
    std::unique_ptr<Dialect> dialect_;
    QHash<QString, std::shared_ptr<const PreparedText>> prepared_; // by the original text
};

} // namespace db
