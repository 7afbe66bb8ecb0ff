// Cards kept whole through the sync, against an address book in memory with the program's
// own vCard format: a one-field edit here changes that field's property and REV on the
// server and nothing else; the remarks' property lines edit their properties; changes to
// different properties on the two sides merge; a conflict keeps the server's whole card;
// a delete here keeps a card changed there anywhere.
#include <QFile>
#include <QTest>

#include "CardLines.h"
#include "ContactStore.h"
#include "ImportJob.h"
#include "MemorySync.h"
#include "SyncFixture.h"
#include "VCardFileSource.h"
#include "VCardWireFormat.h"

using namespace corvilo::test;
using corvilo::sync::SyncSummary;

namespace {

QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(CORVILO_CARD_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture %s is missing", qPrintable(name));
    return file.readAll();
}

// The content lines of a card, unfolded, in order.
QList<QByteArray> contentLines(QByteArray card) {
    card.replace("\r\n", "\n");
    card.replace("\n ", "").replace("\n\t", "");
    QList<QByteArray> lines = card.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The lines of `a` that `b` lacks, but for REV.
QList<QByteArray> linesMissingFrom(const QByteArray& a, const QByteArray& b) {
    QList<QByteArray> rest = contentLines(b);
    QList<QByteArray> missing;
    for (const QByteArray& line : contentLines(a)) {
        if (line.startsWith("REV")) continue;
        if (!rest.removeOne(line)) missing.append(line);
    }
    return missing;
}

}  // namespace

class tst_WholeCards : public QObject {
    Q_OBJECT

    // A data file synced with a book that holds the card `name` of another device.
    QString fileWithCard(MemorySync& memory, const QString& name, const QByteArray& card) {
        memory.setFormat(corvilo::sync::vcardWireFormat());
        memory.book().put(name, card);
        const QString file = memory.newFile(QStringLiteral("a"));
        syncOk(memory, file);
        return file;
    }

    void syncOk(MemorySync& memory, const QString& file, SyncSummary* summary = nullptr) {
        const auto result = memory.sync(file, summary);
        QVERIFY2(result, qPrintable(result.error()));
    }

private Q_SLOTS:
    // An imported card's first upload is the whole card, with its new UID.
    void anImportedCardGoesUpWhole() {
        MemorySync memory;
        memory.setFormat(corvilo::sync::vcardWireFormat());
        const QString a = memory.newFile(QStringLiteral("a"));
        {
            corvilo::data::ContactStore store;
            QVERIFY(store.open(a));
            corvilo::exchange::VCardFileSource source(
                QStringLiteral(CORVILO_CARD_FIXTURES "/iphone.vcf"),
                corvilo::exchange::TextEncoding::big5());
            corvilo::exchange::ImportSummary imported;
            QVERIFY(corvilo::exchange::ImportJob(store, source, {}).run(imported));
        }
        syncOk(memory, a);
        QCOMPARE(memory.book().cards().size(), 1);
        // Property by property what the phone's card said, but for the UID and with a REV.
        const auto keys = [](const QByteArray& card) {
            QByteArrayList keys;
            for (const corvilo::exchange::CardLine& line :
                 corvilo::exchange::splitCardLines(card)) {
                if (line.property && line.property->name != "UID" && line.property->name != "REV")
                    keys.append(line.key);
            }
            return keys;
        };
        const QByteArray sent = memory.book().cards().first();
        QCOMPARE(keys(sent), keys(fixture(QStringLiteral("iphone.vcf"))));
        QVERIFY(sent.contains("\r\nREV:"));
        QVERIFY(!sent.contains("5F1D2C3B-4A59-4E6B-8C7D-1A2B3C4D5E6F"));
    }

    void oneEditChangesOneProperty_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QByteArray>("removed");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("phone") << QStringLiteral("iphone.vcf")
                               << QStringLiteral("UPDATE data SET TP = '0911-111-111'")
                               << QByteArray("TEL;type=CELL;type=VOICE;type=pref:0912-345-678")
                               << QByteArray("TEL;type=CELL;type=VOICE;type=pref:0911-111-111");
        QTest::newRow("4.0") << QStringLiteral("v4.vcf")
                             << QStringLiteral("UPDATE data SET EMAIL = 'jd@example.com'")
                             << QByteArray("EMAIL;TYPE=work:jane.doe@example.com")
                             << QByteArray("EMAIL;TYPE=work:jd@example.com");
        QTest::newRow("google") << QStringLiteral("google.vcf")
                                << QStringLiteral("UPDATE data SET BDAY = '1985-12-02'")
                                << QByteArray("BDAY:1985-12-01") << QByteArray("BDAY:1985-12-02");
        QTest::newRow("khard") << QStringLiteral("khard.vcf")
                               << QStringLiteral("UPDATE data SET ADDRESS = '1 Guting Rd'")
                               << QByteArray("ADR;TYPE=home:;;12 Guting Rd;Taipei;;100;Taiwan")
                               << QByteArray("ADR;TYPE=home:;;1 Guting Rd;;;;");
    }
    void oneEditChangesOneProperty() {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QByteArray, removed);
        QFETCH(QByteArray, added);
        MemorySync memory;
        const QByteArray card = fixture(file);
        const QString a = fileWithCard(memory, QStringLiteral("card.vcf"), card);
        // A sync without an edit sends nothing: the card stays byte for byte.
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 0);
        QCOMPARE(memory.book().card(QStringLiteral("card.vcf")), card);

        SyncFixture::exec(a, sql);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(summary.problems, QStringList());
        const QByteArray after = memory.book().card(QStringLiteral("card.vcf"));
        QCOMPARE(linesMissingFrom(card, after), QList<QByteArray>{removed});
        QCOMPARE(linesMissingFrom(after, card), QList<QByteArray>{added});
        QVERIFY(after.contains("\nREV:2"));
    }

    // A contact linked before its card was kept: the card is read from the server before
    // the edit goes up, so the edit is made to it.
    void aCardLinkedBeforeCardsWereKeptIsReadFirst() {
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("iphone.vcf"));
        const QString a = fileWithCard(memory, QStringLiteral("card.vcf"), card);
        SyncFixture::exec(a, QStringLiteral("DELETE FROM contact_card"));
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '0911-111-111'"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        const QByteArray after = memory.book().card(QStringLiteral("card.vcf"));
        QCOMPARE(linesMissingFrom(card, after),
                 QList<QByteArray>{"TEL;type=CELL;type=VOICE;type=pref:0912-345-678"});
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT count(*) FROM contact_card")),
                 QStringList{QStringLiteral("1")});
    }

    void remarkLinesAreAView() {
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("iphone.vcf"));
        const QString a = fileWithCard(memory, QStringLiteral("card.vcf"), card);
        const QString remark = SyncFixture::query(a, QStringLiteral("SELECT REMARK FROM data"))[0];
        QVERIFY2(remark.contains(QStringLiteral("\n電話 (公司專線): 02-2345-6789")),
                 qPrintable(remark));
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET REMARK = replace(replace(REMARK, "
                                            "'02-2345-6789', '02-2345-0000'), '喜歡烏龍茶', "
                                            "'喜歡紅茶')"));
        syncOk(memory, a);
        const QByteArray after = memory.book().card(QStringLiteral("card.vcf"));
        QCOMPARE(linesMissingFrom(card, after),
                 (QList<QByteArray>{"item2.TEL:02-2345-6789", "NOTE:喜歡烏龍茶"}));
        QCOMPARE(linesMissingFrom(after, card),
                 (QList<QByteArray>{"item2.TEL:02-2345-0000", "NOTE:喜歡紅茶"}));
        // Down and up again: nothing more changes.
        const QString b = memory.newFile(QStringLiteral("b"));
        syncOk(memory, b);
        SyncSummary summary;
        syncOk(memory, b, &summary);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 0);
        QCOMPARE(memory.book().card(QStringLiteral("card.vcf")), after);
    }

    // Another device's change outside the nine fields and ours to one of them merge, also
    // when the card changes between our read and our write.
    void changesToDifferentPropertiesMerge_data() {
        QTest::addColumn<bool>("race");
        QTest::newRow("between syncs") << false;
        QTest::newRow("between read and write") << true;
    }
    void changesToDifferentPropertiesMerge() {
        QFETCH(bool, race);
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("khard.vcf"));
        const QString name = QStringLiteral("card.vcf");
        const QString a = fileWithCard(memory, name, card);
        QByteArray there = card;
        there.replace("ORG:Formosa Tea Co.", "ORG:Formosa Tea Ltd.");
        if (race) {
            auto done = std::make_shared<bool>(false);
            MemoryBook* book = &memory.book();
            book->faults.beforeWrite = [book, name, there, done](const QString&) {
                if (*done) return;
                *done = true;
                book->put(name, there);
            };
        } else {
            memory.book().put(name, there);
        }
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '+886 900 000 000'"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.conflicts, 0);
        // In step within the one run: the next sends nothing.
        const QByteArray after = memory.book().card(name);
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 0);
        QCOMPARE(memory.book().card(name), after);
        QCOMPARE(memory.book().cards().size(), 1);
        QCOMPARE(linesMissingFrom(card, after),
                 (QList<QByteArray>{"ORG:Formosa Tea Co.", "TEL;TYPE=cell:+886 912 345 678"}));
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT TP FROM data")),
                 QStringList{QStringLiteral("+886 900 000 000")});
    }

    // Our edit answered as taken and not kept, then another device's change outside the
    // nine fields to the card the server still had: both reach the card, no conflict.
    void anEditTheServerDidNotKeepMergesWithALaterChange() {
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("khard.vcf"));
        const QString name = QStringLiteral("card.vcf");
        const QString a = fileWithCard(memory, name, card);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '+886 900 000 000'"));
        memory.book().faults.keepNoWrites = true;
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(memory.book().card(name), card);
        QByteArray there = card;
        there.replace("ORG:Formosa Tea Co.", "ORG:Formosa Tea Ltd.");
        memory.book().put(name, there);
        memory.book().faults.keepNoWrites = false;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.conflicts, 0);
        const QByteArray after = memory.book().card(name);
        QCOMPARE(linesMissingFrom(there, after),
                 QList<QByteArray>{"TEL;TYPE=cell:+886 912 345 678"});
        QVERIFY2(after.contains("TEL;TYPE=cell:+886 900 000 000"), after.constData());
        QCOMPARE(memory.book().cards().size(), 1);
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT TP FROM data")),
                 QStringList{QStringLiteral("+886 900 000 000")});
        syncOk(memory, a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        QCOMPARE(memory.book().card(name), after);
    }

    // The same property changed on both sides: kept twice, the server's copy with its
    // whole card, another device's edit to TITLE included.
    void aConflictKeepsTheServersWholeCard() {
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("iphone.vcf"));
        const QString name = QStringLiteral("card.vcf");
        const QString a = fileWithCard(memory, name, card);
        QByteArray there = card;
        there.replace("0912-345-678", "0912-999-999").replace("TITLE:經理", "TITLE:協理");
        memory.book().put(name, there);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '0911-111-111'"));
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.conflicts, 1);
        syncOk(memory, a);
        QCOMPARE(memory.book().cards().size(), 2);
        const QByteArray server = memory.book().card(name);
        QCOMPARE(linesMissingFrom(there, server), QList<QByteArray>{"NOTE:喜歡烏龍茶"});
        QVERIFY(server.contains("NOTE:【同步衝突】"));
        // Ours is a card of its own, made from the card as last agreed: PHOTO and the rest.
        QByteArray own;
        for (const QByteArray& other : memory.book().cards())
            if (other != server) own = other;
        QCOMPARE(linesMissingFrom(card, own),
                 (QList<QByteArray>{"TEL;type=CELL;type=VOICE;type=pref:0912-345-678",
                                    "UID:5F1D2C3B-4A59-4E6B-8C7D-1A2B3C4D5E6F"}));
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT TP FROM data ORDER BY TP")),
                 (QStringList{QStringLiteral("0911-111-111"), QStringLiteral("0912-999-999")}));
    }

    // A delete here of a card changed there outside the nine fields keeps it, with the
    // change; a delete of an unchanged one goes up, and its kept card goes with it.
    void aDeleteHereKeepsACardChangedThere() {
        MemorySync memory;
        const QByteArray card = fixture(QStringLiteral("google.vcf"));
        const QString name = QStringLiteral("card.vcf");
        const QString a = fileWithCard(memory, name, card);
        QByteArray there = card;
        there.replace("TITLE:Engineer", "TITLE:Senior Engineer");
        memory.book().put(name, there);
        SyncFixture::exec(a, QStringLiteral("DELETE FROM data"));
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT count(*) FROM contact_card")),
                 QStringList{QStringLiteral("0")});
        SyncSummary summary;
        syncOk(memory, a, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(summary.deletedThere, 0);
        QCOMPARE(memory.book().card(name), there);
        QCOMPARE(SyncFixture::query(a, QStringLiteral("SELECT ENAME FROM data")),
                 QStringList{QStringLiteral("John Smith")});

        SyncFixture::exec(a, QStringLiteral("DELETE FROM data"));
        syncOk(memory, a, &summary);
        QCOMPARE(summary.deletedThere, 1);
        QVERIFY(memory.book().cards().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_WholeCards)
#include "tst_WholeCards.moc"
