#include "platform/sheet/XmlPart.h"

#include "platform/sheet/Messages.h"

#include <cstring>

namespace sheet::detail {

XmlPart::XmlPart(ZipArchive& zip, const QString& name, bool optional)
    : name_(name), device_(zip.open(name)) {
    if (!device_ && !optional) {
        throwDamaged(QStringLiteral("the part %1 is missing").arg(name));
    }
    if (device_) {
        QByteArray all;
        char chunk[65536];
        for (qint64 n; (n = device_->read(chunk, sizeof chunk)) > 0;) {
            all.append(chunk, n);
        }
        throwIfFailed(*device_);
        checkAttributeCounts(all);
        xml_.addData(all);
    }
}

bool XmlPart::readNext() {
    if (!device_) {
        return false;
    }
    const auto token = xml_.readNext();
    if (token == QXmlStreamReader::DTD) {
        throwDamaged(QStringLiteral("the part %1 declares a document type, which no "
                                    "spreadsheet does")
                         .arg(name_));
    }
    if (xml_.hasError()) {
        fail();
    }
    if (token == QXmlStreamReader::StartElement && ++depth_ > kMaxDepth) {
        throwDamaged(QStringLiteral("the part %1 nests elements deeper than %2 levels")
                         .arg(name_)
                         .arg(kMaxDepth));
    }
    if (token == QXmlStreamReader::EndElement) {
        --depth_;
    }
    return token != QXmlStreamReader::EndDocument;
}

QString XmlPart::readText() {
    // A loop, not the reader's own readElementText, which recurses once per nested element.
    QString text;
    for (int depth = 1; depth > 0 && readNext();) {
        if (xml_.isCharacters()) {
            text += xml_.text();
        } else if (xml_.isStartElement()) {
            ++depth;
        } else if (xml_.isEndElement()) {
            --depth;
        }
    }
    return text;
}

void XmlPart::skipElement() {
    for (int depth = 1; depth > 0 && readNext();) {
        depth += xml_.isStartElement() ? 1 : xml_.isEndElement() ? -1 : 0;
    }
}

// Counts the attributes of each tag before the parser sees it: its duplicate check costs
// the square of their number. Quoted values, comments, CDATA and processing instructions
// are stepped over so that no '=' inside them counts.
void XmlPart::checkAttributeCounts(const QByteArray& xml) const {
    const char* p = xml.constData();
    const char* const end = p + xml.size();
    const auto skipPast = [&](const char* from, const char* what) {
        const qsizetype at = xml.indexOf(what, from - xml.constData());
        return at < 0 ? end : xml.constData() + at + qstrlen(what);
    };
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
        if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (end - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (end - p >= 2 && p[1] == '?') {
            p = skipPast(p + 2, "?>");
        } else {
            int attributes = 0;
            char quote = 0;
            for (++p; p < end && (quote || *p != '>'); ++p) {
                if (quote) {
                    quote = *p == quote ? 0 : quote;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '=' && ++attributes > kMaxAttributes) {
                    throwDamaged(QStringLiteral("the part %1 gives an element more than %2 "
                                                "attributes")
                                     .arg(name_)
                                     .arg(kMaxAttributes));
                }
            }
        }
        if (p >= end) {
            break;
        }
    }
}

void XmlPart::fail() {
    throwIfFailed(*device_);
    throwDamaged(QStringLiteral("the part %1 is not well-formed XML: %2 at line %3")
                     .arg(name_, xml_.errorString())
                     .arg(xml_.lineNumber()));
}

} // namespace sheet::detail
