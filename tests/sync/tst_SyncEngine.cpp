#include <QRegularExpression>
#include <QTest>

#include "ContactStore.h"
#include "SyncTestCase.h"
#include "VCardWireFormat.h"

using namespace corvilo::test;

using corvilo::sync::SyncSummary;

namespace {

QStringList rowsOf(const QList<QStringList>& contacts) {
    QStringList rows;
    for (const QStringList& values : contacts) rows.append(values.join(u'|'));
    rows.sort();
    return rows;
}

QStringList contact(const QString& name) {
    return SyncFixture::contact(name);
}

// The count a fresh open of the file takes from the file itself, without counting its rows;
// nothing when the file no longer vouches for it.
std::optional<std::int64_t> keptCount(const QString& file) {
    corvilo::data::ContactStore store;
    return store.open(file) ? store.storedCount() : std::nullopt;
}

// Has the file keep its count, as after a save in the phone book.
void keepCount(const QString& file) {
    corvilo::data::ContactStore store;
    QVERIFY(store.open(file));
    (void)store.count();
    corvilo::data::ContactRecord added;
    added[corvilo::data::kCName] = QStringLiteral("新增");
    QVERIFY(store.insert(added));
    QVERIFY(keptCount(file).has_value());
}

}  // namespace

// Two-way sync of real data files through a real Radicale: both directions, edits,
// deletes, conflicts, the first sync's merge, reused rowids, and syncs that stop half-way.
class tst_SyncEngine : public SyncTestCase {
    Q_OBJECT

private Q_SLOTS:
    void twoFilesEndUpTheSame() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"), {contact(QStringLiteral("甲")), contact(QStringLiteral("乙"))});
        const QString b = fixture_->newFile(QStringLiteral("b"), {contact(QStringLiteral("丙"))});
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 2);
        syncOk(b, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.received, 2);
        syncOk(a, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.sent, 0);
        const QStringList expected =
            rowsOf({contact(QStringLiteral("甲")), contact(QStringLiteral("乙")),
                    contact(QStringLiteral("丙"))});
        QCOMPARE(SyncFixture::contents(a), expected);
        QCOMPARE(SyncFixture::contents(b), expected);
        QCOMPARE(fixture_->serverCards().size(), 3);
        // Nothing changed: nothing moves.
        syncOk(a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
    }

    // A sync writes its own tables in the data file; the count the file keeps stays true
    // through every kind of sync (one that only sends, one that adds and deletes contacts
    // here, one with nothing to do), so that the phone book opens without counting the rows.
    void syncsKeepTheCountTrue() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"), {contact(QStringLiteral("甲")), contact(QStringLiteral("乙"))});
        const QString b = fixture_->newFile(QStringLiteral("b"), {contact(QStringLiteral("丙"))});
        keepCount(a);
        keepCount(b);
        if (QTest::currentTestFailed()) return;
        syncOk(a);  // sends only: its writes are the sync's own state
        QCOMPARE(keptCount(a), SyncFixture::contents(a).size());
        syncOk(b);  // receives three contacts
        QCOMPARE(keptCount(b), SyncFixture::contents(b).size());
        SyncFixture::exec(b, QStringLiteral("DELETE FROM data WHERE CNAME = '甲'"));
        QCOMPARE(keptCount(b), std::nullopt);  // another program's delete
        syncOk(b);
        SyncSummary summary;
        syncOk(a, &summary);  // adds 丙 and deletes 甲 here
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.deletedHere, 1);
        const qsizetype rows = SyncFixture::contents(a).size();
        QCOMPARE(keptCount(a), rows);
        syncOk(a, &summary);  // nothing to do
        QCOMPARE(summary.line(), SyncSummary().line());
        QCOMPARE(keptCount(a), rows);
    }

    void firstSyncLinksEqualContacts() {
        const QStringList shared = contact(QStringLiteral("共同"));
        const QString a =
            fixture_->newFile(QStringLiteral("a"), {shared, contact(QStringLiteral("a1"))});
        const QString b =
            fixture_->newFile(QStringLiteral("b"), {shared, shared, contact(QStringLiteral("b1"))});
        syncOk(a);
        SyncSummary summary;
        syncOk(b, &summary);
        QCOMPARE(summary.linked, 1);
        // The second copy in b is a contact of its own and goes up as one.
        QCOMPARE(summary.sent, 2);
        syncOk(a);
        const QStringList expected =
            rowsOf({shared, shared, contact(QStringLiteral("a1")), contact(QStringLiteral("b1"))});
        QCOMPARE(SyncFixture::contents(a), expected);
        QCOMPARE(SyncFixture::contents(b), expected);
        QCOMPARE(fixture_->serverCards().size(), 4);
    }

    void editsAndDeletesTravelBothWays() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"), {contact(QStringLiteral("x")), contact(QStringLiteral("y")),
                                  contact(QStringLiteral("z"))});
        const QString b = fixture_->newFile(QStringLiteral("b"));
        syncOk(a);
        syncOk(b);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '02-1234' WHERE CNAME = 'x'"));
        SyncFixture::exec(b, QStringLiteral("UPDATE data SET EMAIL = 'y@b' WHERE CNAME = 'y'"));
        SyncFixture::exec(b, QStringLiteral("DELETE FROM data WHERE CNAME = 'z'"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        syncOk(b, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.deletedThere, 1);
        syncOk(a, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.deletedHere, 1);
        QStringList x = contact(QStringLiteral("x"));
        x[5] = QStringLiteral("02-1234");
        QStringList y = contact(QStringLiteral("y"));
        y[6] = QStringLiteral("y@b");
        QCOMPARE(SyncFixture::contents(a), rowsOf({x, y}));
        QCOMPARE(SyncFixture::contents(b), rowsOf({x, y}));
        QCOMPARE(fixture_->serverCards().size(), 2);
    }

    void conflictKeepsBothVersions() {
        const QString a = fixture_->newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        const QString b = fixture_->newFile(QStringLiteral("b"));
        syncOk(a);
        syncOk(b);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'from a'"));
        SyncFixture::exec(b, QStringLiteral("UPDATE data SET TP = 'from b'"));
        syncOk(a);
        SyncSummary summary;
        syncOk(b, &summary);
        QCOMPARE(summary.conflicts, 1);
        syncOk(a);
        const QStringList inB = SyncFixture::contents(b);
        QCOMPARE(inB.size(), 2);
        QCOMPARE(SyncFixture::contents(a), inB);
        QCOMPARE(inB.filter(QStringLiteral("|from a|")).size(), 1);
        QCOMPARE(inB.filter(QStringLiteral("|from b|")).size(), 1);
        // The server's version is the marked one; the local edit is kept unmarked.
        QVERIFY(inB.filter(QStringLiteral("|from a|"))[0].contains(QStringLiteral("同步衝突")));
        QVERIFY(!inB.filter(QStringLiteral("|from b|"))[0].contains(QStringLiteral("同步衝突")));
        QCOMPARE(fixture_->serverCards().size(), 2);
    }

    void deleteAgainstChangeKeepsTheChange_data() {
        QTest::addColumn<bool>("deleteFirst");
        QTest::newRow("deleted here, changed there") << false;
        QTest::newRow("changed here, deleted there") << true;
    }
    void deleteAgainstChangeKeepsTheChange() {
        QFETCH(bool, deleteFirst);
        const QString a = fixture_->newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        const QString b = fixture_->newFile(QStringLiteral("b"));
        syncOk(a);
        syncOk(b);
        SyncFixture::exec(a, QStringLiteral("DELETE FROM data"));
        SyncFixture::exec(b, QStringLiteral("UPDATE data SET TP = 'kept'"));
        syncOk(deleteFirst ? a : b);
        syncOk(deleteFirst ? b : a);
        syncOk(deleteFirst ? a : b);
        QStringList kept = contact(QStringLiteral("x"));
        kept[5] = QStringLiteral("kept");
        QCOMPARE(SyncFixture::contents(a), rowsOf({kept}));
        QCOMPARE(SyncFixture::contents(b), rowsOf({kept}));
        QCOMPARE(fixture_->serverCards().size(), 1);
    }

    // A link that never learnt its card's version (a server that sent no ETag for the
    // write): a contact deleted here is deleted there only if the card is still the version
    // both sides agreed on; one changed there since comes back here.
    void deleteWithoutKnownVersion_data() {
        QTest::addColumn<bool>("changedThere");
        QTest::newRow("unchanged on the server") << false;
        QTest::newRow("changed on the server") << true;
    }
    void deleteWithoutKnownVersion() {
        QFETCH(bool, changedThere);
        const QString a = fixture_->newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(a);
        SyncFixture::exec(a, QStringLiteral("UPDATE sync_card SET etag = NULL"));
        QStringList there = contact(QStringLiteral("x"));
        if (changedThere) {
            const QString name = SyncFixture::query(a, QStringLiteral("SELECT path FROM sync_card"))
                                     .value(0)
                                     .section(u'/', -1);
            there[5] = QStringLiteral("there");
            QString card = fixture_->serverCards().value(0);
            card.replace(QStringLiteral("x-5"), there[5]);
            QVERIFY(fixture_->putCard(name, card.toUtf8()));
        }
        SyncFixture::exec(a, QStringLiteral("DELETE FROM data"));
        SyncSummary summary;
        syncOk(a, &summary);
        syncOk(a);
        if (changedThere) {
            QCOMPARE(summary.received, 1);
            QCOMPARE(SyncFixture::contents(a), rowsOf({there}));
            QCOMPARE(fixture_->serverCards().size(), 1);
            QVERIFY(fixture_->serverCards()[0].contains(QStringLiteral("X-CORVILO-TP:there")));
        } else {
            QCOMPARE(summary.deletedThere, 1);
            QVERIFY(SyncFixture::contents(a).isEmpty());
            QVERIFY(fixture_->serverCards().isEmpty());
        }
        QVERIFY(
            SyncFixture::query(a, QStringLiteral("SELECT path FROM sync_card WHERE etag IS NULL"))
                .isEmpty());
    }

    void reusedRowidIsANewContact() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"), {contact(QStringLiteral("r1")), contact(QStringLiteral("r2"))});
        syncOk(a);
        const QString before = fixture_->serverCards().filter(QStringLiteral("r2-1")).value(0);
        // Another program deletes the last row and adds one: SQLite gives it the same rowid.
        SyncFixture::exec(a, QStringLiteral("DELETE FROM data WHERE CNAME = 'r2'"));
        SyncFixture::exec(a, QStringLiteral("INSERT INTO data (CNAME) VALUES ('new')"));
        QCOMPARE(
            SyncFixture::query(a, QStringLiteral("SELECT rowid FROM data WHERE CNAME = 'new'")),
            QStringList{QStringLiteral("2")});
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.deletedThere, 1);
        QCOMPARE(summary.sent, 1);
        const QStringList cards = fixture_->serverCards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.filter(QStringLiteral("r2-1")).size(), 0);
        const QString added = cards.filter(QStringLiteral("X-CORVILO-CNAME:new")).value(0);
        QVERIFY(!added.isEmpty());
        // Not the old card rewritten: a card of its own, with a UID of its own.
        const auto uidOf = [](const QString& card) {
            return card.section(QStringLiteral("UID:"), 1).section(u'\r', 0, 0);
        };
        QVERIFY(uidOf(added) != uidOf(before));
    }

    // The sync's trigger on `data` opens like any data file; one that only borrows its
    // name does not.
    void onlyTheSyncsOwnTriggerIsAccepted() {
        const QString a = fixture_->newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(a);
        corvilo::data::ContactStore store;
        const auto opened = store.open(a);
        QVERIFY2(opened, qPrintable(opened.error()));
        store.close();
        SyncFixture::exec(
            a, QStringLiteral("DROP TRIGGER sync_card_contact_deleted;"
                              "CREATE TRIGGER sync_card_contact_deleted AFTER DELETE ON data "
                              "BEGIN DELETE FROM data; END;"));
        QVERIFY(!store.open(a));
        QVERIFY(!fixture_->sync(a));
    }

    // Cards written past Radicale's own checks, as other servers keep them.
    void cardsFromOtherClients() {
        const QString a = fixture_->newFile(QStringLiteral("a"));
        QVERIFY(fixture_->placeCard(
            QStringLiteral("twin1.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:twin\r\nFN:Twin One\r\nN:;;;;\r\nEND:VCARD\r\n"));
        QVERIFY(fixture_->placeCard(
            QStringLiteral("twin2.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:twin\r\nFN:Twin Two\r\nN:;;;;\r\nEND:VCARD\r\n"));
        const QString longName = QString(300, u'長');
        QVERIFY(fixture_->placeCard(
            QStringLiteral("long.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:long\r\nFN:x\r\nN:;;;;\r\nX-CORVILO-CNAME:" +
                longName.toUtf8() + "\r\nEND:VCARD\r\n"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.received, 2);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY(summary.problems[0].contains(QStringLiteral("太長")));
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.filter(QStringLiteral("Twin ")).size(), 2);
        // The card the file cannot hold is left on the server as it was.
        QCOMPARE(fixture_->serverCards().size(), 3);
        // Two cards with one UID are two contacts; an edit of one goes back to its own
        // place, with the UID it had (the server refuses a card whose UID changed).
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '9' WHERE CNAME = 'Twin One'"));
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        const QStringList cards = fixture_->serverCards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards.filter(QStringLiteral("UID:twin\r")).size(), 2);
        QCOMPARE(cards.filter(QStringLiteral("X-CORVILO-TP:9")).size(), 1);
        QCOMPARE(cards.filter(QStringLiteral("Twin Two")).filter(QStringLiteral("TP:9")).size(), 0);
    }

    // Control characters XML cannot carry: a contact holding one is not sent (so the
    // server's answers stay readable for every device), and a card holding one that
    // another client put there spoils only itself.
    void controlCharactersSpoilNoAnswer() {
        QStringList bell = contact(QStringLiteral("bell"));
        bell[8] = QStringLiteral("ring\x01");
        const QString a =
            fixture_->newFile(QStringLiteral("a"), {bell, contact(QStringLiteral("x"))});
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY(summary.problems[0].contains(QStringLiteral("「備註」欄含有控制字元 U+0001")));
        const QByteArray other =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other\r\nFN:other\r\nEND:VCARD\r\n";
        QVERIFY(fixture_->putCard(QStringLiteral("other.vcf"), other));
        QVERIFY(fixture_->putCard(QStringLiteral("tab.vcf"),
                                  QByteArray(other).replace("other", "vt\x0b")));
        const QString b = fixture_->newFile(QStringLiteral("b"));
        syncOk(b, &summary);
        QCOMPARE(summary.received, 2);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY2(summary.problems[0].contains(QStringLiteral("tab.vcf")),
                 qPrintable(summary.problems[0]));
        QCOMPARE(SyncFixture::contents(b).size(), 2);
        QVERIFY(SyncFixture::contents(b).filter(QStringLiteral("other")).size() == 1);
    }

    // A first sync of more cards than a few multigets hold: the cards of each answer are
    // read while the next ones come, one that spoils its answer among them; every other
    // card is stored once, and the next sync has nothing to take or send.
    void manyCardsComeDownInSeveralAnswers() {
        constexpr int kCards = 700;
        for (int i = 0; i < kCards; ++i) {
            const QByteArray name = "n" + QByteArray::number(i);
            QVERIFY(fixture_->placeCard(QString::fromLatin1(name + ".vcf"),
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + name +
                                            "\r\nFN:" + name + "\r\nN:;;;;\r\nEND:VCARD\r\n"));
        }
        QVERIFY(fixture_->putCard(
            QStringLiteral("tab.vcf"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:tab\r\nFN:vt\x0b\r\nN:;;;;\r\nEND:VCARD\r\n"));
        const QString a = fixture_->newFile(QStringLiteral("a"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.received, kCards);
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY2(summary.problems[0].contains(QStringLiteral("tab.vcf")),
                 qPrintable(summary.problems[0]));
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(rows.size(), kCards);
        for (int i : {0, kCards / 2, kCards - 1}) {
            const QString name = QStringLiteral("n%1|").arg(i);
            QCOMPARE(
                rows.filter(QRegularExpression(u'^' + QRegularExpression::escape(name))).size(), 1);
        }
        syncOk(a, &summary);
        QCOMPARE(summary.received, 0);
        QCOMPARE(summary.sent, 0);
    }

    // With the program's own vCards on the wire, every field comes back as it was sent.
    void realVCardsKeepEveryField() {
        const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
        QStringList tricky = contact(QStringLiteral("陳, 大文; \\ 🎉"));
        tricky[1] = QStringLiteral("  Chan  ");
        tricky[4] = QStringLiteral("台北市;中正區,重慶南路\n二樓");
        tricky[8] = QStringLiteral("第一行\n第二行\n\t縮排 ") + QString(300, u'長');
        QStringList sparse(9);
        sparse[1] = QStringLiteral("Only English");
        QStringList longest = contact(QStringLiteral("long"));
        longest[0] = QString(255, u'名');
        const QString a = fixture_->newFile(QStringLiteral("a"), {tricky, sparse, longest});
        const QString b = fixture_->newFile(QStringLiteral("b"));
        QVERIFY(fixture_->sync(a, nullptr, QStringLiteral("wonder"), &vcard));
        QVERIFY(fixture_->sync(b, nullptr, QStringLiteral("wonder"), &vcard));
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
        QCOMPARE(SyncFixture::contents(b).size(), 3);
        SyncSummary summary;
        for (const QString& file : {a, b}) {
            QVERIFY(fixture_->sync(file, &summary, QStringLiteral("wonder"), &vcard));
            QCOMPARE(summary.line(), SyncSummary().line());
        }
        QVERIFY(fixture_->serverCards().filter(QStringLiteral("VERSION:3.0")).size() == 3);
    }

    void forgottenTokenAndWrongPassword() {
        const QString a = fixture_->newFile(QStringLiteral("a"), {contact(QStringLiteral("x"))});
        syncOk(a);
        SyncFixture::exec(
            a, QStringLiteral(
                   "UPDATE sync_account SET sync_token = 'http://radicale.org/ns/sync/bogus'"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        QCOMPARE(SyncFixture::contents(a), rowsOf({contact(QStringLiteral("x"))}));

        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'pending'"));
        const auto refused = fixture_->sync(a, &summary, QStringLiteral("wrong"));
        QVERIFY(!refused);
        QVERIFY(refused.error().contains(QStringLiteral("密碼")));
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
    }
};

QTEST_GUILESS_MAIN(tst_SyncEngine)
#include "tst_SyncEngine.moc"
