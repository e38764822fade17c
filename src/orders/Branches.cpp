/*
 * Checks a branch code against the branch table through the caller's query, using the row and its
 * StopDatabase flag.
 */
#include "orders/Branches.h"

#include "platform/db/Query.h"

using namespace Qt::StringLiterals;

namespace orders {

BranchCheck lookUpBranch(db::Query& branch, const QString& code) {
    branch.close();
    branch.params().set(u"Branch"_s, code);
    branch.open();
    if (branch.isEmpty()) {
        return BranchCheck::Unknown;
    }
    const db::Field* stop = branch.findField(u"StopDatabase"_s);
    // A missing StopDatabase field counts as in operation. Any trimmed value other than "N", an
    // empty one included, means out of operation.
    if (stop && stop->asString().trimmed() != "N"_L1) {
        return BranchCheck::OutOfOperation;
    }
    return BranchCheck::Known;
}

} // namespace orders
