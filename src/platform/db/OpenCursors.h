#pragma once

#include "platform/db/Backend.h"

#include <vector>

namespace db {

// A cursor that reads its rows from a statement still running on its session.
class StreamingCursor : public Cursor {
public:
    // Reads every remaining row ahead and ends the statement, so that another may run. A
    // failure meanwhile cuts the cursor off (it reports it once its rows run out) and is
    // thrown.
    void detach();
    // The session is lost: the cursor keeps what it has read and is cut off. By default it
    // reads the rest, for engines whose rows do not travel over a connection.
    virtual void abandon() { detach(); }

protected:
    // Reads ahead until the statement ends.
    virtual void readRest() = 0;
};

// The cursors of a session with a statement still running. A session lets them go before
// anything that would end or disturb their statements.
class OpenCursors {
public:
    void add(StreamingCursor* cursor) { open_.push_back(cursor); }
    void remove(StreamingCursor* cursor);
    bool empty() const { return open_.empty(); }

    // Each cursor reads its rest ahead and ends its statement; a failure is thrown.
    void detachAll();
    // Before the session goes: no cursor may keep pointing at it. A cursor that fails keeps
    // its failure.
    void letGoAll(bool sessionLost) noexcept;

private:
    std::vector<StreamingCursor*> open_;
};

} // namespace db
