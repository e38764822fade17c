/*
 * Copies named fields between two datasets' current rows, reading each source value in the way
 * CopyAs selects.
 */
#include "orders/DocumentFields.h"

#include "platform/db/Dataset.h"

namespace orders {

namespace {

QVariant read(const db::Field& field, CopyAs as) {
    switch (as) {
    case CopyAs::Text:
        return field.asString();
    case CopyAs::Float:
        return field.asFloat();
    case CopyAs::Integer:
        return field.asInteger();
    // Value falls through to the field's raw value, and so does any value outside the four named
    // ones.
    case CopyAs::Value:
        break;
    }
    return field.value();
}

} // namespace

void copyFields(db::Dataset& to, const db::Dataset& from, const QList<QLatin1String>& names,
                CopyAs as) {
    for (const QLatin1String name : names) {
        to[name].setValue(read(from[name], as));
    }
}

} // namespace orders
