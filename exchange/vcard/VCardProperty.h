#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace corvilo::exchange {

// Equal bytes, the sizes compared first: every line's name is compared with many others,
// most of another length.
inline bool sameBytes(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() &&
           (a.isEmpty() || std::memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0);
}

// One content line of a vCard, split but not decoded: "item1.TEL;TYPE=CELL:0912".
// Names are upper case; parameter values and the value are the bytes as written.
class VCardProperty {
public:
    struct Parameter {
        QByteArray name;  // upper case; a vCard 2.1 bare value ("CELL") has its implied name
        QByteArray value;
    };

    QByteArray group;  // upper case, empty when none
    QByteArray name;
    QByteArray value;
    qint64 line = 0;

    // Splits one unfolded content line; nothing when it has no name or no colon.
    static std::optional<VCardProperty> parse(QByteArrayView line);
    // The same into `property`, reusing the memory of what it held: a file of cards is
    // read a line at a time. False, and `property` unspecified, where parse() gives nothing.
    static bool parseInto(QByteArrayView line, VCardProperty& property);

    std::span<const Parameter> parameters() const { return {parameters_.data(), parameterCount_}; }
    // Every value of the parameter `name` (TYPE=WORK,VOICE gives both), upper-cased when
    // `upper`.
    QByteArrayList parameterValues(QByteArrayView name, bool upper = true) const;
    bool hasParameterValue(QByteArrayView name, QByteArrayView value) const;
    // The first value of the parameter `name` that is not empty, unquoted, as written;
    // empty when there is none.
    QByteArrayView firstParameterValue(QByteArrayView name) const;

private:
    void appendParameter(QByteArrayView text);
    Parameter& nextParameter();

    // The first parameterCount_ are this line's; the rest keep their memory for the next.
    std::vector<Parameter> parameters_;
    size_t parameterCount_ = 0;
};

}  // namespace corvilo::exchange
