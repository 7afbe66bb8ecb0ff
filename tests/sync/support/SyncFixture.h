#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "CardFormat.h"
#include "RadicaleServer.h"
#include "Result.h"
#include "SyncPhases.h"
#include "SyncSummary.h"

namespace corvilo::test {

// Data files and a real Radicale for the sync tests, and what the tests look at: the
// stored contacts of a file, read with SQLite directly, and the cards on the server.
class SyncFixture {
public:
    // A server with TLS unless told; plain http for a front server that speaks only that
    // to it.
    explicit SyncFixture(bool useTls = true);
    bool start(QString* error);
    // Syncs go to this address of the address book from now on (through a front server).
    void useBook(const QUrl& book) {
        book_ = book;
        basicKnown_ = false;
    }

    RadicaleServer& server() { return server_; }
    QUrl book() const { return book_; }
    // A new data file in the fixture's folder, holding these contacts.
    QString newFile(const QString& name, const QList<QStringList>& contacts = {});
    // A new data file at `path`, holding these contacts.
    static void createFile(const QString& path, const QList<QStringList>& contacts);

    // One sync of the file in this process, with the tests' own card format unless told;
    // each phase timed on `phases` when given.
    corvilo::platform::Result sync(const QString& file,
                                   corvilo::sync::SyncSummary* summary = nullptr,
                                   const QString& password = QStringLiteral("wonder"),
                                   const corvilo::sync::CardFormat* format = nullptr,
                                   corvilo::sync::SyncPhases* phases = nullptr);

    // Every contact of a file as its nine fields joined by "|", sorted.
    static QStringList contents(const QString& file);
    // Runs SQL on the file with a connection of its own, as another program would.
    static void exec(const QString& file, const QString& sql);
    // The first column of each row a query on the file gives, as text.
    static QStringList query(const QString& file, const QString& sql);
    // The cards stored on the server (files in Radicale's folder), and their texts.
    QStringList serverCards() const;
    // A card written to the server directly, as another client would.
    bool putCard(const QString& name, const QByteArray& card);
    // Every card removed from the server's storage folder, as when a book is emptied.
    void emptyBook();
    // A card placed in the server's storage folder, past its checks (Radicale refuses a
    // card without UID, other servers keep one).
    bool placeCard(const QString& name, const QByteArray& card);

    // A contact whose fields are "<name>-<column>", CNAME being the name itself.
    static QStringList contact(const QString& name);

private:
    QTemporaryDir dir_;
    RadicaleServer server_;
    QUrl book_;
    bool basicKnown_ = false;  // the server asked for Basic in an earlier sync
};

}  // namespace corvilo::test
