#include "orders/ImportRows.h"

#include "platform/sheet/Sheet.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace orders {

namespace {

QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r')) {
        return text;
    }
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

} // namespace

void writeRejectedRows(const QString& path, const QStringList& columns,
                       const std::vector<RejectedRow>& rows) {
    QByteArray out = "\xEF\xBB\xBF";
    auto line = [&out](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields) {
            quoted << csvField(f);
        }
        out += quoted.join(u',').toUtf8() + "\r\n";
    };
    line(QStringList(columns) << u"Reason"_s);
    for (const RejectedRow& r : rows) {
        line(QStringList(r.cells) << r.reason);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        throw sheet::SheetError(
            u"The file %1 cannot be written: %2"_s.arg(path, file.errorString()));
    }
}

} // namespace orders
