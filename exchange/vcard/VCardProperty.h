#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace corvilo::exchange {

// One content line of a vCard, split but not decoded: "item1.TEL;TYPE=CELL:0912".
// Names are upper case; parameter values and the value are the bytes as written.
struct VCardProperty {
    struct Parameter {
        QByteArray name;  // upper case; a vCard 2.1 bare value ("CELL") has its implied name
        QByteArray value;
    };

    QByteArray group;  // upper case, empty when none
    QByteArray name;
    QList<Parameter> parameters;
    QByteArray value;
    qint64 line = 0;

    // Splits one unfolded content line; nothing when it has no name or no colon.
    static std::optional<VCardProperty> parse(QByteArrayView line);

    // Every value of the parameter `name` (TYPE=WORK,VOICE gives both), upper-cased when
    // `upper`.
    QByteArrayList parameterValues(QByteArrayView name, bool upper = true) const;
    bool hasParameterValue(QByteArrayView name, QByteArrayView value) const;
};

}  // namespace corvilo::exchange
