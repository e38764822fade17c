#pragma once

// One XML part of a zip package, inflated as a stream and scanned once, token by token. The
// scanner knows what spreadsheet parts use (elements, attributes, namespaces, character and
// the five predefined entity references, CDATA, comments, processing instructions) and
// refuses the rest: any document type declaration (no spreadsheet needs one, and it is how
// entity bombs arrive), markup that is not well-formed, nesting deeper than any spreadsheet
// goes and elements with more attributes than any spreadsheet writes. Depth and attributes
// cost heap in proportion, never stack; texts are decoded in place in the read buffer.
#include "platform/sheet/ZipArchive.h"

#include <QByteArrayView>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sheet::detail {

// Byte-wise equality without a call for views of different sizes (the scanner's hot path).
inline bool same(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() < 16) { // element and attribute names: a call costs more than the loop
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0;
}

// At most the first n bytes of v.
inline QByteArrayView leftOf(QByteArrayView v, qsizetype n) {
    return v.first(std::min(n, v.size()));
}

class XmlPart {
public:
    enum class Token { StartElement, EndElement, Characters, EndDocument };

    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributes = 256;
    // A tag or a run of text longer than this is no spreadsheet's.
    static constexpr qsizetype kMaxTokenBytes = qsizetype(16) << 20;

    // A missing part reads as an empty document when optional, else the file is damaged.
    XmlPart(ZipArchive& zip, const QString& name, bool optional = false);
    // A document held in memory (tests, small parts).
    XmlPart(const QByteArray& document, const QString& name);

    bool exists() const { return exists_; }
    const QString& name() const { return name_; }

    // The next token; EndDocument at the end. Throws SheetError on any fault. An empty
    // element gives a StartElement and an EndElement.
    Token next();
    Token token() const { return token_; }
    bool isStart() const { return token_ == Token::StartElement; }
    bool isEnd() const { return token_ == Token::EndElement; }

    // The current element (start or end): its local name and namespace.
    QByteArrayView localName() const { return local_; }
    QByteArrayView namespaceUri() const;
    // Whether the current element is in namespace ns. Remembers the declarations found equal
    // to a few namespaces (by the address of ns), so that each is compared once.
    bool inNamespace(QByteArrayView ns) const;
    bool is(QByteArrayView ns, QByteArrayView local) const {
        return same(local_, local) && inNamespace(ns);
    }
    bool startOf(QByteArrayView ns, QByteArrayView local) const {
        return isStart() && is(ns, local);
    }
    bool endOf(QByteArrayView ns, QByteArrayView local) const { return isEnd() && is(ns, local); }

    // The current start element's attributes, values decoded (UTF-8).
    int attributeCount() const { return int(attributes_.size()); }
    QByteArrayView attributeLocal(int i) const { return attributes_[std::size_t(i)].local; }
    QByteArrayView attributeNamespace(int i) const;
    QByteArrayView attributeValue(int i) const { return attributes_[std::size_t(i)].value; }
    // An unprefixed attribute (ns empty) or one in namespace ns; null when absent.
    QByteArrayView attribute(QByteArrayView local, QByteArrayView ns = {}) const;

    // The current run of characters, decoded (UTF-8).
    QByteArrayView text() const { return text_; }

    // The text of the current element and every element inside it, appended to out.
    void readText(std::string& out);
    // Reads past the end of the current element.
    void skipElement();

private:
    struct Attribute {
        QByteArrayView prefix;
        QByteArrayView local;
        QByteArrayView value;
    };
    struct Binding {
        std::string prefix;
        std::string uri;
        int depth;
        quint64 serial; // tells this declaration from a later one in the same place
    };
    quint64 nextSerial_ = 0;
    struct KnownNamespace {
        const char* ns = nullptr;
        quint64 serial = ~quint64(0);
    };
    mutable std::array<KnownNamespace, 4> known_;
    mutable std::size_t nextKnown_ = 0;

    void init();
    bool refill();
    [[noreturn]] void fail(const QString& what) const;
    Token startTag(qsizetype at, qsizetype end);
    Token endTag(qsizetype at, qsizetype end);
    qsizetype find(qsizetype from, QByteArrayView what);
    QByteArrayView decode(char* begin, char* end, bool attribute);
    int resolve(QByteArrayView prefix) const;
    bool bindingIs(int binding, QByteArrayView ns) const;
    void pushBinding(QByteArrayView prefix, QByteArrayView uri, int depth);

    QString name_;
    bool exists_ = false;
    std::unique_ptr<QIODevice> device_;
    bool eof_ = false;
    std::string buffer_;
    qsizetype pos_ = 0;
    qsizetype end_ = 0;

    Token token_ = Token::EndDocument;
    QByteArrayView local_;
    int namespace_ = -1; // index into bindings_, -1 for none
    std::vector<Attribute> attributes_;
    QByteArrayView text_;
    std::vector<Binding> bindings_;
    // For each prefix in scope, its declarations (indexes into bindings_), the innermost last:
    // a prefix is found at once however many are declared.
    struct PrefixHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>()(s);
        }
    };
    std::unordered_map<std::string, std::vector<int>, PrefixHash, std::equal_to<>> byPrefix_;
    // The last few prefixes resolved, while the bindings stay as they were (an OpenDocument
    // cell alone uses three prefixes, and its root declares dozens).
    struct Resolved {
        std::string prefix;
        int binding = -2; // -2: nothing cached
    };
    mutable std::array<Resolved, 4> resolved_;
    mutable std::size_t nextResolved_ = 0;
    void forgetResolved() const {
        for (Resolved& r : resolved_) {
            r.binding = -2;
        }
    }
    // The open elements, each as a hash of its qualified name, which its end tag must match:
    // cheaper than a copy of the name, and a collision could only pass a malformed file.
    std::vector<quint64> openNames_;
    bool pendingEnd_ = false;
    bool rootSeen_ = false;
    bool rootClosed_ = false;
};

} // namespace sheet::detail
