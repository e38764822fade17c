// Compound files: xls workbooks through FreeXL, and the encrypted package an office program
// writes for a password-protected xlsx or xlsm.
#include "platform/sheet/Messages.h"
#include "platform/sheet/Readers.h"

#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <freexl.h>

namespace sheet::detail {

namespace {

quint32 u32(const QByteArray& b, qint64 at) {
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 |
           quint32(uchar(b[at + 2])) << 16 | quint32(uchar(b[at + 3])) << 24;
}

quint16 u16(const QByteArray& b, qint64 at) {
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

[[noreturn]] void throwBroken(const char* what) {
    throwDamaged(
        QStringLiteral("its compound file structure is broken: %1").arg(QLatin1String(what)));
}

// The structure of a compound file, checked before FreeXL sees it: FreeXL reads outside its
// buffers on some broken headers and directories, so only a file whose header, allocation
// table, directory and workbook stream all hold together reaches it.
class CompoundFile {
public:
    struct Stream {
        QString name;
        quint32 start = 0;
        quint64 size = 0;
    };

    explicit CompoundFile(const QByteArray& bytes) : bytes_(bytes) {
        if (bytes.size() < 512 || u16(bytes, 0x1C) != 0xFFFE) {
            throwBroken("the header");
        }
        const int shift = u16(bytes, 0x1E);
        if ((shift != 9 && shift != 12) || u16(bytes, 0x20) != 6) {
            throwBroken("the sector sizes");
        }
        sectorSize_ = qint64(1) << shift;
        sectorCount_ = bytes.size() / sectorSize_ - 1; // the header fills sector -1
        if (sectorCount_ <= 0) {
            throwBroken("no sectors");
        }
        readAllocationTable();
        readDirectory();
    }

    const std::vector<Stream>& streams() const { return streams_; }
    const Stream* find(const QString& name) const {
        for (const Stream& s : streams_) {
            if (s.name.compare(name, Qt::CaseInsensitive) == 0) {
                return &s;
            }
        }
        return nullptr;
    }

    // The stream's bytes: its sectors lie in the file, form no loop and hold its size.
    QByteArray streamBytes(const Stream& stream) const {
        if (stream.size == 0) {
            throwBroken("the workbook stream is empty");
        }
        if (stream.size > quint64(bytes_.size())) {
            throwBroken("the workbook stream is longer than the file");
        }
        QByteArray data;
        data.reserve(qsizetype(stream.size) + sectorSize_);
        if (stream.size < miniCutoff_) {
            // Small streams live in the root entry's mini stream, in 64-byte sectors chained
            // through the mini allocation table.
            if (rootStart_ == kEnd || rootStart_ == kFree) {
                throwBroken("a small workbook stream without a mini stream");
            }
            const std::vector<quint32> root = chain(rootStart_);
            const quint64 miniSectors =
                std::min<quint64>(rootSize_, quint64(root.size()) * quint64(sectorSize_)) / 64;
            std::vector<bool> seen(std::size_t(std::min<quint64>(miniSectors, 1u << 20)), false);
            for (quint32 s = stream.start; s != kEnd && quint64(data.size()) < stream.size;
                 s = miniNext(s)) {
                if (s >= seen.size() || seen[s]) {
                    throwBroken("a mini stream chain");
                }
                seen[s] = true;
                const qint64 offset = qint64(s) * 64;
                data.append(bytes_.constData() + sectorAt(root[std::size_t(offset / sectorSize_)]) +
                                offset % sectorSize_,
                            64);
            }
        } else {
            for (const quint32 s : chain(stream.start)) {
                data.append(bytes_.constData() + sectorAt(s), sectorSize_);
            }
        }
        if (quint64(data.size()) < stream.size) {
            throwBroken("the workbook stream is shorter than it says");
        }
        data.truncate(qsizetype(stream.size));
        return data;
    }

private:
    static constexpr quint32 kEnd = 0xFFFFFFFE;
    static constexpr quint32 kFree = 0xFFFFFFFF;

    qint64 sectorAt(quint32 n) const { return (qint64(n) + 1) * sectorSize_; }

    void readAllocationTable() {
        // 109 table sectors listed in the header, the rest in a chain of list sectors.
        std::vector<quint32> listed;
        for (int i = 0; i < 109; ++i) {
            listed.push_back(u32(bytes_, 0x4C + 4 * i));
        }
        quint32 more = u32(bytes_, 0x44);
        for (qint64 guard = 0; more != kEnd && more != kFree; ++guard) {
            if (more >= sectorCount_ || guard >= sectorCount_) {
                throwBroken("the allocation table's list");
            }
            const qint64 at = sectorAt(more);
            for (qint64 i = 0; i + 1 < sectorSize_ / 4; ++i) {
                listed.push_back(u32(bytes_, at + 4 * i));
            }
            more = u32(bytes_, at + sectorSize_ - 4);
        }
        for (const quint32 s : listed) {
            if (s == kFree) {
                continue;
            }
            if (s >= sectorCount_) {
                throwBroken("an allocation table sector lies outside the file");
            }
            fat_.push_back(s);
        }
        if (fat_.empty()) {
            throwBroken("no allocation table");
        }
    }

    quint32 next(quint32 n) const {
        const qint64 perSector = sectorSize_ / 4;
        const qint64 index = n / perSector;
        if (index >= qint64(fat_.size())) {
            throwBroken("a chain leaves the allocation table");
        }
        return u32(bytes_, sectorAt(fat_[std::size_t(index)]) + 4 * (n % perSector));
    }

    // The number of sectors of a chain that stays in the file and ends without a loop.
    qint64 chainLength(quint32 start) const {
        std::vector<bool> seen(std::size_t(sectorCount_), false);
        qint64 length = 0;
        for (quint32 s = start; s != kEnd; s = next(s)) {
            if (s >= sectorCount_ || seen[s]) {
                throwBroken("a sector chain");
            }
            seen[s] = true;
            ++length;
        }
        return length;
    }

    std::vector<quint32> chain(quint32 start) const {
        chainLength(start);
        std::vector<quint32> sectors;
        for (quint32 s = start; s != kEnd; s = next(s)) {
            sectors.push_back(s);
        }
        return sectors;
    }

    quint32 miniNext(quint32 n) const {
        const qint64 perSector = sectorSize_ / 4;
        const qint64 index = n / perSector;
        if (index >= qint64(miniFat_.size())) {
            throwBroken("a chain leaves the mini allocation table");
        }
        return u32(bytes_, sectorAt(miniFat_[std::size_t(index)]) + 4 * (n % perSector));
    }

    void readDirectory() {
        const quint32 first = u32(bytes_, 0x30);
        if (first >= sectorCount_) {
            throwBroken("the directory lies outside the file");
        }
        for (const quint32 sector : chain(first)) {
            const qint64 at = sectorAt(sector);
            for (qint64 e = at; e + 128 <= at + sectorSize_; e += 128) {
                const int type = uchar(bytes_[e + 66]);
                const int length = u16(bytes_, e + 64);
                const bool firstEntry = e == sectorAt(first);
                if (firstEntry && type != 5) {
                    throwBroken("the directory has no root entry");
                }
                // FreeXL converts every entry's name at the length the entry gives, from a
                // 64-byte buffer: an entry of another kind or a longer name is refused here.
                if ((type != 0 && type != 1 && type != 2 && type != 5) || length > 64 ||
                    length % 2) {
                    throwBroken("a directory entry");
                }
                if ((type != 2 && type != 5) || length < 2) {
                    continue;
                }
                Stream s;
                s.name = QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(bytes_.constData() + e), length / 2 - 1);
                s.start = u32(bytes_, e + 116);
                s.size = quint64(u32(bytes_, e + 120));
                if (sectorSize_ == 4096) {
                    s.size |= quint64(u32(bytes_, e + 124)) << 32;
                }
                if (firstEntry) {
                    rootStart_ = s.start;
                    rootSize_ = s.size;
                } else {
                    streams_.push_back(std::move(s));
                }
            }
        }
        miniCutoff_ = u32(bytes_, 0x38);
        const quint32 miniFatStart = u32(bytes_, 0x3C);
        if (miniFatStart != kEnd && miniFatStart != kFree) {
            miniFat_ = chain(miniFatStart);
        }
        if (rootStart_ != kEnd && rootStart_ != kFree && rootSize_ > 0) {
            chainLength(rootStart_);
        }
    }

    const QByteArray& bytes_;
    qint64 sectorSize_ = 512;
    qint64 sectorCount_ = 0;
    std::vector<quint32> fat_;
    std::vector<quint32> miniFat_;
    std::vector<Stream> streams_;
    quint32 rootStart_ = kEnd;
    quint64 rootSize_ = 0;
    quint64 miniCutoff_ = 4096;
};

// The workbook stream is a chain of records (type, length, data) in sections, each opened by
// a BOF record and closed by an EOF record: the workbook's own, then one per sheet. FreeXL
// trusts it: it copies each record at the length it gives, past the end of its buffer when
// the record is longer than any record may be or runs past the stream; it loses memory on a
// section left open, on a worksheet without its DIMENSIONS record, with cells before it or
// with two of them, on a sheet its BOUNDSHEET record places where no section begins and on a
// cell whose style (XF) index is past the workbook's styles; it allocates the declared size
// at once. Such a stream is refused here.
void checkRecords(const QByteArray& stream, const Limits& limits) {
    constexpr int kMaxRecord = 8224;
    constexpr int kBof = 0x0809;
    constexpr int kEof = 0x000A;
    constexpr int kDimensions = 0x0200;
    constexpr int kBoundSheet = 0x0085;
    constexpr int kXf = 0x00E0;
    constexpr int kMaxNesting = 8; // a chart inside a sheet is one section inside another
    const auto isCell = [](int type) {
        switch (type) {
        case 0x0006: // FORMULA
        case 0x00BD: // MULRK
        case 0x00BE: // MULBLANK
        case 0x00D6: // RSTRING
        case 0x00FD: // LABELSST
        case 0x0201: // BLANK
        case 0x0203: // NUMBER
        case 0x0204: // LABEL
        case 0x0205: // BOOLERR
        case 0x027E: // RK
            return true;
        default:
            return false;
        }
    };
    struct Section {
        qint64 start;
        bool sized = false;
    };
    std::vector<Section> sections;  // in the order they begin
    std::vector<std::size_t> open;  // the sections open now, innermost last
    std::vector<qint64> worksheets; // where the BOUNDSHEET records place the worksheets
    std::vector<qint64> sheets;     // and every sheet
    int styles = 0;                 // XF records of the workbook
    // The style indexes a cell record gives: one after row and column, or a list of them in
    // the records of several cells (MULRK: index and a 4-byte number each; MULBLANK: index).
    const auto stylesFit = [&](int type, qint64 data, int length) {
        if (type == 0x00BD || type == 0x00BE) {
            const int step = type == 0x00BD ? 6 : 2;
            for (qint64 i = data + 4; i + 2 <= data + length - 2; i += step) {
                if (u16(stream, i) >= styles) {
                    return false;
                }
            }
            return true;
        }
        return length < 6 || u16(stream, data + 4) < styles;
    };
    qint64 at = 0;
    while (at + 4 <= stream.size()) {
        const int type = u16(stream, at);
        const int length = u16(stream, at + 2);
        const qint64 data = at + 4;
        if (length > kMaxRecord || data + length > stream.size()) {
            throwDamaged(QStringLiteral("a record of its workbook stream is cut off or too long"));
        }
        if ((sections.empty() && type != kBof) || (type == kEof && open.empty())) {
            throwDamaged(QStringLiteral("the sections of its workbook stream do not open and "
                                        "close in pairs"));
        }
        // Every section after the workbook's own is a sheet to FreeXL, whatever kind its BOF
        // record gives.
        const bool inSheet = !open.empty() && open.front() > 0;
        if (type == kBof) {
            if (open.size() >= kMaxNesting) {
                throwDamaged(QStringLiteral("the sections of its workbook stream nest too deep"));
            }
            open.push_back(sections.size());
            sections.push_back({at});
        } else if (type == kEof) {
            open.pop_back();
        } else if (type == kBoundSheet && length >= 6) {
            sheets.push_back(u32(stream, data));
            if (uchar(stream[data + 5]) == 0) { // a worksheet, not a chart or a macro sheet
                worksheets.push_back(u32(stream, data));
            }
        } else if (type == kXf && !inSheet) {
            ++styles;
        } else if (type == kDimensions && inSheet) {
            // BIFF8: first and last-plus-one row (32 bits), then columns (16 bits); BIFF5:
            // all 16 bits.
            Section& section = sections[open.back()];
            const bool wide = length == 14;
            if (section.sized || (length != 14 && length != 10)) {
                throwDamaged(QStringLiteral("a worksheet of its workbook stream gives its size "
                                            "twice or in a broken record"));
            }
            const qint64 rows = wide ? u32(stream, data + 4) : u16(stream, data + 2);
            const qint64 columns = u16(stream, data + (wide ? 10 : 6));
            if (rows > 65536 || columns > 256 || rows * columns > limits.maxRangeCells) {
                throwTooLarge(QStringLiteral("a worksheet declares %1 rows by %2 columns")
                                  .arg(rows)
                                  .arg(columns));
            }
            section.sized = true;
        } else if (inSheet && isCell(type)) {
            if (!sections[open.back()].sized) {
                throwDamaged(QStringLiteral("a sheet of its workbook stream has cells before its "
                                            "size"));
            }
            if (!stylesFit(type, data, length)) {
                throwDamaged(QStringLiteral("a cell of its workbook stream has a style the "
                                            "workbook does not define"));
            }
        }
        at = data + length;
    }
    if (!open.empty()) {
        throwDamaged(QStringLiteral("a section of its workbook stream has no end"));
    }
    const auto sectionAt = [&](qint64 start) -> const Section* {
        const auto found =
            std::lower_bound(sections.begin(), sections.end(), start,
                             [](const Section& section, qint64 s) { return section.start < s; });
        return found != sections.end() && found->start == start ? &*found : nullptr;
    };
    for (const qint64 start : sheets) {
        if (!sectionAt(start)) {
            throwDamaged(QStringLiteral("a sheet of its workbook stream is not where it is "
                                        "said to be"));
        }
    }
    for (const qint64 start : worksheets) {
        if (!sectionAt(start)->sized) {
            throwDamaged(QStringLiteral("a worksheet of its workbook stream does not give its "
                                        "size"));
        }
    }
}

class FreeXlFile {
public:
    ~FreeXlFile() {
        if (handle_) {
            freexl_close(handle_);
        }
    }
    const void* handle_ = nullptr;
};

[[noreturn]] void throwFreeXlError(int code) {
    switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY:
        throwTooLarge(QStringLiteral("there is not enough memory for it"));
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        throwNotSpreadsheet();
    default:
        throwDamaged(QStringLiteral("the xls reader stopped with code %1").arg(code));
    }
}

QString cellText(const FreeXL_CellValue& value) {
    switch (value.type) {
    case FREEXL_CELL_INT:
        return numberText(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return numberText(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
        return QString::fromUtf8(value.value.text_value);
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        const QString text = QString::fromUtf8(value.value.text_value);
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        return date.isValid() ? dateText(date) : text;
    }
    default:
        return {}; // empty, and formula cells, whose result FreeXL does not give
    }
}

} // namespace

UsedRange readCompoundFile(const QString& path, const QByteArray& bytes, const Limits& limits) {
    const CompoundFile compound(bytes);
    if (compound.find(QStringLiteral("EncryptedPackage"))) {
        throwPasswordProtected();
    }
    const CompoundFile::Stream* workbook = compound.find(QStringLiteral("Workbook"));
    if (!workbook) {
        workbook = compound.find(QStringLiteral("Book"));
    }
    if (!workbook) {
        throwNotSpreadsheet(); // a text document or another compound file
    }
    checkRecords(compound.streamBytes(*workbook), limits);
    // FreeXL reads files only: bytes held in memory go to a temporary one.
    QTemporaryFile copy;
    QString filePath = path;
    if (filePath.isEmpty()) {
        if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
            throw SheetError(QStringLiteral("The workbook cannot be copied to a temporary file."));
        }
        filePath = copy.fileName();
    }
    // FreeXL opens the name as UTF-8 (its Windows build through the wide-character call).
    const QByteArray nativePath = filePath.toUtf8();
    {
        FreeXlFile info;
        const int rc = freexl_open_info(nativePath.constData(), &info.handle_);
        if (rc != FREEXL_OK) {
            throwFreeXlError(rc);
        }
        unsigned int password = 0;
        if (freexl_get_info(info.handle_, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
            password == FREEXL_BIFF_OBFUSCATED) {
            throwPasswordProtected();
        }
    }
    FreeXlFile file;
    if (const int rc = freexl_open(nativePath.constData(), &file.handle_); rc != FREEXL_OK) {
        throwFreeXlError(rc);
    }
    unsigned int sheets = 0;
    if (freexl_get_info(file.handle_, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK ||
        sheets == 0 || freexl_select_active_worksheet(file.handle_, 0) != FREEXL_OK) {
        throw SheetError(QStringLiteral("The workbook has no worksheet."));
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (const int rc = freexl_worksheet_dimensions(file.handle_, &rows, &columns);
        rc != FREEXL_OK) {
        throwFreeXlError(rc);
    }
    // The declared size is walked, not stored; only cells with a value reach the builder.
    if (rows > unsigned(limits.maxRows) || columns > limits.maxColumns ||
        qint64(rows) * columns > limits.maxCells) {
        throwTooLarge(QStringLiteral("its first sheet declares %1 rows by %2 columns")
                          .arg(rows)
                          .arg(columns));
    }
    RangeBuilder cells(limits);
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(file.handle_, r, c, &value) == FREEXL_OK) {
                cells.set(int(r), c, cellText(value));
            }
        }
    }
    return cells.take();
}

} // namespace sheet::detail
