/*
 * Keeps each text's dialect-prepared form, keyed by its original text, and binds values through
 * the prepared text's parameter names.
 */
#include "platform/db/StatementPipeline.h"

#include "platform/db/Parameters.h"

namespace db {

StatementPipeline::StatementPipeline(std::unique_ptr<Dialect> dialect)
    : dialect_(std::move(dialect)) {}

std::shared_ptr<const PreparedText> StatementPipeline::prepare(const SqlText& sql) {
    auto it = prepared_.constFind(sql.original());
    if (it != prepared_.constEnd()) {
        return it.value();
    }
    // Once the cache holds kCacheSize (256) texts it is emptied whole, not trimmed. Callers that
    // already hold a shared_ptr keep their prepared text.
    if (prepared_.size() >= kCacheSize) {
        prepared_.clear();
    }
    auto p = std::make_shared<const PreparedText>(dialect_->prepare(sql));
    prepared_.insert(sql.original(), p);
    return p;
}

QList<QVariant> StatementPipeline::values(const PreparedText& prepared, const Params& params,
                                          const QString& statementName,
                                          QVariant (*convert)(const QVariant&)) {
    return valuesByName(prepared.names, params, statementName, convert);
}

} // namespace db
