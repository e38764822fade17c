/*
 * Runs multi-statement scripts and stored procedure calls on a named connection. Script gathers
 * the parameter names of all its statements into one shared Params. execute() then splits the
 * backend's text again and runs each statement with that same Params, naming each one "script #n".
 * StoredProc clears output values before a call and converts every non-input value to its declared
 * type after it.
 */
#include "platform/db/Script.h"

#include "platform/db/Connection.h"
#include "platform/db/SqlText.h"

namespace db {

Script::Script(const QString& connectionName, const SqlSource& sql, QObject* parent)
    : QObject(parent), connectionName_(connectionName) {
    setSql(sql);
}

void Script::setSql(const SqlSource& sql) {
    source_ = sql;
    QStringList names;
    for (const QString& stmt : splitScript(sql.text())) {
        for (const QString& n : SqlText(stmt).parameterNames()) {
            // Names are collected case-insensitively across all statements, keeping the first
            // spelling, so :id used in two statements is one parameter.
            if (!names.contains(n, Qt::CaseInsensitive)) {
                names << n;
            }
        }
    }
    params_.reshape(names);
}

QList<qint64> Script::execute() {
    Session& session = Connection::byName(connectionName_).session();
    // The split here uses the backend's variant text, while the parameter names were taken from
    // the base text.
    const QStringList statements = splitScript(source_.textFor(session.kind()));
    const QString name = objectName().isEmpty() ? QStringLiteral("script") : objectName();
    QList<qint64> affected;
    for (int i = 0; i < statements.size(); ++i) {
        const QString stmtName = QStringLiteral("%1 #%2").arg(name).arg(i + 1);
        // Each statement receives the whole Params. If execute throws, the later statements do not
        // run.
        affected << session.execute(stmtName, SqlText(statements[i]), params_).rowsAffected;
    }
    return affected;
}

StoredProc::StoredProc(const QString& connectionName, const QString& procedureName, QObject* parent)
    : QObject(parent), connectionName_(connectionName), procedureName_(procedureName) {}

Param& StoredProc::addParam(const QString& name, FieldType type, ParamDirection direction) {
    return params_.add(name, type, direction);
}

namespace {

void clearOutputs(Params& params) {
    for (Param& p : params.items()) {
        // Only Output and Result values are cleared; values of any other direction are kept for
        // the call.
        if (p.direction == ParamDirection::Output || p.direction == ParamDirection::Result) {
            p.value = QVariant();
        }
    }
}

void convertOutputs(Params& params) {
    for (Param& p : params.items()) {
        if (p.direction != ParamDirection::Input) {
            // Every value whose direction is not Input is converted to its declared type.
            p.value = convertTo(p.value, p.type);
        }
    }
}

} // namespace

void StoredProc::close() {
    clearOutputs(params_);
}

void StoredProc::execute() {
    close();
    Connection::byName(connectionName_).session().callProcedure(procedureName_, params_);
    convertOutputs(params_);
}

void StoredProc::executeBatch(std::vector<Params>& calls) {
    for (Params& call : calls) {
        // Each call's outputs are cleared before the whole batch goes out, and converted only
        // after it returns.
        clearOutputs(call);
    }
    Connection::byName(connectionName_).session().callProcedureBatch(procedureName_, calls);
    for (Params& call : calls) {
        convertOutputs(call);
    }
}

} // namespace db
