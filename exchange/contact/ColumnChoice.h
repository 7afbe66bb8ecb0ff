#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace corvilo::exchange {

// The columns a user chose for the fields of an import, in the window's lists or with the
// command line's --map, by the columns' names as they stand: a column named "Phone, mobile"
// or "a=b" is a column like any other.
class ColumnChoice {
public:
    struct Entry {
        int field;
        QString column;
        int occurrence;  // of the columns named so, which one (0 the first)
    };

    // `column` fills `field`; a field given several columns takes the first that is not
    // empty, and keeps the others in the remarks. Where a header names two columns alike,
    // `occurrence` tells them apart.
    void add(int field, QString column, int occurrence = 0) {
        entries_.append({field, std::move(column), occurrence});
    }
    // The name the source's name columns make up ("Name", else given and family names)
    // fills `field` (CNAME or ENAME) for a contact that has neither name otherwise.
    // Chosen for both, it fills the one its script says.
    void addComposedName(int field) { composedNameFields_.append(field); }

    const QList<Entry>& entries() const { return entries_; }
    const QList<int>& composedNameFields() const { return composedNameFields_; }
    bool isEmpty() const { return entries_.isEmpty() && composedNameFields_.isEmpty(); }

    // "FIELD=COLUMN,FIELD=COLUMN" (FIELD one of our nine column names, any case), as the
    // window's lists choose: COLUMN#N is the N-th of the columns named COLUMN (#1 the
    // first), and "@name" for CNAME or ENAME the composed name. In COLUMN, "\," stands for
    // a comma, "\=" for an equals sign, "\\" for a backslash, "\#" for a "#" and "\@" for
    // an "@"; any other backslash is itself, and so is a "#" not followed by digits only.
    // Nothing, and the reason in `*error`, for a pair that is not FIELD=COLUMN, a keyword
    // we do not know, or "@name" for another field.
    static std::optional<ColumnChoice> fromText(QStringView text, QString* error);

private:
    QList<Entry> entries_;
    QList<int> composedNameFields_;
};

}  // namespace corvilo::exchange
