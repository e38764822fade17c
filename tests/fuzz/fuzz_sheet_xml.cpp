// libFuzzer target: the input is one XML part, packed into a valid package so that mutated
// XML gets past the zip's check sums. The first byte chooses the part: the first sheet, the
// shared strings or the styles of an xlsx, or the content of an ods.
#include "FuzzLimits.h"
#include "platform/sheet/Sheet.h"
#include "support/ZipWriter.h"

#include <cstddef>
#include <cstdint>

namespace {

// Namespace URIs shared by the fixed parts built below.
const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kPackage = "http://schemas.openxmlformats.org/package/2006/relationships";

// A minimal workbook with one sheet named A. The package relationship points at xl/workbook.xml,
// whose rId1 names the sheet. The workbook's own relationships map rId1 to the worksheet, and rId2
// and rId3 to the shared strings and styles given.
QByteArray xlsx(const QByteArray& sheet, const QByteArray& sharedStrings,
                const QByteArray& styles) {
    support::ZipWriter zip;
    zip.add("_rels/.rels", "<Relationships xmlns=\"" + kPackage +
                               "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                               "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.add("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                   "\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>"
                                   "</sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"" + kPackage + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"" +
                kRel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
                "Type=\"" +
                kRel + "/styles\" Target=\"styles.xml\"/></Relationships>");
    zip.add("xl/worksheets/sheet1.xml", sheet);
    zip.add("xl/sharedStrings.xml", sharedStrings);
    zip.add("xl/styles.xml", styles);
    return zip.finish();
}

// Only two entries are packed, and the mimetype entry is added before content.xml.
QByteArray ods(const QByteArray& content) {
    support::ZipWriter zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add("content.xml", content);
    return zip.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte only selects the slot; the remaining size-1 bytes are the part, so a one-byte
    // input gives an empty part.
    const QByteArray part(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    // The fixed parts fill the slots the input does not. Their first cell is shared string 0 with
    // style 1, and their second is 45366 with style 0. The styles give xf 0 numFmtId 14 and xf 1
    // numFmtId 0.
    const QByteArray sheet = "<worksheet xmlns=\"" + kMain +
                             "\"><sheetData><row><c t=\"s\" s=\"1\"><v>0</v></c><c s=\"0\">"
                             "<v>45366</v></c></row></sheetData></worksheet>";
    const QByteArray strings = "<sst xmlns=\"" + kMain + "\"><si><t>a</t></si></sst>";
    const QByteArray styles = "<styleSheet xmlns=\"" + kMain +
                              "\"><cellXfs><xf numFmtId=\"14\"/><xf numFmtId=\"0\"/></cellXfs>"
                              "</styleSheet>";
    QByteArray file;
    // Byte values 0, 4, 8… replace the sheet; 1, 5… the shared strings; 2, 6… the styles; 3, 7…
    // the ods content.
    switch (data[0] % 4) {
    case 0:
        file = xlsx(part, strings, styles);
        break;
    case 1:
        file = xlsx(sheet, part, styles);
        break;
    case 2:
        file = xlsx(sheet, strings, part);
        break;
    default:
        file = ods(part);
        break;
    }
    // Only a SheetError is swallowed; anything else escapes to the fuzzer and its sanitizers.
    try {
        sheet::readFirstSheetOf(file, fuzz::limits());
    } catch (const sheet::SheetError&) {
    }
    return 0;
}
