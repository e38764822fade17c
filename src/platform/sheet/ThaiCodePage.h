#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace sheet::detail {

// Text in the Thai Windows code page (874: TIS-620 with the Windows punctuation in
// 0x80-0x9F and a no-break space at 0xA0), decoded here so that no system needs a code-page
// library for it. nullopt when a byte has no character in that code page.
std::optional<QString> fromWindows874(const QByteArray& bytes);

} // namespace sheet::detail
