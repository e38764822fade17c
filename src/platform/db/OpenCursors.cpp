#include "platform/db/OpenCursors.h"

#include "platform/db/DbError.h"

#include <algorithm>

namespace db {

void StreamingCursor::detach() {
    try {
        readRest();
    } catch (const DbError& e) {
        cutOff(e);
        throw;
    }
}

void OpenCursors::remove(StreamingCursor* cursor) {
    open_.erase(std::remove(open_.begin(), open_.end(), cursor), open_.end());
}

void OpenCursors::detachAll() {
    // Each detach takes its cursor off the list.
    while (!open_.empty()) {
        open_.back()->detach();
    }
}

void OpenCursors::letGoAll(bool sessionLost) noexcept {
    while (!open_.empty()) {
        try {
            sessionLost ? open_.back()->abandon() : open_.back()->detach();
        } catch (const DbError&) {
            // A cursor that failed has let go of its statement and keeps the failure.
        }
    }
}

} // namespace db
