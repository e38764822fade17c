#pragma once

#include <QChar>
#include <QString>

// Texts that a document's database work and its window both show, kept in one place so
// the message a line gets while typing and the one it gets at saving never drift apart.
namespace orders::texts {

// Numbers are typed by hand for this document code and year, and none was typed.
inline QString numberMissing() {
    return QStringLiteral("คุณไม่ได้ป้อนเลขที่เอกสาร !!");
}

// The distribution centre's stock does not cover a line.
inline QString stockShort() {
    return QStringLiteral("มีสินค้าคงเหลือไม่พอจัดให้สาขา");
}

// A line asks for more than may still be ordered.
inline QString overOrderable() {
    return QStringLiteral("ไม่สามารถ สั่งสินค้าเกินจำนวน สั่งจัดได้");
}

// The message naming a line refused for asking more than may still be ordered.
inline QString lineRefused(const QString& barcode) {
    return QStringLiteral("Barcode : ") + barcode + QChar(13) + overOrderable() +
           QStringLiteral(" !!");
}

// A line cut because the stock went, named as the import's status list names it.
inline QString lineStockShort(const QString& barcode) {
    return QStringLiteral("BarCode :") + barcode + QLatin1Char(' ') + stockShort();
}

} // namespace orders::texts
