/*
 * Binds a CardDavClient to one book address, so that code written against RemoteBook, such as the
 * sync engine, can work without knowing the address or the protocol.
 */
#pragma once

#include "CardDavClient.h"
#include "RemoteBook.h"

namespace corvilo::sync {

// One address book on a CardDAV server, through the client.
class CardDavBook : public RemoteBook {
public:
    // Keeps a reference to the client, not a copy, so the client must outlive the book.
    CardDavBook(CardDavClient& client, QUrl book) : client_(client), book_(std::move(book)) {}

    QUrl url() const override { return book_; }
    QString pathFor(const QString& name) const override;
    DavOutcome changesSince(const QString& syncToken, RemoteChanges* changes) override;
    DavOutcome fetch(const QStringList& paths, QList<RemoteCard>* cards) override;
    DavOutcome fetchAsTheyCome(const QStringList& paths, QList<RemoteCard>* cards,
                               const std::function<void()>& added) override;
    QList<UploadOutcome> upload(const QList<CardUpload>& uploads) override;
    QList<DavOutcome> remove(const QList<CardVersion>& cards) override;
    // The phases are set on the client itself and so apply to other books that share it.
    void setPhases(SyncPhases* phases) override { client_.setPhases(phases); }

private:
    CardDavClient& client_;
    QUrl book_;
};

}  // namespace corvilo::sync
