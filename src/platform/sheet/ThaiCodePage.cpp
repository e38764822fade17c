#include "platform/sheet/ThaiCodePage.h"

namespace sheet::detail {

std::optional<QString> fromWindows874(const QByteArray& bytes) {
    // 0x80-0x9F: the Windows additions; 0 where the code page has no character.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0, 0, 0, 0, 0x2026, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0, 0, 0, 0, 0, 0, 0, 0};
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char16_t u = 0;
        if (b < 0x80) {
            u = b;
        } else if (b < 0xA0) {
            u = kHigh[b - 0x80];
        } else if (b == 0xA0) {
            u = 0x00A0;
        } else if (b <= 0xDA || (b >= 0xDF && b <= 0xFB)) {
            u = char16_t(0x0E00 + (b - 0xA0)); // the Thai block in TIS-620 order
        }
        if (u == 0 && b != 0) {
            return std::nullopt;
        }
        text.append(QChar(u));
    }
    return text;
}

} // namespace sheet::detail
