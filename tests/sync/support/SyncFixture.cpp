/*
 * Sets up a Radicale server with one user and runs syncs of data files against it in this process.
 * start() comes first, since it fills in the book address that sync() and putCard() send to.
 * sync() builds the whole chain anew each time, from the opened file to the engine, and carries
 * over between calls only whether Basic was asked for. The outcome is read past the sync code:
 * files through plain SQLite, cards in the server's storage folder.
 */
#include "SyncFixture.h"

#include <sqlite3.h>

#include <QDir>
#include <QTest>

#include "CardDavBook.h"
#include "ContactStore.h"
#include "DavTransport.h"
#include "SyncEngine.h"
#include "TestCardFormat.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace corvilo;

namespace corvilo::test {

SyncFixture::SyncFixture(bool useTls)
    : server_({{QStringLiteral("alice"), QStringLiteral("wonder")}}, useTls) {}

bool SyncFixture::start(QString* error) {
    if (!server_.start(error)) return false;
    book_ = server_.createAddressBook(QStringLiteral("alice"), QStringLiteral("contacts"));
    return true;
}

QStringList SyncFixture::contact(const QString& name) {
    QStringList values;
    // contact("Ann") gives Ann, Ann-1 and so on up to Ann-8; the loop's Ann-0 is replaced by the
    // bare name.
    for (int i = 0; i < 9; ++i) values.append(name + u'-' + QString::number(i));
    values[0] = name;
    return values;
}

QString SyncFixture::newFile(const QString& name, const QList<QStringList>& contacts) {
    const QString path = dir_.filePath(name + QStringLiteral(".mdb"));
    createFile(path, contacts);
    return path;
}

void SyncFixture::createFile(const QString& path, const QList<QStringList>& contacts) {
    std::vector<TestDatabase::Row> rows;
    for (const QStringList& values : contacts) {
        TestDatabase::Row row;
        // value() gives an empty string past the end, so a contact may list its first fields only.
        for (int i = 0; i < 9; ++i) row[static_cast<size_t>(i)] = values.value(i);
        rows.push_back(row);
    }
    TestDatabase::create(path, rows);
}

corvilo::platform::Result SyncFixture::sync(const QString& file, sync::SyncSummary* summary,
                                            const QString& password, const sync::CardFormat* format,
                                            sync::SyncPhases* phases) {
    corvilo::platform::Result result = corvilo::platform::Result::success();
    {
        // The block ends before the last mark, so that the phase called "close" covers the
        // destructors of the store and the transport.
        data::ContactStore store;
        result = store.open(file);
        sync::markPhase(phases, QStringLiteral("file open"));
        if (!result) return result;
        sync::DavTransport::Settings settings;
        settings.user = QStringLiteral("alice");
        settings.password = password;
        settings.acceptedFingerprint = server_.certificateFingerprint();
        // As the program does: the book's origin, and Basic sent at once once it was asked.
        settings.origin = book_;
        settings.basicKnown = basicKnown_;
        sync::DavTransport transport(settings);
        sync::CardDavClient client(transport);
        sync::CardDavBook book(client, book_);
        sync::SyncEngine engine(store, book, format ? *format : testCardFormat(),
                                QStringLiteral("test"));
        engine.setPhases(phases);
        sync::markPhase(phases, QStringLiteral("set-up"));
        sync::SyncSummary local;
        result = engine.run(summary ? summary : &local);
        // Noted whether the run worked or not; useBook() clears it, as another address may not
        // have asked yet.
        basicKnown_ = transport.basicLearnt();
    }
    sync::markPhase(phases, QStringLiteral("close"));
    return result;
}

namespace {

// Each row of a query on the file, its columns as text, read with a connection of its own.
QList<QStringList> selectRows(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, and it has to be closed. The marker
        // row keeps an unreadable file from looking like an empty one.
        sqlite3_close(db);
        return {{QStringLiteral("<cannot open>")}};
    }
    QList<QStringList> rows;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &query, nullptr) != SQLITE_OK) {
        rows.append({QStringLiteral("<cannot query> ") + QString::fromUtf8(sqlite3_errmsg(db))});
    }
    // After a failed prepare `query` is still null: the loop is skipped, and finalizing null does
    // nothing.
    while (query && sqlite3_step(query) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(query); ++i) {
            // An SQL NULL comes as a null pointer and so reads as an empty string.
            values.append(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, i))));
        }
        rows.append(values);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

}  // namespace

QStringList SyncFixture::contents(const QString& file) {
    QStringList rows;
    for (const QStringList& values : selectRows(file, QStringLiteral("SELECT * FROM data")))
        rows.append(values.mid(0, 9).join(u'|'));
    // Without ORDER BY SQLite promises no order, so the rows are sorted to be comparable. Equal
    // contacts stay as separate rows.
    rows.sort();
    return rows;
}

QStringList SyncFixture::query(const QString& file, const QString& sql) {
    QStringList firsts;
    for (const QStringList& values : selectRows(file, sql)) firsts.append(values.value(0));
    return firsts;
}

void SyncFixture::exec(const QString& file, const QString& sql) {
    TestDatabase::exec(file, sql);
}

QStringList SyncFixture::serverCards() const {
    QDir folder(server_.storageFolder() + QStringLiteral("/collection-root/alice/contacts"));
    QStringList cards;
    // Entries starting with a dot, where Radicale keeps the collection's own properties, are
    // hidden and not listed by QDir::Files.
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) cards.append(QString::fromUtf8(file.readAll()));
    }
    return cards;
}

bool SyncFixture::putCard(const QString& name, const QByteArray& card) {
    sync::DavTransport::Settings settings;
    settings.user = QStringLiteral("alice");
    settings.password = QStringLiteral("wonder");
    settings.acceptedFingerprint = server_.certificateFingerprint();
    sync::DavTransport transport(settings);
    sync::DavRequest request;
    request.method = QByteArrayLiteral("PUT");
    // Resolving needs the slash at the end of the book's address: with .../contacts/ the name
    // a.vcf gives .../contacts/a.vcf, without it .../a.vcf.
    request.url = book_.resolved(QUrl(name));
    request.body = card;
    request.contentType = QByteArrayLiteral("text/vcard");
    const sync::DavReply reply = transport.send(request);
    return reply.succeeded();
}

void SyncFixture::emptyBook() {
    QDir folder(server_.storageFolder() + QStringLiteral("/collection-root/alice/contacts"));
    // QVERIFY returns from this function alone, so the caller goes on after a failure, which is
    // still recorded. The hidden properties file stays, and with it the address book.
    for (const QString& name : folder.entryList(QDir::Files)) QVERIFY(folder.remove(name));
}

bool SyncFixture::placeCard(const QString& name, const QByteArray& card) {
    QFile file(server_.storageFolder() + QStringLiteral("/collection-root/alice/contacts/") + name);
    return file.open(QIODevice::WriteOnly) && file.write(card) == card.size();
}

}  // namespace corvilo::test
