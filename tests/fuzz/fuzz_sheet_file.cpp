// libFuzzer target: any bytes as a spreadsheet file. Every input must end in cells or a
// SheetError, within the limits; the sanitizers report anything else.
#include "FuzzLimits.h"
#include "platform/sheet/Sheet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        sheet::readFirstSheetOf(bytes, fuzz::limits());
    } catch (const sheet::SheetError&) {
    }
    return 0;
}
