#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace corvilo::test {

// Another device on the same address book, as people have one: vdirsyncer keeps a folder
// of cards in step with the server, and khard reads and edits the cards in that folder.
// Each runs as its own process, with a configuration of the device's own.
class OtherDevice {
public:
    OtherDevice(const QUrl& book, const QString& user, const QString& password);

    // One `vdirsyncer sync` (its first run discovers the book); false with its output in
    // `error` when it fails.
    bool sync(QString* error);
    // The cards in the device's folder, by file name.
    QMap<QString, QByteArray> cards() const;
    // A card written into the folder, as a client there saves one.
    bool addCard(const QString& name, const QByteArray& card);
    // `khard edit` of the contact that `search` finds, its editor replacing `from` with
    // `to` in khard's form of the contact.
    bool edit(const QString& search, const QString& from, const QString& to, QString* error);
    // What `khard show` says of the contact `search` finds (empty when it finds none).
    QString show(const QString& search);

private:
    bool run(const QString& program, const QStringList& arguments, QString* output);

    QTemporaryDir dir_;
    bool discovered_ = false;
};

}  // namespace corvilo::test
