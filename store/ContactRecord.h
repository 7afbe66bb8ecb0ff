#pragma once

#include <QString>
#include <array>

#include "ContactColumns.h"

namespace corvilo::data {

// One row of `data`: nine texts in column order. A null QString is a value never stored
// (SQL NULL); it shows as an empty text.
struct ContactRecord {
    std::array<QString, kColumnCount> values;

    const QString& operator[](int column) const { return values[static_cast<size_t>(column)]; }
    QString& operator[](int column) { return values[static_cast<size_t>(column)]; }
    bool operator==(const ContactRecord&) const = default;
};

}  // namespace corvilo::data
