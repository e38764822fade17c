/*
 * Pulls XML out of a zip part, or out of a byte array, through one growing buffer, and turns it
 * into start, end and text tokens on demand, refusing whatever is not well-formed. refill() and
 * find() keep the unread bytes at the front of the buffer. next() sorts out what begins at pos_,
 * while startTag() and endTag() split names and attributes and decode values in place with
 * decode(). Namespace declarations go onto a stack of bindings, indexed per prefix, and are popped
 * on the call of next() that follows each end tag; resolve() and bindingIs() keep small caches
 * that each push or pop clears or outdates. Every view handed out (names, values, text) points
 * into the buffer and holds only until the next call to next().
 */
#include "platform/sheet/XmlPart.h"

#include "platform/sheet/Messages.h"

#include <array>
#include <cstring>

namespace sheet::detail {

namespace {

// Each read asks the device for this many bytes, and the buffer always keeps this much room free
// behind its unread bytes.
constexpr qsizetype kChunk = 64 * 1024;
// The namespace the reserved xml prefix stands for without any declaration; attributes such as
// xml:space resolve to it.
constexpr QByteArrayView kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Only the four XML blank characters count; any other control byte is non-blank, so such bytes
// outside the root element fail.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that end a name, as a table: names are scanned byte by byte.
constexpr auto kNameEnds = [] {
    // Blanks, '/', '>', '=', both quotes and '<' end a name, so "a:b/" stops at '/' and "x=" stops
    // at '='; every other byte, UTF-8 continuation bytes included, continues it.
    std::array<bool, 256> ends{};
    for (const char c : {' ', '\t', '\n', '\r', '/', '>', '=', '"', '\'', '<'}) {
        ends[uchar(c)] = true;
    }
    return ends;
}();

// The bytes decode() may change: references, line ends, tabs (in attributes) and '<'.
constexpr auto kDecoded = [] {
    // decode() looks for these bytes first; a run without any of them is returned as it stands,
    // with no write.
    std::array<bool, 256> decoded{};
    for (const char c : {'&', '\r', '\n', '\t', '<'}) {
        decoded[uchar(c)] = true;
    }
    return decoded;
}();

// A hash of a qualified name, eight bytes at a time (names such as "table:table-cell" are
// hashed at every start and end tag).
quint64 nameHash(QByteArrayView name) {
    // Seeding with the length keeps apart names whose zero-padded tails would otherwise hash
    // alike, such as "ab" and "ab" followed by a NUL.
    quint64 h = 14695981039346656037ull ^ quint64(name.size());
    qsizetype i = 0;
    // Whole eight-byte words come first: "table:table-cell" (16 bytes) takes two rounds and leaves
    // an empty tail. The shift after each multiply brings the high bits down.
    for (; i + 8 <= name.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, name.data() + i, 8);
        h = (h ^ word) * 1099511628211ull;
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes go into a zero-filled word, so a name shorter than eight bytes is
    // hashed by this step alone.
    quint64 tail = 0;
    if (i < name.size()) {
        std::memcpy(&tail, name.data() + i, std::size_t(name.size() - i));
    }
    h = (h ^ tail) * 1099511628211ull;
    return h ^ (h >> 32);
}

inline bool isNameEnd(char c) {
    return kNameEnds[uchar(c)];
}

// A code point as UTF-8 at out; returns its length, 0 for what XML does not allow.
int putUtf8(char32_t c, char* out) {
    // Refuses NUL, surrogates, anything past U+10FFFF, U+FFFE, U+FFFF and the C0 controls other
    // than tab, line feed and carriage return; a reference to any of them makes decode() fail.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c == 0xFFFE || c == 0xFFFF ||
        (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
        return 0;
    }
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    // Two bytes reach up to U+07FF: for U+00E9, 0xE9 >> 6 = 3 gives 0xC3, and 0xE9 & 0x3F = 0x29
    // gives 0xA9.
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes reach up to U+FFFF; four bytes cover the rest, up to U+10FFFF.
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

XmlPart::XmlPart(ZipArchive& zip, const QString& name, bool optional)
    : name_(name), device_(zip.open(name)) {
    // An absent optional part gets exists_ false and eof_ true, so init() and refill() never touch
    // the null device.
    if (!device_ && !optional) {
        throwDamaged(QStringLiteral("the part %1 is missing").arg(name));
    }
    exists_ = device_ != nullptr;
    eof_ = !exists_;
    init();
}

// The bytes are copied into buffer_ and eof_ is set, so refill() never reads and the whole
// document is one chunk; decode() writes into this copy, not into document.
XmlPart::XmlPart(const QByteArray& document, const QString& name)
    : name_(name), exists_(true), eof_(true), buffer_(document.constData(), document.size()),
      end_(document.size()) {
    init();
}

void XmlPart::init() {
    // The first chunk is read only when fewer than three bytes are in hand, which is enough to see
    // a byte order mark.
    if (exists_ && end_ < 3) {
        refill();
    }
    // A UTF-8 byte order mark is stepped over; either UTF-16 mark fails at once.
    if (end_ - pos_ >= 3 && std::memcmp(buffer_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) {
        pos_ += 3;
    } else if (end_ - pos_ >= 2 && (std::memcmp(buffer_.data() + pos_, "\xFF\xFE", 2) == 0 ||
                                    std::memcmp(buffer_.data() + pos_, "\xFE\xFF", 2) == 0)) {
        fail(QStringLiteral("is in UTF-16, which no spreadsheet writer uses"));
    }
}

void XmlPart::fail(const QString& what) const {
    // The device goes to throwIfFailed before throwDamaged builds "the part <name> <what>"; a part
    // held in memory has no device.
    if (device_) {
        throwIfFailed(*device_);
    }
    throwDamaged(QStringLiteral("the part %1 %2").arg(name_, what));
}

// Reads more of the part behind what is unread; false at its end. Moves the buffer: views
// into it are valid only until the next call.
bool XmlPart::refill() {
    // Once a read has come back empty, eof_ stays set and no further read is tried.
    if (eof_) {
        return false;
    }
    if (pos_ > 0) {
        // Moving the unread bytes to the front makes the buffer grow with the longest unfinished
        // token, not with the part. Offsets from pos_ keep their meaning across the move, but raw
        // pointers into the buffer do not.
        std::memmove(buffer_.data(), buffer_.data() + pos_, std::size_t(end_ - pos_));
        end_ -= pos_;
        pos_ = 0;
    }
    // After the move, everything unread belongs to the one token still being looked for, so a
    // token past kMaxTokenBytes (16 MB) is refused here.
    if (end_ > kMaxTokenBytes) {
        throwTooLarge(QStringLiteral("the part %1 holds a tag or text of more than %2 MB")
                          .arg(name_)
                          .arg(kMaxTokenBytes >> 20));
    }
    if (qsizetype(buffer_.size()) < end_ + kChunk) {
        // The buffer at least doubles: at size 65536 with 10000 bytes unread, it needs 75536 and
        // is resized to max(75536, 131072) = 131072.
        buffer_.resize(std::size_t(std::max<qsizetype>(end_ + kChunk, 2 * buffer_.size())));
    }
    const qint64 n = device_->read(buffer_.data() + end_, kChunk);
    // A count of zero or less ends the part, after throwIfFailed has seen the device.
    if (n <= 0) {
        throwIfFailed(*device_);
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

// Where what begins at or after offset from pos_ (an offset from pos_), reading on as
// needed; -1 when the part ends first.
qsizetype XmlPart::find(qsizetype from, QByteArrayView what) {
    for (;;) {
        // The window runs from offset from to the end of what has been read; a find called with
        // from past that end sees an empty window.
        const QByteArrayView window(buffer_.data() + pos_ + from, end_ - pos_ - from);
        qsizetype at = -1;
        if (what.size() == 1) { // the '<' after every text: memchr, not a general search
            const void* hit = std::memchr(window.data(), what[0], std::size_t(window.size()));
            at = hit ? static_cast<const char*>(hit) - window.data() : -1;
        } else {
            at = window.indexOf(what);
        }
        if (at >= 0) {
            return from + at;
        }
        // The next pass starts over the last what.size()-1 bytes in hand, so a match split across
        // the chunk border is still found and nothing earlier is searched twice. Looking for "-->"
        // with 100 bytes unread, it resumes at offset 98. The offset survives refill() because it
        // counts from pos_.
        from = std::max<qsizetype>(from, end_ - pos_ - what.size() + 1);
        if (!refill()) {
            return -1;
        }
    }
}

QByteArrayView XmlPart::namespaceUri() const {
    if (namespace_ < 0) {
        return {};
    }
    return bindings_[std::size_t(namespace_)].uri;
}

bool XmlPart::inNamespace(QByteArrayView ns) const {
    // An element in no namespace matches only an empty ns.
    return namespace_ < 0 ? ns.isEmpty() : bindingIs(namespace_, ns);
}

bool XmlPart::bindingIs(int binding, QByteArrayView ns) const {
    // The serial, not the index, names a declaration: after an element's bindings are popped, a
    // new declaration can take the same index with another URI, and its new serial keeps an old
    // remembered match from applying.
    const quint64 serial = bindings_[std::size_t(binding)].serial;
    // A hit needs the very same ns pointer, so only callers that pass one constant each time gain
    // from this.
    for (const KnownNamespace& k : known_) {
        if (k.ns == ns.data() && k.serial == serial) {
            return true;
        }
    }
    // On a miss the bytes are compared. Only a match is remembered, in one of four slots taken in
    // turn, overwriting the oldest.
    if (!same(bindings_[std::size_t(binding)].uri, ns)) {
        return false;
    }
    known_[nextKnown_++ % known_.size()] = {ns.data(), serial};
    return true;
}

int XmlPart::resolve(QByteArrayView prefix) const {
    for (const Resolved& r : resolved_) {
        // Slots holding -2 are empty; a cached -1 answers "undeclared" without a map lookup.
        if (r.binding != -2 && same(r.prefix, prefix)) {
            return r.binding;
        }
    }
    int found = -1;
    // The transparent hash and std::equal_to<> let a string_view be looked up without building a
    // std::string.
    const auto it = byPrefix_.find(std::string_view(prefix.data(), std::size_t(prefix.size())));
    if (it != byPrefix_.end() && !it->second.empty()) {
        // The last index is the innermost declaration in scope.
        const int i = it->second.back();
        found = bindings_[std::size_t(i)].uri.empty() ? -1 : i; // xmlns="" undeclares
    }
    // The answer, -1 included, takes the slot after the one last written, so the four most recent
    // prefixes stay cached.
    Resolved& slot = resolved_[nextResolved_++ % resolved_.size()];
    slot.prefix.assign(prefix.data(), std::size_t(prefix.size()));
    slot.binding = found;
    return found;
}

// depth is the level of the declaring element (1 for the root); next() pops bindings deeper than
// the level still open after an end tag.
void XmlPart::pushBinding(QByteArrayView prefix, QByteArrayView uri, int depth) {
    byPrefix_[std::string(prefix.data(), std::size_t(prefix.size()))].push_back(
        int(bindings_.size()));
    bindings_.push_back({std::string(prefix.data(), std::size_t(prefix.size())),
                         std::string(uri.data(), std::size_t(uri.size())), depth, nextSerial_++});
    // The new declaration may shadow a cached prefix, so the whole cache is dropped.
    forgetResolved();
}

QByteArrayView XmlPart::attributeNamespace(int i) const {
    const QByteArrayView prefix = attributes_[std::size_t(i)].prefix;
    // An unprefixed attribute is in no namespace; the default namespace does not apply to
    // attributes.
    if (prefix.isEmpty()) {
        return {};
    }
    if (prefix == "xml") {
        return kXmlNamespace;
    }
    const int b = resolve(prefix);
    return b < 0 ? QByteArrayView() : QByteArrayView(bindings_[std::size_t(b)].uri);
}

QByteArrayView XmlPart::attribute(QByteArrayView local, QByteArrayView ns) const {
    // A linear scan, bounded by kMaxAttributes, returning the first attribute whose local name and
    // namespace both match.
    for (const Attribute& a : attributes_) {
        if (!same(a.local, local)) {
            continue;
        }
        if (a.prefix.isEmpty()) {
            if (ns.isEmpty()) {
                return a.value;
            }
            continue;
        }
        if (same(a.prefix, "xml")) {
            if (same(ns, kXmlNamespace)) {
                return a.value;
            }
            continue;
        }
        // A prefixed attribute matches when its prefix resolves to a declaration whose URI equals
        // ns.
        const int b = resolve(a.prefix);
        if (b >= 0 && bindingIs(b, ns)) {
            return a.value;
        }
    }
    return {};
}

// Decodes references and line ends in place; the result is never longer than the input.
QByteArrayView XmlPart::decode(char* begin, char* end, bool attribute) {
    // Most texts hold nothing to decode: found that out first, without writing.
    char* p = begin;
    // The scan stops at the first byte decode may change; the bytes before it stay where they are,
    // and writing starts there.
    while (p < end && !kDecoded[uchar(*p)]) {
        ++p;
    }
    if (p == end) {
        return QByteArrayView(begin, end - begin);
    }
    // out never passes p, so decoding in place overwrites only bytes already read.
    char* out = p;
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            char* semi = static_cast<char*>(std::memchr(p, ';', std::size_t(end - p)));
            // More than 12 bytes from '&' to ';' is refused, which covers every reference accepted
            // here: "&#x10FFFF;" spans 9.
            if (!semi || semi - p > 12) {
                fail(QStringLiteral("is not well-formed XML: a reference without its end"));
            }
            const QByteArrayView ref(p + 1, semi - p - 1);
            char32_t code = 0;
            if (ref == "lt") {
                code = '<';
            } else if (ref == "gt") {
                code = '>';
            } else if (ref == "amp") {
                code = '&';
            } else if (ref == "quot") {
                code = '"';
            } else if (ref == "apos") {
                code = '\'';
            } else if (ref.startsWith('#')) {
                bool ok = false;
                // For "&#x41;", ref is "#x41", the digits "41" are read in base 16 as 65, giving
                // 'A'; "&#65;" reads 65 in base 10.
                const bool hex = ref.size() > 1 && ref[1] == 'x';
                code = char32_t(
                    QByteArrayView(ref.sliced(std::min<qsizetype>(hex ? 2 : 1, ref.size())))
                        .toUInt(&ok, hex ? 16 : 10));
                // Digits that do not parse, as in "&#;" or "&#x;", leave code 0, which putUtf8
                // refuses.
                code = ok ? code : 0;
            }
            // A name other than the five also leaves code 0, so "&nbsp;" fails. Output never
            // overtakes input: each reference is at least four bytes and writes at most four,
            // since U+10000 and above needs "&#65536;" or longer.
            const int n = putUtf8(code, out);
            if (n == 0) {
                fail(QStringLiteral("is not well-formed XML: the reference &%1; is not defined")
                         .arg(QString::fromUtf8(leftOf(ref, 8))));
            }
            out += n;
            p = semi + 1;
        } else if (c == '\r') {
            // Line ends read as one line feed; in an attribute every line end is a space.
            *out++ = attribute ? ' ' : '\n';
            // "\r\n" is consumed as a pair and a lone '\r' alone: "a\r\nb" becomes "a\nb" in text
            // and "a b" in an attribute.
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
        } else if (c == '<') {
            fail(QStringLiteral("is not well-formed XML: '<' in an attribute value"));
        } else {
            *out++ = attribute && (c == '\t' || c == '\n') ? ' ' : c;
            ++p;
        }
    }
    return QByteArrayView(begin, out - begin);
}

XmlPart::Token XmlPart::next() {
    if (token_ == Token::EndElement) {
        // The element ended with the last token: its name and namespaces go now.
        openNames_.pop_back();
        // depth is the number of elements still open. Popping bindings here, not in endTag(),
        // keeps namespace_ pointing at a live binding while the EndElement is the current token.
        const int depth = int(openNames_.size());
        while (!bindings_.empty() && bindings_.back().depth > depth) {
            const auto it = byPrefix_.find(bindings_.back().prefix);
            it->second.pop_back();
            if (it->second.empty()) {
                byPrefix_.erase(it);
            }
            bindings_.pop_back();
            forgetResolved();
        }
        // Once depth reaches 0, startTag() refuses any further element as a second root.
        rootClosed_ = depth == 0;
    }
    // Attributes belong only to the StartElement just returned, so attributeCount() is 0 for every
    // other token.
    attributes_.clear();
    // "<a/>" returns its StartElement first; this EndElement comes without reading and keeps the
    // start tag's local_ and namespace_.
    if (pendingEnd_) {
        pendingEnd_ = false;
        return token_ = Token::EndElement;
    }
    for (;;) {
        if (pos_ == end_ && !refill()) {
            // The input may end only after a root has been seen and closed.
            if (!rootSeen_ || !openNames_.empty()) {
                fail(QStringLiteral("is not well-formed XML: it ends before its last element"));
            }
            return token_ = Token::EndDocument;
        }
        const char* at = buffer_.data() + pos_;
        if (*at != '<') {
            // Text runs up to the next '<' or, when there is none, to the end of the part.
            qsizetype lt = find(0, "<");
            if (lt < 0) {
                lt = end_ - pos_;
            }
            // begin is taken after find() because find() may have moved the buffer.
            char* begin = buffer_.data() + pos_;
            pos_ += lt;
            // Outside the root only blanks may appear; they are skipped and give no token.
            if (openNames_.empty()) {
                for (const char* p = begin; p < begin + lt; ++p) {
                    if (!isSpace(*p)) {
                        fail(QStringLiteral("is not well-formed XML: text outside the root "
                                            "element"));
                    }
                }
                continue;
            }
            // decode() writes over the buffer, so text_ holds only until the next call.
            text_ = decode(begin, begin + lt, false);
            return token_ = Token::Characters;
        }
        // Up to nine bytes, the length of "<![CDATA[", are gathered so head can tell the kinds of
        // markup apart; fewer remain only at the end of the part.
        while (end_ - pos_ < 9 && refill()) {
        }
        const QByteArrayView head(buffer_.data() + pos_, std::min<qsizetype>(end_ - pos_, 9));
        const char second = head.size() > 1 ? head[1] : 0;
        if (second == '?') {
            // A processing instruction, the XML declaration included, gives no token.
            const qsizetype close = find(2, "?>");
            if (close < 0) {
                fail(QStringLiteral("is not well-formed XML: a processing instruction without "
                                    "its end"));
            }
            const QByteArrayView pi(buffer_.data() + pos_, close);
            const qsizetype encoding = pi.indexOf("encoding=");
            // The value starts 10 bytes past the start of "encoding=": its nine bytes plus the
            // opening quote. Its first six bytes are checked, so encoding="UTF-8" passes and
            // encoding="ISO-8859-1" fails; a declaration without an encoding passes.
            if (pi.startsWith("<?xml") && encoding > 0) {
                const QByteArrayView value =
                    leftOf(pi.sliced(std::min(encoding + 10, pi.size())), 6);
                if (!value.startsWith("UTF-8") && !value.startsWith("utf-8") &&
                    !value.startsWith("Utf-8")) {
                    fail(QStringLiteral("is not in UTF-8, which every spreadsheet writer uses"));
                }
            }
            pos_ += close + 2;
        } else if (second == '!' && head.startsWith("<!--")) {
            const qsizetype close = find(4, "-->");
            if (close < 0) {
                fail(QStringLiteral("is not well-formed XML: a comment without its end"));
            }
            pos_ += close + 3;
        } else if (second == '!' && head.startsWith("<![CDATA[")) {
            const qsizetype close = find(9, "]]>");
            if (close < 0 || openNames_.empty()) {
                fail(QStringLiteral("is not well-formed XML: a misplaced CDATA section"));
            }
            // CDATA content is returned raw, not decoded: "&amp;" inside it stays five bytes.
            text_ = QByteArrayView(buffer_.data() + pos_ + 9, close - 9);
            pos_ += close + 3;
            return token_ = Token::Characters;
        } else if (second == '!') {
            // Every other "<!" form, a document type declaration among them, is refused.
            fail(QStringLiteral("declares a document type, which no spreadsheet does"));
        } else {
            // A tag: up to the first '>' outside a quoted value.
            qsizetype i = 1;
            char quote = 0;
            // The tag ends at the first '>' outside quotes, so in a="x>y" the '>' does not end it.
            // i counts from pos_ and stays valid across refill().
            for (;;) {
                if (pos_ + i == end_ && !refill()) {
                    fail(QStringLiteral("is not well-formed XML: a tag without its end"));
                }
                const char c = buffer_[std::size_t(pos_ + i)];
                if (quote) {
                    const char* q = static_cast<const char*>(std::memchr(
                        buffer_.data() + pos_ + i, quote, std::size_t(end_ - pos_ - i)));
                    // When the closing quote has not been read yet, i moves to the end, and the
                    // check at the top refills.
                    if (!q) {
                        i = end_ - pos_;
                        continue;
                    }
                    i = q - (buffer_.data() + pos_) + 1;
                    quote = 0;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                ++i;
            }
            const qsizetype start = pos_;
            // pos_ moves past '>' before startTag() or endTag() runs; each gets buffer offsets of
            // the name start and of '>'.
            pos_ += i + 1;
            return buffer_[std::size_t(start + 1)] == '/' ? endTag(start + 2, start + i)
                                                          : startTag(start + 1, start + i);
        }
    }
}

// Reads only bytes already in the buffer and never refills, so every view made here stays valid
// until the next call to next().
XmlPart::Token XmlPart::startTag(qsizetype at, qsizetype end) {
    if (rootClosed_) {
        fail(QStringLiteral("is not well-formed XML: a second root element"));
    }
    char* const b = buffer_.data();
    bool empty = false;
    // A '/' just before '>' marks an empty element, "<a/>" or "<a />".
    if (end > at && b[end - 1] == '/') {
        empty = true;
        --end;
    }
    qsizetype p = at;
    while (p < end && !isNameEnd(b[p])) {
        ++p;
    }
    const QByteArrayView qname(b + at, p - at);
    if (qname.isEmpty()) {
        fail(QStringLiteral("is not well-formed XML: a tag without a name"));
    }
    // Checked before anything is pushed: with 256 elements open, another start tag fails.
    if (int(openNames_.size()) >= kMaxDepth) {
        fail(QStringLiteral("nests elements deeper than %1 levels").arg(kMaxDepth));
    }
    const int depth = int(openNames_.size()) + 1;
    // Attributes: name="value" or name='value', separated by blanks.
    while (p < end) {
        // Each attribute must follow a blank, so <a b="1"c="2"> fails here.
        if (!isSpace(b[p])) {
            fail(QStringLiteral("is not well-formed XML: a malformed attribute"));
        }
        while (p < end && isSpace(b[p])) {
            ++p;
        }
        if (p == end) {
            break;
        }
        const qsizetype nameAt = p;
        while (p < end && !isNameEnd(b[p])) {
            ++p;
        }
        const QByteArrayView name(b + nameAt, p - nameAt);
        while (p < end && isSpace(b[p])) {
            ++p;
        }
        // Blanks are allowed on both sides of '='.
        if (name.isEmpty() || p >= end || b[p] != '=') {
            fail(QStringLiteral("is not well-formed XML: a malformed attribute"));
        }
        ++p;
        while (p < end && isSpace(b[p])) {
            ++p;
        }
        if (p >= end || (b[p] != '"' && b[p] != '\'')) {
            fail(QStringLiteral("is not well-formed XML: an attribute value without quotes"));
        }
        const char quote = b[p];
        const char* close =
            static_cast<const char*>(std::memchr(b + p + 1, quote, std::size_t(end - p - 1)));
        if (!close) {
            fail(QStringLiteral("is not well-formed XML: an attribute value without its end"));
        }
        // The value is decoded in place and can only shrink, so close, and p taken from it, still
        // point at the closing quote.
        const QByteArrayView value = decode(b + p + 1, const_cast<char*>(close), true);
        p = close - b + 1;
        if (int(attributes_.size()) >= kMaxAttributes) {
            fail(QStringLiteral("gives an element more than %1 attributes").arg(kMaxAttributes));
        }
        // Duplicates are compared by their written qualified name: prefix, ':' and local lie next
        // to each other in the buffer, so len bytes from the prefix reproduce "p:x".
        for (const Attribute& a : attributes_) {
            const qsizetype len =
                a.prefix.isEmpty() ? a.local.size() : a.prefix.size() + 1 + a.local.size();
            if (len == name.size() &&
                std::memcmp(a.prefix.isEmpty() ? a.local.data() : a.prefix.data(), name.data(),
                            std::size_t(len)) == 0) {
                fail(QStringLiteral("is not well-formed XML: an attribute given twice"));
            }
        }
        const qsizetype colon = name.indexOf(':');
        Attribute a{colon < 0 ? QByteArrayView() : name.first(colon),
                    colon < 0 ? name : name.sliced(colon + 1), value};
        // xmlns="u" binds the empty prefix and xmlns:p="u" binds p, both at this element's depth,
        // so they apply to the element itself; they still stay in the attribute list.
        if (colon < 0 && same(name, "xmlns")) {
            pushBinding({}, value, depth);
        } else if (same(a.prefix, "xmlns")) {
            pushBinding(a.local, value, depth);
        }
        attributes_.push_back(a);
    }
    // The element's prefix is resolved after every declaration in its tag, so <p:a xmlns:p="u">
    // finds its own p.
    const qsizetype colon = qname.indexOf(':');
    local_ = colon < 0 ? qname : qname.sliced(colon + 1);
    namespace_ = resolve(colon < 0 ? QByteArrayView() : qname.first(colon));
    // An unprefixed element with no default namespace is allowed (-1); a prefixed one must
    // resolve.
    if (colon >= 0 && namespace_ < 0) {
        fail(QStringLiteral("is not well-formed XML: the prefix %1 is not declared")
                 .arg(QString::fromUtf8(qname.first(std::min<qsizetype>(colon, 40)))));
    }
    for (int i = 0; i < attributeCount(); ++i) {
        const QByteArrayView prefix = attributes_[std::size_t(i)].prefix;
        // Checked only after the loop, because a declaration may follow its use in the same tag;
        // xml and xmlns need no declaration.
        if (!prefix.isEmpty() && !same(prefix, "xmlns") && !same(prefix, "xml") &&
            resolve(prefix) < 0) {
            fail(QStringLiteral("is not well-formed XML: the prefix %1 is not declared")
                     .arg(QString::fromUtf8(leftOf(prefix, 40))));
        }
    }
    // A hash is kept because the name's bytes are gone after the next refill.
    openNames_.push_back(nameHash(qname));
    rootSeen_ = true;
    pendingEnd_ = empty;
    return token_ = Token::StartElement;
}

XmlPart::Token XmlPart::endTag(qsizetype at, qsizetype end) {
    const char* b = buffer_.data();
    // Blanks before '>' are allowed, as in "</a >", and trimmed before the match.
    while (end > at && isSpace(b[end - 1])) {
        --end;
    }
    const QByteArrayView qname(b + at, end - at);
    if (openNames_.empty() || openNames_.back() != nameHash(qname)) {
        fail(QStringLiteral("is not well-formed XML: an end tag that does not match its start"));
    }
    const qsizetype colon = qname.indexOf(':');
    local_ = colon < 0 ? qname : qname.sliced(colon + 1);
    // The element's own bindings are still in place here; they are popped on the next call.
    namespace_ = resolve(colon < 0 ? QByteArrayView() : qname.first(colon));
    return token_ = Token::EndElement;
}

void XmlPart::readText(std::string& out) {
    // Starts at depth 1 for the current start element and returns once its matching EndElement is
    // consumed. Nested texts are joined without separators: "<p>a<b>b</b>c</p>" gives "abc".
    for (int depth = 1; depth > 0;) {
        switch (next()) {
        case Token::Characters:
            // The text is copied because text_ does not outlive the next call.
            out.append(text_.data(), std::size_t(text_.size()));
            break;
        case Token::StartElement:
            ++depth;
            break;
        case Token::EndElement:
            --depth;
            break;
        case Token::EndDocument:
            return;
        }
    }
}

void XmlPart::skipElement() {
    // The same walk without keeping text; afterwards the element's EndElement is the current
    // token, and for "<a/>" a single call gives its pending EndElement.
    for (int depth = 1; depth > 0;) {
        switch (next()) {
        case Token::StartElement:
            ++depth;
            break;
        case Token::EndElement:
            --depth;
            break;
        case Token::Characters:
            break;
        case Token::EndDocument:
            return;
        }
    }
}

} // namespace sheet::detail
