#pragma once

#include "platform/db/BackendKind.h"
#include "platform/db/SqlText.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace db {

// A statement as one engine runs it, worked out from its text once.
struct PreparedText {
    SqlText adapted;      // as the engine runs it, parameters still named
    QString text;         // the same with a '?' for each parameter occurrence
    QStringList names;    // the parameter of each '?'
    QString head;         // the keyword it starts with, lower-cased
    QStringList siblings; // sibling databases to reach before it runs
    bool batch = false;   // several statements, sent as one batch
};

// What one engine does differently with the statements of the system, which are written once
// for every engine. Each engine has one dialect; every difference in how a text is run lives
// in it, so a missing one is found in one place.
class Dialect {
public:
    virtual ~Dialect() = default;
    virtual BackendKind kind() const = 0;

    // "If [Not] Exists (select ...) statement" is not in the engine's language: the client
    // asks the condition and runs the statement itself.
    virtual bool runsIfExistsOnClient() const = 0;

    // The text the engine runs: names, calls, quoting and comments as it needs them.
    virtual SqlText adapt(const SqlText& sql) const = 0;

    // The statement's steps in order: adapted, parameters made positional, its head and the
    // siblings it reaches found.
    virtual PreparedText prepare(const SqlText& sql) const;

protected:
    // Sibling databases the session must make reachable first; none by default (a server that
    // reaches every database of the system by name).
    virtual QStringList siblingsToReach(const SqlText& sql) const;
};

} // namespace db
