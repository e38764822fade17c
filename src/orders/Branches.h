#pragma once

#include <QString>

namespace db {
class Query;
}

namespace orders {

enum class BranchCheck {
    Empty,          // nothing typed: nothing to check
    Unknown,        // not in the branch table
    OutOfOperation, // in the table but no longer in operation: its rows would never be picked
    Known,
};

// Opens the branch query (special_sql::branch(), parameter Branch) on a code as it is and
// says what the branch table holds for it; the query stays open on the branch's row.
BranchCheck lookUpBranch(db::Query& branch, const QString& code);

} // namespace orders
