/*
 * Finds address books on a CardDAV server and lists, downloads, uploads and deletes their cards.
 * Requests are built here and sent through the transport; replies become a DavOutcome whose kind
 * tells callers whether to retry, fall back or report. Hrefs from the server pass through
 * cardPath(), which turns them into decoded paths inside the book or refuses them, and urlOf()
 * turns such paths back into addresses. Changes come from a sync report where the server offers
 * one, otherwise from a full listing. Downloads run through Fetch, which splits and repeats
 * batches while replies come in.
 */
#include "CardDavClient.h"

#include <deque>

#include "FetchPacer.h"

namespace corvilo::sync {

namespace {

// Tries of a card's multiget that did not answer in time, each with half the cards.
constexpr int kFetchAttempts = 3;

// For text placed inside an element: sync tokens and hrefs come from outside and may hold "&" or
// "<".
QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// `props` goes in unescaped, so it must be well-formed XML that uses just the prefixes d, c and cs
// declared here.
QByteArray propfindBody(const QByteArray& props) {
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<d:propfind xmlns:d=\"DAV:\" "
               "xmlns:c=\"urn:ietf:params:xml:ns:carddav\" "
               "xmlns:cs=\"http://calendarserver.org/ns/\"><d:prop>") +
           props + QByteArrayLiteral("</d:prop></d:propfind>");
}

// Depth 0 asks about the address itself, depth 1 about it and its direct members.
DavRequest xmlRequest(const QByteArray& method, const QUrl& url, int depth, QByteArray body) {
    DavRequest request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    request.contentType = QByteArrayLiteral("application/xml; charset=utf-8");
    request.headers.append({QByteArrayLiteral("Depth"), QByteArray::number(depth)});
    return request;
}

// Conflict and Gone are told apart from other failures because a caller can act on them: 412 means
// the card's version did not match, 404 and 410 that it no longer exists. Conflict carries no
// message.
DavOutcome fromReply(const DavReply& reply, const QString& what) {
    if (!reply.answered()) return DavOutcome::unanswered(reply);
    if (reply.succeeded()) return DavOutcome::success();
    if (reply.status == 412) return {DavOutcome::Kind::Conflict, {}, {}, {}};
    if (reply.status == 404 || reply.status == 410) {
        return {DavOutcome::Kind::Gone, CardDavClient::statusMessage(reply.status, what), {}, {}};
    }
    return DavOutcome::failed(CardDavClient::statusMessage(reply.status, what));
}

// With an empty token the element stays empty, which asks for a complete report instead of the
// differences.
QByteArray syncCollectionBody(const QString& token) {
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>") +
           xmlEscaped(token) +
           QByteArrayLiteral(
               "</d:sync-token><d:sync-level>1</d:sync-level>"
               "<d:prop><d:getetag/></d:prop></d:sync-collection>");
}

// Decoded, so that different spellings of one path compare equal, such as "/ab/a%20b.vcf" and
// "/ab/a b.vcf".
QString normalizedPath(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

// One entry of a sync report: a card changed or removed, or an address outside the book.
void addSynced(const QUrl& book, const DavResource& resource, RemoteChanges* changes) {
    const auto path = CardDavClient::cardPath(book, resource.href);
    if (!path) {
        // The book itself may be listed; anything else outside it is refused.
        if (normalizedPath(book.resolved(QUrl(resource.href))) != normalizedPath(book)) {
            ++changes->refused;
        }
        return;
    }
    // In a sync report, a 404 on an entry marks a card that has left the book, not a failed
    // request.
    if (resource.status == 404) {
        changes->removed.append(*path);
    } else if (!resource.etag.isEmpty()) {
        changes->changed.append({*path, resource.etag});
    } else {
        changes->changed.append({*path, QByteArray()});
    }
}

}  // namespace

QString CardDavClient::statusMessage(int status, const QString& what) {
    const QString code = QString::number(status);
    if (status == 403) {
        return what +
               QStringLiteral("：伺服器拒絕了這項操作（403），此帳號可能沒有這本通訊錄的權限。");
    }
    if (status == 404 || status == 410) {
        return what + QStringLiteral("：伺服器上找不到它（") + code + QStringLiteral("）。");
    }
    if (status == 412) {
        return what + QStringLiteral("：伺服器上的聯絡人已被別處修改（412）。");
    }
    // Has to come before the general test for 500 and above, which would tell the user to try
    // again later although the storage is full.
    if (status == 507) {
        return what +
               QStringLiteral("：伺服器的儲存空間不足（507），請清出空間或聯絡伺服器管理員。");
    }
    if (status == 413) {
        return what + QStringLiteral("：伺服器不接受這麼大的資料（413）。");
    }
    if (status >= 500) {
        return what + QStringLiteral("：伺服器發生錯誤（") + code +
               QStringLiteral("），請稍後再試。");
    }
    return what + QStringLiteral("：伺服器回應了意外的狀態 ") + code + QStringLiteral("。");
}

// The gate for addresses the server names: it gives the decoded path of a direct member of the
// book, or nothing. With the book at "/ab/me/", "/ab/me/a.vcf" passes; the book itself,
// "/ab/me/x/a.vcf" and an address on another host do not.
std::optional<QString> CardDavClient::cardPath(const QUrl& book, const QString& href) {
    const QUrl url = book.resolved(QUrl(href));
    if (url.scheme() != book.scheme() ||
        url.host().compare(book.host(), Qt::CaseInsensitive) != 0 || url.port() != book.port()) {
        return std::nullopt;
    }
    QString bookPath = normalizedPath(book);
    // Without the closing slash, the prefix test below would take "/ab/me2/a.vcf" for a card of
    // "/ab/me".
    if (!bookPath.endsWith(u'/')) bookPath += u'/';
    const QString path = normalizedPath(url);
    if (!path.startsWith(bookPath)) return std::nullopt;
    const QStringView name = QStringView(path).mid(bookPath.size());
    // Decoding has already happened, so an escaped slash, as in "a%2Fb.vcf", is caught here too.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..") return std::nullopt;
    return path;
}

// The reverse of cardPath(). DecodedMode takes a percent sign in the path literally, so
// "/ab/50%.vcf" is sent as "/ab/50%25.vcf" and not read as a broken escape.
QUrl CardDavClient::urlOf(const QUrl& book, const QString& path) {
    QUrl url = book;
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// `result` and `answeredUrl` are written only on success; after a failure they still hold what the
// caller put in.
DavOutcome CardDavClient::propfind(const QUrl& url, int depth, const QByteArray& props,
                                   Multistatus* result, QUrl* answeredUrl) {
    const DavReply reply =
        transport_.send(xmlRequest(QByteArrayLiteral("PROPFIND"), url, depth, propfindBody(props)));
    const QString what = QStringLiteral("讀取 ") + url.toDisplayString();
    if (!reply.answered()) return DavOutcome::unanswered(reply);
    if (reply.status != 207) {
        DavOutcome outcome = fromReply(reply, what);
        // Another success status, such as 200 with a web page, carries no multistatus. fromReply()
        // would count it as success, so it is turned into a failure here.
        if (outcome.ok()) outcome = DavOutcome::failed(statusMessage(reply.status, what));
        return outcome;
    }
    QString error;
    auto parsed = parseMultistatus(reply.body, &error);
    if (!parsed) return DavOutcome::failed(error);
    *result = std::move(*parsed);
    // Written after the last use of `url`, because probe() passes the same object as both. The
    // caller resolves hrefs against this address, the one the reply belongs to.
    if (answeredUrl) *answeredUrl = reply.url;
    return DavOutcome::success();
}

// Runs in up to three stages: probe the start address, find the home set, list the books in it.
// `answered` moves along with them, as each href is relative to the reply that named it. Success
// with an empty list is possible when the home holds no books.
DavOutcome CardDavClient::discover(const QUrl& start, QList<AddressBookInfo>* books) {
    books->clear();
    Multistatus answer;
    QUrl answered = start;
    DavOutcome outcome = probe(start, &answer, &answered, books);
    // A book found by now means the start address was itself an address book, and the search is
    // over.
    if (!outcome.ok() || !books->isEmpty()) return outcome;
    QString home;
    outcome = homeSet(answer, &answered, &home);
    if (!outcome.ok()) return outcome;
    return listBooks(answered.resolved(QUrl(home)), books);
}

// Asks the given address first when it has a path, then the well-known one. On success either
// `books` holds the start address as a book, or `answer` has at least one resource, which
// homeSet() relies on.
DavOutcome CardDavClient::probe(const QUrl& start, Multistatus* answer, QUrl* answered,
                                QList<AddressBookInfo>* books) {
    const QByteArray props = QByteArrayLiteral(
        "<d:current-user-principal/><d:resourcetype/><d:displayname/><c:addressbook-home-set/>");
    // Stands for "nothing useful yet": a start address with no path, or just "/", skips the first
    // request and goes on to the well-known address.
    DavOutcome outcome = DavOutcome::failed(QString());
    if (start.path().size() > 1) {
        outcome = propfind(start, 0, props, answer, answered);
        if (outcome.ok() && !answer->resources.isEmpty() && answer->resources[0].isAddressBook) {
            books->append({*answered, answer->resources[0].displayName});
            return outcome;
        }
    }
    if (!outcome.ok() || answer->resources.isEmpty() ||
        answer->resources[0].principalHref.isEmpty()) {
        // A transport failure other than a redirect ends the search with its own cause. An HTTP
        // error, a redirect failure or an answer without a principal still leaves the well-known
        // address to try.
        if (outcome.transportFailure != DavReply::Failure::None &&
            outcome.transportFailure != DavReply::Failure::Redirect) {
            return outcome;
        }
        *answered = start.resolved(QUrl(QStringLiteral("/.well-known/carddav")));
        outcome = propfind(*answered, 0, props, answer, answered);
        if (!outcome.ok()) return outcome;
    }
    if (answer->resources.isEmpty()) {
        return DavOutcome::failed(
            QStringLiteral("伺服器沒有提供使用者的資訊，可能不是 CardDAV 伺服器。"));
    }
    return DavOutcome::success();
}

// Needs at least one resource in `probed`. When the probe already named the home, no request is
// made and `answered` stays; otherwise the principal is asked and `answered` becomes the address
// of its reply, against which the caller resolves `home`.
DavOutcome CardDavClient::homeSet(const Multistatus& probed, QUrl* answered, QString* home) {
    *home = probed.resources[0].addressBookHomeHref;
    if (!home->isEmpty()) return DavOutcome::success();
    const QString principal = probed.resources[0].principalHref;
    if (principal.isEmpty()) {
        return DavOutcome::failed(QStringLiteral(
            "伺服器沒有告知使用者的位址（current-user-principal），可能不是 CardDAV 伺服器。"));
    }
    const QUrl principalUrl = answered->resolved(QUrl(principal));
    Multistatus answer;
    DavOutcome outcome = propfind(principalUrl, 0, QByteArrayLiteral("<c:addressbook-home-set/>"),
                                  &answer, answered);
    if (!outcome.ok()) return outcome;
    if (answer.resources.isEmpty() || answer.resources[0].addressBookHomeHref.isEmpty()) {
        return DavOutcome::failed(
            QStringLiteral("伺服器沒有告知通訊錄所在（addressbook-home-set）。"));
    }
    *home = answer.resources[0].addressBookHomeHref;
    return DavOutcome::success();
}

// At depth 1 the home itself is listed along with its members, so entries that are not address
// books are passed over.
DavOutcome CardDavClient::listBooks(const QUrl& home, QList<AddressBookInfo>* books) {
    Multistatus answer;
    QUrl answered = home;
    DavOutcome outcome = propfind(home, 1, QByteArrayLiteral("<d:resourcetype/><d:displayname/>"),
                                  &answer, &answered);
    if (!outcome.ok()) return outcome;
    for (const DavResource& resource : answer.resources) {
        if (!resource.isAddressBook) continue;
        QUrl url = answered.resolved(QUrl(resource.href));
        // Relative names resolve below the book only with a closing slash: "a.vcf" against
        // "/ab/me" gives "/ab/a.vcf", against "/ab/me/" it gives "/ab/me/a.vcf".
        if (!url.path().endsWith(u'/')) url.setPath(url.path() + u'/');
        // A book elsewhere would take the password there with every sync.
        QString why;
        // One book at an origin that is not allowed fails the whole listing. Books found before it
        // stay in the list, so the outcome has to be looked at first.
        if (!transport_.allows(url, &why))
            return DavOutcome::failed(why, DavReply::Failure::Origin);
        books->append({url, resource.displayName});
    }
    return DavOutcome::success();
}

// InvalidSyncToken and Unsupported are signals for changesSince() to try another way and carry no
// message. `changes` is replaced only once a usable reply has been read.
DavOutcome CardDavClient::syncReport(const QUrl& book, const QString& token,
                                     RemoteChanges* changes) {
    const QByteArray body = syncCollectionBody(token);
    const DavReply reply = transport_.send(xmlRequest(QByteArrayLiteral("REPORT"), book, 0, body));
    markPhase(phases_, QStringLiteral("report request"));
    if (!reply.answered()) return DavOutcome::unanswered(reply);
    if (reply.status != 207) {
        if (namesDavPrecondition(reply.body, u"valid-sync-token")) {
            return {DavOutcome::Kind::InvalidSyncToken, {}, {}, {}};
        }
        // A server error is reported instead of starting a full listing. 501 means the method is
        // not implemented, so like 405 it counts as Unsupported; so does a 404, where the listing
        // that follows then gives the real reason.
        if (reply.status >= 500 && reply.status != 501) {
            return DavOutcome::failed(statusMessage(reply.status, QStringLiteral("讀取變更")));
        }
        return {DavOutcome::Kind::Unsupported, {}, {}, {}};
    }
    QString error;
    auto parsed = parseMultistatus(reply.body, &error);
    if (!parsed) return DavOutcome::failed(error);
    // Without a new token the next sync would have nothing to start from, so the report counts as
    // not supported.
    if (parsed->syncToken.isEmpty()) return {DavOutcome::Kind::Unsupported, {}, {}, {}};
    *changes = RemoteChanges();
    changes->syncToken = parsed->syncToken;
    // A report made without a token names everything in the book; one made with a token names just
    // the differences.
    changes->complete = token.isEmpty();
    for (const DavResource& resource : parsed->resources) addSynced(book, resource, changes);
    markPhase(phases_, QStringLiteral("report parse"));
    return DavOutcome::success();
}

// Sets neither `removed` nor a sync token: since the list is complete, a card that is gone shows
// only by its absence.
DavOutcome CardDavClient::listAll(const QUrl& book, RemoteChanges* changes) {
    Multistatus answer;
    DavOutcome outcome =
        propfind(book, 1, QByteArrayLiteral("<d:getetag/><cs:getctag/><d:resourcetype/>"), &answer);
    if (!outcome.ok()) return outcome;
    *changes = RemoteChanges();
    changes->complete = true;
    for (const DavResource& resource : answer.resources) {
        // Tested before cardPath(), so that the book, which a depth 1 listing includes, is not
        // counted as a refused address.
        if (resource.isCollection) continue;
        const auto path = cardPath(book, resource.href);
        if (!path) {
            ++changes->refused;
            continue;
        }
        changes->changed.append({*path, resource.etag});
    }
    return DavOutcome::success();
}

// Goes from the cheapest way to the most general: a refused token leads to a report without one,
// and if that is refused or not supported, to a full listing. The worst case takes three requests.
DavOutcome CardDavClient::changesSince(const QUrl& book, const QString& syncToken,
                                       RemoteChanges* changes) {
    DavOutcome outcome = syncReport(book, syncToken, changes);
    // With an empty token the second report would repeat the first, so that case goes straight to
    // the listing.
    if (outcome.kind == DavOutcome::Kind::InvalidSyncToken && !syncToken.isEmpty()) {
        // The server forgot the token: start over from a complete report.
        outcome = syncReport(book, QString(), changes);
    }
    if (outcome.kind == DavOutcome::Kind::InvalidSyncToken ||
        outcome.kind == DavOutcome::Kind::Unsupported) {
        outcome = listAll(book, changes);
    }
    return outcome;
}

DavRequest CardDavClient::multigetRequest(const QUrl& book, const QStringList& paths) {
    QByteArray body = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
        "<d:prop><d:getetag/><c:address-data/></d:prop>");
    for (const QString& path : paths) {
        // URL encoding leaves "&" as it is, so the encoded path must still be escaped for XML:
        // "/ab/a&b.vcf" is written as "/ab/a&amp;b.vcf".
        body += QByteArrayLiteral("<d:href>") +
                xmlEscaped(urlOf(book, path).path(QUrl::FullyEncoded)) +
                QByteArrayLiteral("</d:href>");
    }
    body += QByteArrayLiteral("</c:addressbook-multiget>");
    return xmlRequest(QByteArrayLiteral("REPORT"), book, 1, body);
}

// Has three results: a failure, success with cards added, or success with `unreadable` set, which
// means that the answer came but could not be parsed. The last is kept apart from failure so that
// Fetch can ask again in smaller batches.
DavOutcome CardDavClient::readMultiget(const QUrl& book, const DavReply& reply,
                                       QList<RemoteCard>* cards, QString* unreadable) {
    if (!reply.answered()) return DavOutcome::unanswered(reply);
    if (reply.status != 207)
        return DavOutcome::failed(statusMessage(reply.status, QStringLiteral("下載聯絡人")));
    auto parsed = parseMultistatus(reply.body, unreadable);
    if (!parsed) return DavOutcome::success();
    unreadable->clear();
    for (const DavResource& resource : parsed->resources) {
        const auto path = cardPath(book, resource.href);
        // A card without address data, such as one deleted since the listing, is left out, so
        // fewer cards may come back than were asked for.
        if (!path || !resource.hasAddressData) continue;
        cards->append({*path, resource.etag, resource.addressData, {}});
    }
    return DavOutcome::success();
}

// One fetch of many cards: multigets sized and spread by the pacer, one that did not answer
// in time asked again in halves, the cards of each answer read as it comes.
class CardDavClient::Fetch {
    struct Batch {
        QStringList paths;
        int parallel = 1;  // allowed in flight when it was sent
        // How many timeouts lie behind this batch; 0 for the first try.
        int attempt = 0;
    };

public:
    // The book, the paths and the callback are held by reference and must live until the fetch is
    // over.
    Fetch(const QUrl& book, const QStringList& paths, const DavTransport::Settings& settings,
          QList<RemoteCard>* cards, const std::function<void()>& added)
        : book_(book),
          paths_(paths),
          pacer_(settings.answerDeadlineMs, settings.parallel),
          cards_(cards),
          added_(added) {}

    // Batches to repeat go before new ones. An empty return is not final: a reply still on its way
    // can put halves into again_, and a later call then hands them out.
    std::optional<DavRequest> next() {
        if (!failure_.ok()) return std::nullopt;  // what is on its way still comes in
        Batch batch;
        if (!again_.empty()) {
            batch = std::move(again_.front());
            again_.pop_front();
        } else if (next_ < paths_.size()) {
            batch.paths = paths_.mid(next_, pacer_.batchSize());
            // Advances by the real size, as mid() stops at the end of the list: with batches of
            // 10, 25 paths go out as 10, 10 and 5.
            next_ += batch.paths.size();
        } else {
            return std::nullopt;
        }
        batch.parallel = pacer_.parallel();
        // Pushed in the order in which requests are handed out, because answered() finds the batch
        // by the request's index.
        sent_.push_back(batch);
        return multigetRequest(book_, batch.paths);
    }

    void answered(qsizetype index, const DavReply& reply, qint64 elapsedMs) {
        // A reference into sent_, so nothing called from here may push to sent_, as next() does:
        // growth would leave it dangling.
        const Batch& batch = sent_[static_cast<size_t>(index)];
        // With three tries, attempts 0 and 1 are split and the timeout of attempt 2 becomes the
        // failure: 40 cards are asked for as 40, then 20, then 10.
        if (reply.failure == DavReply::Failure::Timeout && batch.attempt < kFetchAttempts - 1) {
            pacer_.timedOut();
            // Rounded up, so a single card gives a half of 1 and is repeated alone, with no empty
            // second batch; 5 cards give 3 and 2.
            const qsizetype half = (batch.paths.size() + 1) / 2;
            again_.push_back({batch.paths.mid(0, half), 1, batch.attempt + 1});
            if (half < batch.paths.size())
                again_.push_back({batch.paths.mid(half), 1, batch.attempt + 1});
            return;
        }
        QString unreadable;
        const qsizetype before = cards_->size();
        const DavOutcome outcome = readMultiget(book_, reply, cards_, &unreadable);
        tellAdded(before);
        if (!outcome.ok()) {
            // The first failure is kept as the result, and next() sends no more once it is set.
            if (failure_.ok()) failure_ = outcome;
            return;
        }
        // Leaves before the pacer is told, so answers that could not be read do not count in its
        // measurements.
        if (!unreadable.isEmpty()) return spoiled(batch, unreadable);
        pacer_.answered(static_cast<int>(batch.paths.size()), elapsedMs, batch.parallel);
    }

    void tellAdded(qsizetype before) const {
        if (added_ && cards_->size() > before) added_();
    }

    // One card the answer cannot carry (such as one holding a control character that XML
    // forbids) spoils the whole answer: its batch is asked for again in halves, down to
    // that card, which is named.
    void spoiled(const Batch& batch, const QString& error) {
        if (batch.paths.size() == 1) {
            // The card is reported with its error and without etag or data, which keeps it apart
            // from one that was merely missing from an answer.
            cards_->append({batch.paths.first(), {}, {}, error});
            tellAdded(cards_->size() - 1);
            return;
        }
        // A batch here has at least two cards, so neither half is empty. With one bad card among
        // 8, the halves are 4, 2 and 1, which costs six more requests. The attempt number is
        // passed on unchanged, as no timeout happened.
        const qsizetype half = batch.paths.size() / 2;
        again_.push_back({batch.paths.mid(0, half), 1, batch.attempt});
        again_.push_back({batch.paths.mid(half), 1, batch.attempt});
    }

    int parallel() const { return pacer_.parallel(); }
    const DavOutcome& outcome() const { return failure_; }

private:
    const QUrl& book_;
    const QStringList& paths_;
    FetchPacer pacer_;
    QList<RemoteCard>* cards_;
    const std::function<void()>& added_;
    std::vector<Batch> sent_;
    std::deque<Batch> again_;  // timed out: asked again, halved
    // Index of the first path not yet put into a batch.
    qsizetype next_ = 0;
    DavOutcome failure_ = DavOutcome::success();
};

// Cards arrive in the order of the answers, not of `paths`. After a failure the list still holds
// the cards that came in, so the outcome must be checked.
DavOutcome CardDavClient::fetch(const QUrl& book, const QStringList& paths,
                                QList<RemoteCard>* cards, const std::function<void()>& added) {
    cards->clear();
    Fetch fetch(book, paths, transport_.settings(), cards, added);
    transport_.stream([&fetch] { return fetch.next(); },
                      [&fetch](qsizetype index, DavReply&& reply, qint64 elapsedMs) {
                          fetch.answered(index, reply, elapsedMs);
                      },
                      [&fetch] { return fetch.parallel(); });
    return fetch.outcome();
}

// An empty etag means "create": If-None-Match with "*" makes the server refuse if a card already
// exists there. Otherwise If-Match limits the request to the version named. Either refusal is a
// 412, which fromReply() turns into Conflict.
DavRequest CardDavClient::cardRequest(const QByteArray& method, const QUrl& book,
                                      const QString& path, const QByteArray& etag) {
    DavRequest request;
    request.method = method;
    request.url = urlOf(book, path);
    if (etag.isEmpty()) {
        request.headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    } else {
        request.headers.append({QByteArrayLiteral("If-Match"), etag});
    }
    return request;
}

// Outcomes are in the order of `uploads`, which relies on sendAll() giving one reply per request
// in the order sent. Each carries the etag of its reply beside the result.
QList<UploadOutcome> CardDavClient::upload(const QUrl& book, const QList<CardUpload>& uploads) {
    QList<DavRequest> requests;
    for (const CardUpload& upload : uploads) {
        DavRequest request =
            cardRequest(QByteArrayLiteral("PUT"), book, upload.path, upload.ifMatch);
        request.body = upload.data;
        request.contentType = QByteArrayLiteral("text/vcard; charset=utf-8");
        requests.append(request);
    }
    QList<UploadOutcome> outcomes;
    for (const DavReply& reply : transport_.sendAll(requests)) {
        outcomes.append({fromReply(reply, QStringLiteral("上傳聯絡人")), reply.etag});
    }
    return outcomes;
}

QList<DavOutcome> CardDavClient::remove(const QUrl& book, const QList<CardVersion>& cards) {
    // A delete names the version it means: without an etag it could take a card changed on
    // the server since, so such a card is not asked for at all (the caller learns its etag
    // from the next listing).
    QList<DavRequest> requests;
    for (const CardVersion& card : cards) {
        if (!card.etag.isEmpty())
            requests.append(cardRequest(QByteArrayLiteral("DELETE"), book, card.path, card.etag));
    }
    const QList<DavReply> replies = transport_.sendAll(requests);
    QList<DavOutcome> outcomes;
    // Counts replies, not cards, since cards without an etag have none. For cards A, B and C with
    // B lacking an etag, A takes reply 0, B becomes a Conflict and C takes reply 1. The test in
    // this loop must match the one that built the requests.
    qsizetype next = 0;
    for (const CardVersion& card : cards) {
        if (card.etag.isEmpty()) {
            outcomes.append({DavOutcome::Kind::Conflict,
                             QStringLiteral("刪除伺服器上的聯絡人：不知道它目前的版本，沒有刪除。"),
                             {},
                             {}});
        } else {
            outcomes.append(fromReply(replies[next++], QStringLiteral("刪除伺服器上的聯絡人")));
        }
    }
    return outcomes;
}

}  // namespace corvilo::sync
