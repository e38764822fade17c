#pragma once

// Reads an xlsx file back with openpyxl (python3-openpyxl), a reader other than ours, when
// it is installed: each worksheet's name and cells with their types and number formats.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <optional>
#include <vector>

namespace support {

struct OpenpyxlCell {
    QString type;  // openpyxl's data_type: "s" text, "n" number, "d" date
    QString value; // a date as DD/MM/YYYY, a number as Python prints it
    QString format;
};

struct OpenpyxlSheet {
    QString name;
    QString columnAFormat; // the number format of column A as a whole
    std::vector<std::vector<OpenpyxlCell>> rows;
};

// A python3 with openpyxl: the one on the path, else the system's (Debian's package installs
// the module for /usr/bin/python3, which another python3 on the path does not see). Empty
// when there is none.
inline QString openpyxlPython() {
#ifdef _WIN32
    return QString(); // the Windows tests run under wine, beside no python
#else
    static const QString found = [] {
        for (const QString& python : {QStandardPaths::findExecutable(QStringLiteral("python3")),
                                      QStringLiteral("/usr/bin/python3")}) {
            if (python.isEmpty() || !QFileInfo::exists(python)) {
                continue;
            }
            QProcess p;
            p.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
                p.exitCode() == 0) {
                return python;
            }
        }
        return QString();
    }();
    return found;
#endif
}

inline bool haveOpenpyxl() {
    return !openpyxlPython().isEmpty();
}

// The workbook's sheets as openpyxl reads them; nullopt when it failed (the error in error).
inline std::optional<std::vector<OpenpyxlSheet>> readWithOpenpyxl(const QString& path,
                                                                  QString* error = nullptr) {
    static const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if v is None:
                v = ''
            elif hasattr(v, 'strftime'):
                v = v.strftime('%d/%m/%Y')
            elif isinstance(v, float) and v.is_integer():
                v = str(int(v))
            else:
                v = str(v)
            cells.append([c.data_type, v, c.number_format])
        rows.append(cells)
    out.append({'name': ws.title, 'colA': ws.column_dimensions['A'].number_format, 'rows': rows})
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode('utf-8'))
)";
    QProcess p;
    p.start(openpyxlPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error != nullptr) {
            *error = QString::fromUtf8(p.readAllStandardError());
        }
        return std::nullopt;
    }
    std::vector<OpenpyxlSheet> sheets;
    for (const QJsonValue& s : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        OpenpyxlSheet sheet;
        sheet.name = s[QStringLiteral("name")].toString();
        sheet.columnAFormat = s[QStringLiteral("colA")].toString();
        for (const QJsonValue& r : s[QStringLiteral("rows")].toArray()) {
            std::vector<OpenpyxlCell> row;
            for (const QJsonValue& c : r.toArray()) {
                const QJsonArray a = c.toArray();
                row.push_back({a[0].toString(), a[1].toString(), a[2].toString()});
            }
            sheet.rows.push_back(std::move(row));
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

} // namespace support
