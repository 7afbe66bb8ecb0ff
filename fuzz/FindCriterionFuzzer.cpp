// FindCriterion::parse on any text, and build -> parse giving back the column and value.
#include <cstddef>
#include <cstdint>

#include "ContactColumns.h"
#include "FindCriterion.h"
#include "Require.h"

using corvilo::data::FindCriterion;
using corvilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Any text: nothing, or a criterion on a real column whose rebuilt text parses the same.
    if (const auto parsed = FindCriterion::parse(text)) {
        require(parsed->column >= 0 && parsed->column < corvilo::data::kColumnCount);
        require(!parsed->value.isNull());
        const QString name =
            corvilo::data::kColumnNames[static_cast<size_t>(parsed->column)].toString();
        const auto again = FindCriterion::parse(FindCriterion::build(name, parsed->value));
        require(again && again->column == parsed->column && again->value == parsed->value);
    }

    // The first byte picks a column and a spelling of its name, the rest is the value.
    if (size == 0) return 0;
    const int column = data[0] % corvilo::data::kColumnCount;
    QString name = corvilo::data::kColumnNames[static_cast<size_t>(column)].toString();
    if (data[0] & 0x10) name = name.toLower();
    if (data[0] & 0x20) name = u' ' + name + u' ';
    const QString value = text.mid(1);
    const auto parsed = FindCriterion::parse(FindCriterion::build(name, value));
    require(parsed.has_value());
    require(parsed->column == column);
    require(parsed->value == value);
    return 0;
}
