// The XML scanner under the xlsx and ods readers: what it reads as a general XML parser
// would, and the malformed or unwanted XML it refuses.
#include "platform/sheet/Sheet.h"
#include "platform/sheet/XmlPart.h"

#include <gtest/gtest.h>

namespace {

using sheet::detail::XmlPart;

// The document as a trace: "<ns|name a=v>", "text", "</name>", one after another.
std::string trace(const QByteArray& xml) {
    // Tokens are pulled until EndDocument. A SheetError thrown by next() leaves trace, and the
    // tests catch it.
    XmlPart part(xml, QStringLiteral("test.xml"));
    std::string out;
    // The token is assigned in the loop condition, so each pass handles the token just read.
    for (XmlPart::Token t; (t = part.next()) != XmlPart::Token::EndDocument;) {
        if (t == XmlPart::Token::StartElement) {
            // Start tags print as "<uri|local"; an element in no namespace gives "<|r".
            out += "<" + part.namespaceUri().toByteArray().toStdString() + "|" +
                   part.localName().toByteArray().toStdString();
            for (int i = 0; i < part.attributeCount(); ++i) {
                // Namespace declarations are left out; the tests' own attributes are "a".
                const bool declaration =
                    part.attributeLocal(i) == "xmlns" ||
                    (part.attributeNamespace(i).isEmpty() && part.attributeLocal(i) != "a");
                if (declaration) {
                    continue;
                }
                // Kept attributes print as " uri|local=value", with the value after references and
                // normalisation.
                out += " " + part.attributeNamespace(i).toByteArray().toStdString() + "|" +
                       part.attributeLocal(i).toByteArray().toStdString() + "=" +
                       part.attributeValue(i).toByteArray().toStdString();
            }
            out += ">";
        } else if (t == XmlPart::Token::EndElement) {
            // End tags print the local name only, so the trace does not show an end tag's
            // namespace.
            out += "</" + part.localName().toByteArray().toStdString() + ">";
        } else {
            // Every other token is text. Neighbouring text tokens run together, so the trace does
            // not show how text is split.
            out += part.text().toByteArray().toStdString();
        }
    }
    return out;
}

TEST(SheetXml, ReadsWhatSpreadsheetPartsHold) {
    // The byte order mark, XML declaration, comment and processing instruction leave nothing in
    // the trace. An inner xmlns="o" holds only inside its element, xmlns="" removes the default,
    // and a prefix declared again inside has its outer value back afterwards. &#x0E01; and &#xE01;
    // both come out as the same three UTF-8 bytes. In an attribute, CR LF becomes one space and a
    // tab becomes a space; in text, CR LF and a lone CR each become a line feed.
    const struct {
        const char* name;
        QByteArray xml;
        std::string trace;
    } cases[] = {
        {"declaration, mark, comment, instruction",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<!-- c --><r><?pi x?><e/></r>",
         "<|r><|e></e></r>"},
        {"default and prefixed namespaces, scoped",
         "<r xmlns=\"m\" xmlns:x=\"n\"><x:e x:a=\"1\"><e xmlns=\"o\"/></x:e><e/></r>",
         "<m|r><n|e n|a=1><o|e></e></e><m|e></e></r>"},
        {"a prefix declared again inside, and the default undeclared",
         "<r xmlns:x=\"a\" xmlns=\"m\"><x:e xmlns:x=\"b\"><x:f/><g xmlns=\"\"/></x:e>"
         "<x:h/></r>",
         "<m|r><b|e><b|f></f><|g></g></e><a|h></h></r>"},
        {"the xml prefix needs no declaration", "<r xml:space=\"preserve\"/>",
         "<|r http://www.w3.org/XML/1998/namespace|space=preserve></r>"},
        {"references in text and attributes",
         "<r a=\"&lt;&amp;&#65;&#x0E01;&quot;'\">&gt;&apos;&#xE01;</r>",
         "<|r |a=<&A\xE0\xB8\x81\"'>>'\xE0\xB8\x81</r>"},
        {"CDATA is text as it stands", "<r><![CDATA[<c>&amp;]]></r>", "<|r><c>&amp;</r>"},
        {"line ends read as line feeds; blanks in attributes as spaces",
         "<r a=\"1\r\n2\t3\">x\r\ny\rz</r>", "<|r |a=1 2 3>x\ny\nz</r>"},
        {"single quotes and a '>' inside a value", "<r a='x>y'/>", "<|r |a=x>y></r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A SheetError becomes a failure carrying its text, and the loop goes on to the next
            // case.
            EXPECT_EQ(trace(c.xml), c.trace);
        } catch (const sheet::SheetError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(SheetXml, RefusesWhatIsNotWellFormedOrNotWanted) {
    // Each case is expected to throw, with words found in the message. The nesting case uses
    // kMaxDepth + 1 levels, one past the limit, all closed correctly, so depth alone is what gets
    // refused.
    const struct {
        const char* name;
        QByteArray xml;
        const char* words;
    } cases[] = {
        {"an end tag of another element", "<r><a></b></r>", "does not match"},
        {"an element left open", "<r><a></a>", "ends before"},
        {"no element at all", "  ", "ends before"},
        {"an undefined entity", "<r>&nbsp;</r>", "not defined"},
        {"a reference to no character", "<r>&#0;</r>", "not defined"},
        {"an undeclared prefix", "<x:r/>", "not declared"},
        {"an undeclared attribute prefix", "<r x:a=\"1\"/>", "not declared"},
        {"an attribute given twice", "<r a=\"1\" a=\"2\"/>", "twice"},
        {"an attribute without quotes", "<r a=1/>", "without quotes"},
        {"'<' in an attribute", "<r a=\"<\"/>", "'<'"},
        {"text outside the root", "<r/>x", "outside"},
        {"a second root", "<r/><r/>", "second root"},
        {"a document type", "<!DOCTYPE r><r/>", "document type"},
        {"UTF-16", "\xFF\xFE<\0r\0/\0>\0", "UTF-16"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"windows-874\"?><r/>", "UTF-8"},
        {"a tag never closed", "<r><a b=\"1\"", "tag without its end"},
        {"a comment never closed", "<r><!-- x", "comment"},
        {"nesting past the limit",
         QByteArray("<a>").repeated(XmlPart::kMaxDepth + 1) +
             QByteArray("</a>").repeated(XmlPart::kMaxDepth + 1),
         "deeper than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            trace(c.xml);
            // Reaching this line means the whole document was read without a refusal.
            ADD_FAILURE() << "read";
        } catch (const sheet::SheetError& e) {
            // An exception of another type escapes the loop and fails the test.
            EXPECT_TRUE(e.message().contains(QLatin1String(c.words))) << e.what();
        }
    }
}

} // namespace
