/*
 * Carries out the RemoteBook operations by handing each one to the CardDavClient together with the
 * book's address.
 */
#include "CardDavBook.h"

namespace corvilo::sync {

// Gives an empty string when the name does not lead to a direct member of the book, so the caller
// must check for that. In a book at "/ab/me/", "a.vcf" becomes "/ab/me/a.vcf", while "x/a.vcf"
// gives nothing.
QString CardDavBook::pathFor(const QString& name) const {
    return CardDavClient::cardPath(book_, name).value_or(QString());
}

DavOutcome CardDavBook::changesSince(const QString& syncToken, RemoteChanges* changes) {
    return client_.changesSince(book_, syncToken, changes);
}

DavOutcome CardDavBook::fetch(const QStringList& paths, QList<RemoteCard>* cards) {
    return client_.fetch(book_, paths, cards);
}

DavOutcome CardDavBook::fetchAsTheyCome(const QStringList& paths, QList<RemoteCard>* cards,
                                        const std::function<void()>& added) {
    return client_.fetch(book_, paths, cards, added);
}

QList<UploadOutcome> CardDavBook::upload(const QList<CardUpload>& uploads) {
    return client_.upload(book_, uploads);
}

QList<DavOutcome> CardDavBook::remove(const QList<CardVersion>& cards) {
    return client_.remove(book_, cards);
}

}  // namespace corvilo::sync
