#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace corvilo::exchange {

// A value that other address books spread over several columns: an address in parts
// (Thunderbird's and Outlook's "Home Street", "Home City", "Home State", "Home ZipCode",
// "Home Country"; Google's "Address 2 - Street", "Address 2 - City", ...) or a birthday in
// "Birth Year", "Birth Month", "Birth Day". The first of its columns stands for it where a
// mapping names columns.
class ComposedColumn {
public:
    // Every one that `columns` hold, in the order they are preferred for their field:
    // Google's numbered addresses, then home, business, work and other, then the birthday.
    static QList<ComposedColumn> find(const QStringList& columns);

    int field() const { return field_; }
    int representative() const { return parts_.first().second; }
    // What it is called in the remarks: "Work Address", "Address 2", "Birthday".
    const QString& label() const { return label_; }
    bool contains(int column) const;

    // Its value in a row: an address composed as a vCard ADR's parts are (a formatted
    // address where the row has one), a birthday as yyyy-mm-dd (--mm-dd without a year).
    QString value(const QStringList& row) const;

private:
    enum class Kind { Address, Birthday };
    ComposedColumn(Kind kind, int field, QString label)
        : kind_(kind), field_(field), label_(std::move(label)) {}
    QString address(const QStringList& row) const;
    QString birthday(const QStringList& row) const;

    Kind kind_;
    int field_;
    QString label_;
    QList<std::pair<int, int>> parts_;  // (part, column), in column order
};

}  // namespace corvilo::exchange
