#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace corvilo::test {

// What a data file holds, read with SQLite directly after a fault: whether it passes
// SQLite's integrity check, and its contacts by tag.
struct StoredContacts {
    bool readable = false;
    QString integrity;                // "ok" for a sound file
    QMap<QString, int> generationOf;  // tag -> generation, for whole contacts
    QStringList tagsInOrder;          // in table order
    QStringList brokenRows;           // rows mixing two saves or cut short
    int duplicates = 0;               // tags stored more than once

    static StoredContacts read(const QString& path);
};

}  // namespace corvilo::test
