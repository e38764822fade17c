#pragma once

// Limits for fuzzing: small enough that an input reaching one is refused in milliseconds,
// so the fuzzer spends its time on structure rather than on size.
#include "platform/sheet/Sheet.h"

namespace fuzz {

inline sheet::Limits limits() {
    sheet::Limits l;
    l.maxFileBytes = 4 << 20;
    l.maxInflatedPerPart = 8 << 20;
    l.maxInflatedTotal = 16 << 20;
    l.maxEntries = 200;
    l.maxCells = 100'000;
    l.maxRangeCells = 200'000;
    l.maxTextChars = 1 << 20;
    return l;
}

} // namespace fuzz
