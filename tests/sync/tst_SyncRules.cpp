#include <QTest>

#include "CardDavBook.h"
#include "ContactStore.h"
#include "DavTransport.h"
#include "HostileServer.h"
#include "MemorySync.h"
#include "SyncEngine.h"
#include "SyncFixture.h"
#include "TestCardFormat.h"

using namespace corvilo::test;

using corvilo::sync::SyncSummary;

namespace {

QStringList contact(const QString& name) {
    return SyncFixture::contact(name);
}

QStringList rowsOf(const QList<QStringList>& contacts) {
    QStringList rows;
    for (const QStringList& values : contacts) rows.append(values.join(u'|'));
    rows.sort();
    return rows;
}

QList<QStringList> numbered(int count) {
    QList<QStringList> contacts;
    for (int i = 1; i <= count; ++i) contacts.append(contact(QStringLiteral("c%1").arg(i)));
    return contacts;
}

// The path of the card that holds `text`.
QString cardHolding(const MemoryBook& book, const QByteArray& text) {
    const QMap<QString, QByteArray> cards = book.cards();
    for (auto card = cards.cbegin(); card != cards.cend(); ++card) {
        if (card->contains(text)) return card.key();
    }
    return {};
}

// A 207 answer of `responses`, each naming /book/one.vcf, with a sync token when given.
QByteArray twiceNamed(const QByteArray& props, const QByteArray& token) {
    const QByteArray response =
        "<d:response><d:href>/book/one.vcf</d:href><d:propstat><d:prop>" + props +
        "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    const QByteArray body =
        "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
        "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">" +
        response + response +
        (token.isEmpty() ? QByteArray() : "<d:sync-token>" + token + "</d:sync-token>") +
        "</d:multistatus>";
    return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Another device edits the card that holds `from`.
void editThere(MemoryBook& book, const QByteArray& from, const QByteArray& to) {
    const QString path = cardHolding(book, from);
    QVERIFY2(!path.isEmpty(), from.constData());
    QByteArray card = book.cards().value(path);
    book.put(path.section(u'/', -1), card.replace(from, to));
}

}  // namespace

// The sync's rules against an address book in memory: both directions, conflicts, a
// connection that goes at every request of a sync, which the next run makes good, and the
// servers that would have a sync wipe the book, write what no card may hold, or end out of
// step (one of them, the server that names a card twice, also on the wire).
class tst_SyncRules : public QObject {
    Q_OBJECT

    void syncOk(MemorySync& memory, const QString& file, SyncSummary* summary = nullptr) {
        const auto result = memory.sync(file, summary);
        QVERIFY2(result, qPrintable(result.error()));
    }

private Q_SLOTS:
    void changesTravelBothWays() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), numbered(3));
        const QString b = memory.newFile(QStringLiteral("b"), {contact(QStringLiteral("b1"))});
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 3);
        syncOk(memory, b, &summary);
        QCOMPARE(summary.received, 3);
        QCOMPARE(summary.sent, 1);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'a' WHERE CNAME = 'c1'"));
        SyncFixture::exec(b, QStringLiteral("DELETE FROM data WHERE CNAME = 'c2'"));
        editThere(memory.book(), "X-CORVILO-EMAIL:c3-6", "X-CORVILO-EMAIL:other");
        syncOk(memory, b, &summary);
        QCOMPARE(summary.deletedThere, 1);
        QCOMPARE(summary.received, 1);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.deletedHere, 1);
        QCOMPARE(summary.received, 2);
        syncOk(memory, b, &summary);
        QCOMPARE(summary.received, 1);
        QStringList c1 = contact(QStringLiteral("c1"));
        c1[5] = QStringLiteral("a");
        QStringList c3 = contact(QStringLiteral("c3"));
        c3[6] = QStringLiteral("other");
        const QStringList expected = rowsOf({c1, c3, contact(QStringLiteral("b1"))});
        QCOMPARE(SyncFixture::contents(a), expected);
        QCOMPARE(SyncFixture::contents(b), expected);
        QCOMPARE(memory.book().cards().size(), 3);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
    }

    void sameFieldChangedOnBothSidesIsKeptTwice() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(memory, a);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'here'"));
        editThere(memory.book(), "X-CORVILO-TP:x-5", "X-CORVILO-TP:there");
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.conflicts, 1);
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.filter(QStringLiteral("|here|")).size(), 1);
        QCOMPARE(rows.filter(QStringLiteral("|there|")).size(), 1);
        QVERIFY(rows.filter(QStringLiteral("|there|"))[0].contains(QStringLiteral("同步衝突")));
        QCOMPARE(memory.book().cards().size(), 2);
    }

    // A fetch that ends half-way (a slow server past its deadline) keeps the cards that did
    // come; the next run fetches only the rest.
    void fetchCutHalfWayKeepsWhatCame() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), numbered(6));
        const QString b = memory.newFile(QStringLiteral("b"));
        syncOk(memory, a);
        memory.book().faults.fetchGives = 2;
        QVERIFY(!memory.sync(b));
        QCOMPARE(SyncFixture::contents(b).size(), 2);
        memory.book().faults.fetchGives.reset();
        const qsizetype before = memory.book().pathsFetched();
        syncOk(memory, b);
        QCOMPARE(memory.book().pathsFetched() - before, 4);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
    }

    // The connection goes after each request in turn, before or after the server acted on
    // the last one; the next runs end where an uninterrupted sync ends.
    void connectionLostAtEveryRequest_data() {
        QTest::addColumn<bool>("lastRequestTookEffect");
        QTest::newRow("request lost") << false;
        QTest::newRow("answer lost") << true;
    }
    void connectionLostAtEveryRequest() {
        QFETCH(bool, lastRequestTookEffect);
        std::optional<QStringList> expected;
        for (int cut = 0;; ++cut) {
            MemorySync memory;
            const QString a = memory.newFile(QStringLiteral("a"), numbered(4));
            const QString b = memory.newFile(QStringLiteral("b"));
            syncOk(memory, a);
            syncOk(memory, b);
            SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'a' WHERE CNAME = 'c1';"
                                                "DELETE FROM data WHERE CNAME = 'c2';"
                                                "INSERT INTO data (CNAME) VALUES ('new');"));
            editThere(memory.book(), "X-CORVILO-TP:c3-5", "X-CORVILO-TP:there");
            memory.book().faults.cutAfter = memory.book().requests() + cut;
            memory.book().faults.cutAfterWriting = lastRequestTookEffect;
            const bool whole = static_cast<bool>(memory.sync(a));
            memory.book().faults.cutAfter.reset();
            syncOk(memory, a);
            syncOk(memory, b);
            syncOk(memory, a);
            const QStringList inA = SyncFixture::contents(a);
            QCOMPARE(SyncFixture::contents(b), inA);
            QCOMPARE(memory.book().cards().size(), inA.size());
            if (!expected) expected = inA;
            QCOMPARE(inA, *expected);
            if (whole) break;
            QVERIFY2(cut < 50, "the sync never ended");
        }
        QCOMPARE(expected->size(), 4);
        QCOMPARE(expected->filter(QStringLiteral("|there|")).size(), 1);
    }

    // A server that answers 201 and keeps nothing, or keeps the cards and lists them late:
    // the next report or listing that leaves out cards it did not keep has them sent
    // again, never deleted here; cards it kept stay as they are, with no word of a fault.
    void writesTheServerDidNotKeepAreSentAgain_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("withEtag");
        QTest::newRow("not kept, etag given") << false << true;
        QTest::newRow("not kept, no etag") << false << false;
        QTest::newRow("kept, listed late") << true << true;
    }
    void writesTheServerDidNotKeepAreSentAgain() {
        QFETCH(bool, kept);
        QFETCH(bool, withEtag);
        MemorySync memory;
        MemoryBook& book = memory.book();
        const QString a = memory.newFile(QStringLiteral("a"), numbered(3));
        const auto faulty = [&book, kept, withEtag](bool on) {
            book.faults.keepNoWrites = on && !kept;
            book.faults.listWritesLate = on && kept;
            book.faults.answerNoEtag = on && !withEtag;
        };
        const auto namesThree = [](const SyncSummary& summary) {
            QCOMPARE(summary.problems.size(), 1);
            QVERIFY2(summary.problems[0].contains(QStringLiteral("3 張")),
                     qPrintable(summary.problems[0]));
        };
        faulty(true);
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 3);
        // Taken without an etag, the cards are read back in the same run, and found missing.
        if (withEtag) {
            QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(u'\n')));
        } else {
            namesThree(summary);
        }
        if (QTest::currentTestFailed()) return;
        // Left out of a report, of a complete listing, and of one more while the server
        // starts keeping them: sent again each time, unless kept.
        for (int run = 0; run < 3; ++run) {
            book.faults.forgetTokens = run > 0;
            faulty(run < 2);
            syncOk(memory, a, &summary);
            QCOMPARE(summary.deletedHere, 0);
            QCOMPARE(summary.sent, kept ? 0 : 3);
            if (!kept && (withEtag || run < 2)) {
                namesThree(summary);
                if (QTest::currentTestFailed()) return;
            } else {
                QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(u'\n')));
            }
            QCOMPARE(SyncFixture::contents(a), rowsOf(numbered(3)));
        }
        book.faults = MemoryBook::Faults();
        syncOk(memory, a, &summary);
        QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(u'\n')));
        QCOMPARE(summary.line(), SyncSummary().line());
        QCOMPARE(book.cards().size(), 3);
    }

    // A card the server kept but lists late, deleted here meanwhile: the delete goes up,
    // and the card does not come back once the server lists it.
    void aDeleteHereReachesACardListedLate() {
        MemorySync memory;
        MemoryBook& book = memory.book();
        const QString a = memory.newFile(QStringLiteral("a"), numbered(2));
        book.faults.listWritesLate = true;
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 2);
        SyncFixture::exec(a, QStringLiteral("DELETE FROM data WHERE CNAME = 'c1'"));
        syncOk(memory, a, &summary);
        QCOMPARE(summary.deletedThere, 1);
        book.faults = MemoryBook::Faults();
        for (int run = 0; run < 2; ++run) syncOk(memory, a, &summary);
        QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(u'\n')));
        QCOMPARE(SyncFixture::contents(a), rowsOf({contact(QStringLiteral("c2"))}));
        QCOMPARE(book.cards().size(), 1);
    }

    // An edit of a card the server has, answered as taken and then not kept or not listed
    // at once; another device may change the card meanwhile. The edit reaches the server
    // and stays here (beside the other device's version when both changed), and the runs
    // that found the server's fault say so.
    void editTheServerDidNotKeepGoesUp_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("withEtag");
        QTest::addColumn<bool>("changedThere");
        QTest::newRow("not kept, etag given") << false << true << false;
        QTest::newRow("not kept, no etag") << false << false << false;
        QTest::newRow("kept, listed late") << true << true << false;
        QTest::newRow("not kept, changed there") << false << true << true;
        QTest::newRow("not kept, no etag, changed there") << false << false << true;
        QTest::newRow("kept, listed late, changed there") << true << true << true;
    }
    void editTheServerDidNotKeepGoesUp() {
        QFETCH(bool, kept);
        QFETCH(bool, withEtag);
        QFETCH(bool, changedThere);
        MemorySync memory;
        MemoryBook& book = memory.book();
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(memory, a);
        syncOk(memory, a);  // the server lists the card
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'here'"));
        // Two runs against the faulty server, the second sending again what the first
        // wrote, then the server mends.
        SyncSummary summary;
        bool faultNamed = false;
        int conflicts = 0;
        for (int run = 0; run < 2; ++run) {
            book.faults.keepNoWrites = !kept;
            book.faults.listWritesLate = kept;
            book.faults.answerNoEtag = !withEtag;
            syncOk(memory, a, &summary);
            conflicts += summary.conflicts;
            faultNamed = faultNamed || !summary.problems.isEmpty();
            // Taken without its etag, the card is read back in the same run.
            if (run == 0 && !kept && !withEtag) QVERIFY(!summary.problems.isEmpty());
            if (run == 0 && changedThere)
                editThere(book, "X-CORVILO-EMAIL:x-6", "X-CORVILO-EMAIL:there");
        }
        book.faults = MemoryBook::Faults();
        for (int run = 0; run < 2; ++run) {
            syncOk(memory, a, &summary);
            conflicts += summary.conflicts;
            faultNamed = faultNamed || !summary.problems.isEmpty();
        }
        syncOk(memory, a, &summary);
        QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(u'\n')));
        QCOMPARE(summary.line(), SyncSummary().line());
        // A write that did not hold is named once the card before it is read back; one that
        // did, or that met another device's change, needs no word beyond the conflict.
        if (!kept && !changedThere) QVERIFY(faultNamed);

        QStringList mine = contact(QStringLiteral("x"));
        mine[5] = QStringLiteral("here");
        // A change there to the card that holds our edit merges with it; one to the card
        // before it is, with the tests' format, a conflict.
        const bool twice = changedThere && !kept;
        if (changedThere && kept) mine[6] = QStringLiteral("there");
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(conflicts, twice ? 1 : 0);
        QCOMPARE(rows.size(), twice ? 2 : 1);
        QVERIFY2(rows.contains(mine.join(u'|')), qPrintable(rows.join(u'\n')));
        if (twice) {
            const QStringList theirs = rows.filter(QStringLiteral("|there|"));
            QCOMPARE(theirs.size(), 1);
            QVERIFY(theirs[0].contains(QStringLiteral("同步衝突")));
        }
        QCOMPARE(book.cards().size(), rows.size());
        QVERIFY(!cardHolding(book, "X-CORVILO-TP:here").isEmpty());
    }

    // A file synced by an older CorviloExchange, whose links lack the later columns, syncs
    // on: they are added, and an edit goes up.
    void anOlderFilesLinksGainTheirColumns() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(memory, a);
        SyncFixture::exec(a, QStringLiteral("DROP INDEX sync_card_unlisted;"
                                            "ALTER TABLE sync_card DROP COLUMN listed;"
                                            "ALTER TABLE sync_card DROP COLUMN prior_card;"
                                            "UPDATE data SET TP = 'here'"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QVERIFY(!cardHolding(memory.book(), "X-CORVILO-TP:here").isEmpty());
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
    }

    // Deletes there of most of the linked contacts, or of all, change nothing here until
    // allowed; fewer go through.
    void massDeleteWaitsForConsent_data() {
        QTest::addColumn<int>("linked");
        QTest::addColumn<int>("deletedThere");
        QTest::addColumn<bool>("held");
        QTest::newRow("the only one") << 1 << 1 << true;
        QTest::newRow("all of eight") << 8 << 8 << true;
        QTest::newRow("seven of eight, under ten") << 8 << 7 << false;
        QTest::newRow("half of twenty") << 20 << 10 << false;
        QTest::newRow("eleven of twenty") << 20 << 11 << true;
    }
    void massDeleteWaitsForConsent() {
        QFETCH(int, linked);
        QFETCH(int, deletedThere);
        QFETCH(bool, held);
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), numbered(linked));
        syncOk(memory, a);
        const QStringList paths = memory.book().cards().keys();
        for (int i = 0; i < deletedThere; ++i) memory.book().erase(paths[i].section(u'/', -1));
        if (linked > deletedThere) {
            QByteArray kept = memory.book().cards().value(paths[deletedThere]);
            memory.book().put(paths[deletedThere].section(u'/', -1),
                              kept.replace("X-CORVILO-TP:", "X-CORVILO-TP:there "));
        }
        const QStringList before = SyncFixture::contents(a);
        SyncSummary summary;
        const auto result = memory.sync(a, &summary);
        QCOMPARE(static_cast<bool>(result), !held);
        if (!held) {
            QCOMPARE(summary.deletedHere, deletedThere);
            return;
        }
        QCOMPARE(summary.heldDeletes, deletedThere);
        QVERIFY2(result.error().contains(QString::number(deletedThere)),
                 qPrintable(result.error()));
        QCOMPARE(SyncFixture::contents(a), before);  // nothing at all changed here
        QVERIFY(!memory.sync(a));                    // and the next sync asks again
        const auto allowed =
            memory.sync(a, &summary, [](auto& engine) { engine.setAllowMassDelete(true); });
        QVERIFY2(allowed, qPrintable(allowed.error()));
        QCOMPARE(summary.deletedHere, deletedThere);
        QCOMPARE(SyncFixture::contents(a).size(), linked - deletedThere);
    }

    // The book emptied and made again, every token forgotten: nothing is deleted here.
    void emptiedBookDeletesNothing() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), numbered(12));
        syncOk(memory, a);
        syncOk(memory, a);  // the server lists the cards
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'kept' WHERE CNAME = 'c1'"));
        memory.book().clear();
        SyncSummary summary;
        const auto result = memory.sync(a, &summary);
        QVERIFY(!result);
        QCOMPARE(summary.heldDeletes, 11);  // the contact changed here would be kept anyway
        QVERIFY(result.error().contains(QStringLiteral("清空")));
        QCOMPARE(SyncFixture::contents(a).size(), 12);
        QVERIFY(memory.book().cards().isEmpty());
    }

    // A contact with a control character no card may hold is named with its field and left
    // here, at every sync until it is mended; one such card there is named when it comes
    // down, and not taken, and the others come down.
    void controlCharactersStayOutOfCards() {
        MemorySync memory;
        QStringList bell = contact(QStringLiteral("bell"));
        bell[5] = QStringLiteral("02\x01") + QStringLiteral("1234");
        QStringList tab = contact(QStringLiteral("tab"));
        tab[8] = QStringLiteral("a\tb\r\nc");  // tab and line breaks are text
        const QString a = memory.newFile(QStringLiteral("a"), {bell, tab});
        memory.book().put(QStringLiteral("good.vcf"),
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:good\r\nFN:good\r\nEND:VCARD\r\n");
        memory.book().put(QStringLiteral("bad.vcf"),
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bad\r\nFN:b\x0b"
                          "ad\r\nEND:VCARD\r\n");
        for (int run = 0; run < 2; ++run) {
            SyncSummary summary;
            syncOk(memory, a, &summary);
            QCOMPARE(summary.sent, run == 0 ? 1 : 0);
            QCOMPARE(summary.received, run == 0 ? 1 : 0);
            const QString problems = summary.problems.join(u'\n');
            QVERIFY2(summary.problems.size() == (run == 0 ? 2 : 1), qPrintable(problems));
            QVERIFY2(
                problems.contains(QStringLiteral("「bell」的「電話號碼」欄含有控制字元 U+0001")),
                qPrintable(problems));
            QVERIFY2(problems.contains(QStringLiteral("bad.vcf")) == (run == 0),
                     qPrintable(problems));
        }
        QCOMPARE(memory.book().cards().size(), 3);
        for (const QByteArray& card : memory.book().cards()) {
            if (!card.contains("UID:bad")) QVERIFY(!card.contains('\x01'));
        }
        QCOMPARE(SyncFixture::contents(a).size(), 3);
        QVERIFY(memory.book().card(QStringLiteral("bad.vcf")).contains('\x0b'));
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '02-1234' WHERE CNAME = 'bell'"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QVERIFY(summary.problems.isEmpty());
    }

    // A server that names every card twice in listings, reports and answers.
    void oneHrefIsOneCard() {
        MemorySync memory;
        memory.book().put(QStringLiteral("one.vcf"),
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nFN:one\r\nEND:VCARD\r\n");
        memory.book().faults.nameEachTwice = true;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.sent, 1);
        editThere(memory.book(), "FN:one", "FN:one\r\nX-CORVILO-TP:there");
        syncOk(memory, a, &summary);
        QCOMPARE(summary.received, 1);
        memory.book().faults.forgetTokens = true;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        QCOMPARE(SyncFixture::contents(a).size(), 2);
        QCOMPARE(memory.book().cards().size(), 2);
    }

    // The same on the wire: a server whose sync report and multiget name one card twice.
    void oneHrefIsOneCardOnTheWire() {
        int writes = 0;
        HostileServer server([&writes](const QByteArray& head) {
            if (head.startsWith("PUT")) {
                ++writes;
                return HostileServer::Answer{
                    "HTTP/1.1 201 Created\r\nETag: \"n\"\r\n"
                    "Content-Length: 0\r\n\r\n"};
            }
            const QByteArray etag = "<d:getetag>\"e1\"</d:getetag>";
            if (head.contains("Depth: 0")) {  // the sync report
                return HostileServer::Answer{twiceNamed(etag, "http://t/1")};
            }
            const QByteArray card =
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nFN:one\r\nEND:VCARD\r\n";
            return HostileServer::Answer{
                twiceNamed(etag + "<c:address-data>" + card + "</c:address-data>", QByteArray())};
        });
        MemorySync files;
        const QString a = files.newFile(QStringLiteral("a"));
        for (int run = 0; run < 2; ++run) {
            corvilo::data::ContactStore store;
            QVERIFY(store.open(a));
            corvilo::sync::DavTransport transport({});
            corvilo::sync::CardDavClient client(transport);
            corvilo::sync::CardDavBook book(client, server.url(QStringLiteral("/book/")));
            corvilo::sync::SyncEngine engine(store, book, testCardFormat(), QStringLiteral("t"));
            SyncSummary summary;
            const auto result = engine.run(&summary);
            QVERIFY2(result, qPrintable(result.error()));
            QCOMPARE(summary.received, run == 0 ? 1 : 0);
        }
        QCOMPARE(SyncFixture::contents(a).size(), 1);
        QCOMPARE(writes, 0);
    }

    // Another device changes the card between this sync's read and its write: the refused
    // write is settled in the same run, and both versions are on the server when it ends.
    void refusedWriteIsSettledInTheSameRun() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        const QString b = memory.newFile(QStringLiteral("b"));
        syncOk(memory, a);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'here'"));
        MemoryBook& book = memory.book();
        book.faults.beforeWrite = [&book](const QString&) {
            book.faults.beforeWrite = nullptr;
            editThere(book, "X-CORVILO-TP:x-5", "X-CORVILO-TP:there");
        };
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.conflicts, 1);
        const QMap<QString, QByteArray> cards = book.cards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cardHolding(book, "X-CORVILO-TP:here").isEmpty(), false);
        QCOMPARE(cardHolding(book, "X-CORVILO-TP:there").isEmpty(), false);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        syncOk(memory, b);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
    }

    // A card this file lost the version of (an answer without an etag, a state mended by
    // hand): sent as new, refused because the server has it, read back and agreed on.
    void cardThereWithoutKnownVersionIsReadBack() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(memory, a);
        syncOk(memory, a);
        SyncFixture::exec(a, QStringLiteral("UPDATE sync_card SET etag = NULL"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 0);
        QCOMPARE(memory.book().cards().size(), 1);
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT count(*) FROM sync_card "
                                                      "WHERE etag IS NOT NULL")),
                 QStringList{QStringLiteral("1")});
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
    }

    // A plan reads only the contacts marked changed since they last agreed with their card:
    // one account's plan must not hide a change from another's, and a change made while
    // the upload is on its way goes up with the next sync.
    void everyChangeHereGoesUpOnce() {
        MemorySync memory;
        MemoryBook work;
        const QString a = memory.newFile(QStringLiteral("a"), numbered(3));
        const auto syncWork = [&](SyncSummary* summary) {
            corvilo::data::ContactStore store;
            auto result = store.open(a);
            if (result) {
                corvilo::sync::SyncEngine engine(store, work, testCardFormat(),
                                                 QStringLiteral("work"));
                result = engine.run(summary);
            }
            QVERIFY2(result, qPrintable(result.error()));
        };
        SyncSummary summary;
        for (int pass = 0; pass < 2; ++pass) {
            syncOk(memory, a);
            syncWork(&summary);
        }
        QCOMPARE(summary.line(), SyncSummary().line());
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'one' WHERE CNAME = 'c1'"));
        const auto editDuringUpload = [&](corvilo::sync::SyncEngine& engine) {
            engine.setStageHook([&](corvilo::sync::SyncEngine::Stage stage) {
                if (stage != corvilo::sync::SyncEngine::Stage::BatchSent) return;
                SyncFixture::exec(a,
                                  QStringLiteral("UPDATE data SET TP = 'two' WHERE CNAME = 'c1'"));
            });
        };
        QVERIFY(memory.sync(a, &summary, editDuringUpload));
        QCOMPARE(summary.sent, 1);
        QVERIFY(!cardHolding(memory.book(), "X-CORVILO-TP:one").isEmpty());
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QVERIFY(!cardHolding(memory.book(), "X-CORVILO-TP:two").isEmpty());
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        syncWork(&summary);
        QCOMPARE(summary.sent, 1);
        QVERIFY(!cardHolding(work, "X-CORVILO-TP:two").isEmpty());
        syncWork(&summary);
        QCOMPARE(summary.line(), SyncSummary().line());
    }

    // A card that changes there at every write: the run gives up after a few rounds and
    // says so, and nothing is lost.
    void endlessRefusalsEndTheRunUnsettled() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(memory, a);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'here'"));
        MemoryBook& book = memory.book();
        int edits = 0;
        book.faults.beforeWrite = [&book, &edits](const QString& path) {
            QByteArray card = book.cards().value(path);
            if (card.isEmpty()) return;
            card.replace("END:VCARD", "X-EDIT:" + QByteArray::number(++edits) + "\r\nEND:VCARD");
            book.put(path.section(u'/', -1), card);
        };
        const auto result = memory.sync(a);
        QVERIFY(!result);
        QVERIFY2(result.error().contains(QStringLiteral("再同步一次")), qPrintable(result.error()));
        QVERIFY(edits >= corvilo::sync::SyncEngine::kRounds);
        QCOMPARE(SyncFixture::contents(a).filter(QStringLiteral("|here|")).size(), 1);
    }

    // A book far larger than the file comes down whole: every card is read (on several
    // threads) and stored, the one that cannot be read is named, the file's search indexes
    // are as they were, and nothing waits to go up for this account, while another account
    // of the file still has each new contact to send.
    void aLargeBookComesDownWhole() {
        MemorySync memory;
        const QString a = memory.newFile(QStringLiteral("a"));
        syncOk(memory, a);  // the account, with an empty book
        SyncFixture::exec(a, QStringLiteral("INSERT INTO sync_account (account, book) "
                                            "VALUES ('other', 'https://elsewhere.example/b/')"));
        const QString indexesSql = QStringLiteral(
            "SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'index' AND "
            "tbl_name = 'data' ORDER BY name");
        const QStringList indexes = SyncFixture::query(a, indexesSql);
        QVERIFY(indexes.size() >= 5);
        constexpr int kCards = 6000;
        const corvilo::sync::CardFormat format = testCardFormat();
        for (int i = 0; i < kCards; ++i) {
            const QStringList values = contact(QStringLiteral("n%1").arg(i));
            corvilo::data::ContactRecord record;
            for (int column = 0; column < 9; ++column) record[column] = values[column];
            const QString uid = QStringLiteral("u%1").arg(i);
            memory.book().put(uid + QStringLiteral(".vcf"), format.encode(record, uid));
            if (i == kCards / 2) memory.book().put(QStringLiteral("bad.vcf"), "no card");
        }
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.received, kCards);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY2(summary.problems[0].contains(QStringLiteral("bad.vcf")),
                 qPrintable(summary.problems[0]));
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(rows.size(), kCards);
        QVERIFY(rows.contains(contact(QStringLiteral("n%1").arg(kCards - 1)).join(u'|')));
        QCOMPARE(SyncFixture::query(a, indexesSql), indexes);
        const QString marked =
            QStringLiteral("SELECT count(*) FROM sync_changed WHERE account = '%1'");
        QCOMPARE(SyncFixture::query(a, marked.arg(QStringLiteral("test"))),
                 QStringList{QStringLiteral("0")});
        QCOMPARE(SyncFixture::query(a, marked.arg(QStringLiteral("other"))),
                 QStringList{QString::number(kCards)});
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 0);
        QCOMPARE(summary.received, 0);
        QCOMPARE(memory.book().cards().size(), kCards + 1);
    }
};

QTEST_GUILESS_MAIN(tst_SyncRules)
#include "tst_SyncRules.moc"
