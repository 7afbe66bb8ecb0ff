// A vCard import keeps each card whole beside its contact, and an export writes it again
// with everything it had (PHOTO, ORG, further numbers, X- properties), only an edited
// field's property rewritten; a contact deleted in any program takes its card with it.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ContactStore.h"
#include "ExchangeFixtures.h"
#include "ExportJob.h"
#include "ImportJob.h"
#include "KeptCard.h"
#include "TestDatabase.h"
#include "VCardFileSource.h"

using namespace corvilo;
using namespace corvilo::test;
namespace fixtures = corvilo::test::ExchangeFixtures;

namespace {

// Reads one card from the text and aborts the whole test program with the parser's message if that
// fails. QVERIFY can't be used here, because it returns without a value and this helper has to
// return a card.
exchange::KeptCard kept(const QByteArray& text) {
    QString error;
    std::optional<exchange::KeptCard> card = exchange::KeptCard::read(text, &error);
    if (!card) qFatal("card not read: %s", qPrintable(error));
    return *card;
}

// The property lines of a card (its what, not its folding), but for REV.
QByteArrayList propertyKeys(const exchange::KeptCard& card) {
    QByteArrayList keys;
    for (const exchange::KeptCard::Line& line : card.lines()) {
        // Lines that hold no property are skipped along with REV. The keys stay in card order and
        // duplicates are kept, so comparing two of these lists also compares order and repeats.
        if (line.property && line.property->name != "REV") keys.append(line.key);
    }
    return keys;
}

}  // namespace

class tst_WholeCardExchange : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    // Builds a data file from a fixture and returns its path. The store is local, so it is gone
    // before the caller changes the file through TestDatabase or exports it. The path comes from
    // the fixture's name alone: both iphone.vcf rows use iphone.vcf.mdb.
    QString importFixture(const QString& name) {
        const QString file = folder_.filePath(name + QStringLiteral(".mdb"));
        TestDatabase::create(file);
        data::ContactStore store;
        if (!store.open(file)) qFatal("no data file");
        exchange::VCardFileSource source(fixtures::path(QStringLiteral("kept/") + name),
                                         exchange::TextEncoding::big5());
        exchange::ImportJob job(store, source, {});
        exchange::ImportSummary summary;
        const platform::Result result = job.run(summary);
        if (!result) qFatal("import failed: %s", qPrintable(result.error()));
        return file;
    }

    // Every export goes to the same out.vcf, so the bytes are read back and returned before
    // another call can write there.
    QByteArray exportOf(const QString& file, exchange::ExportFormat format) {
        data::ContactStore store;
        if (!store.open(file)) qFatal("no data file");
        const QString out = folder_.filePath(QStringLiteral("out.vcf"));
        exchange::ExportOptions options;
        options.format = format;
        qint64 written = 0;
        const platform::Result result = exchange::ExportJob(store, out, options).run(&written);
        if (!result) qFatal("export failed: %s", qPrintable(result.error()));
        QFile exported(out);
        if (!exported.open(QIODevice::ReadOnly)) qFatal("no export");
        return exported.readAll();
    }

private Q_SLOTS:
    void anExportWritesTheWholeCard_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QByteArrayList>("rewritten");  // what the edit changes, as keys
        for (const char* name : {"iphone.vcf", "v4.vcf", "google.vcf", "khard.vcf"})
            QTest::newRow(name) << QString::fromLatin1(name) << QString() << QByteArrayList();
        // The UPDATE has no WHERE and so reaches every contact in the file. The expected key has
        // the new address but still carries the group and the types.
        QTest::newRow("phone edited")
            << QStringLiteral("iphone.vcf")
            << QStringLiteral("UPDATE data SET EMAIL = 'm@x.example'")
            << QByteArrayList{"ITEM1.EMAIL;TYPE=INTERNET,PREF:m@x.example"};
    }
    void anExportWritesTheWholeCard() {
        QFETCH(QString, name);
        QFETCH(QString, edit);
        QFETCH(QByteArrayList, rewritten);
        const QString file = importFixture(name);
        const exchange::KeptCard original = kept(fixtures::read(QStringLiteral("kept/") + name));
        if (!edit.isEmpty()) TestDatabase::exec(file, edit);
        // VCard30 is requested for every row, v4.vcf included, yet the version is compared with
        // the original card's below: a kept card goes out in its own version.
        const exchange::KeptCard exported = kept(exportOf(file, exchange::ExportFormat::VCard30));
        QByteArrayList expected = propertyKeys(original);
        QByteArrayList actual = propertyKeys(exported);
        // Takes out one occurrence per expected key, and fails if the export lacks it.
        for (const QByteArray& key : rewritten) QVERIFY(actual.removeOne(key));
        if (!rewritten.isEmpty()) {
            // With the new keys removed, the export must be short by exactly the edited
            // properties: one edit among ten properties leaves 9 against 10. Without this count,
            // the removeIf below would also hide properties the export had lost.
            QCOMPARE(expected.size() - actual.size(), rewritten.size());
            expected.removeIf([&](const QByteArray& key) { return !actual.contains(key); });
        }
        QCOMPARE(actual, expected);
        QCOMPARE(exported.version(), original.version());
    }

    // A phone's vCard 2.1 is kept as 3.0: its values decoded, its bare types named.
    void aPhoneCardIsKeptAs30() {
        const QString file = importFixture(QStringLiteral("phone21.vcf"));
        const exchange::KeptCard card = kept(exportOf(file, exchange::ExportFormat::VCard30));
        QCOMPARE(card.version(), exchange::VCardVersion::V30);
        const QByteArrayList keys = propertyKeys(card);
        // \x1f stands between the parts of a value. The literal is broken before "1" because a hex
        // escape takes in every hex digit after it, so \x1f1 would be read as one escape.
        for (const char* key : {"N:林\x1f美華", "ORG:美華花店", "TEL;TYPE=CELL,PREF:0933123456",
                                "TEL;TYPE=FAX,WORK:0227005678",
                                "X-ANDROID-CUSTOM:vnd.android.cursor.item/"
                                "nickname\x1f花花\x1f"
                                "1\x1f\x1f\x1f\x1f\x1f\x1f"
                                "\x1f\x1f\x1f\x1f\x1f\x1f\x1f"}) {
            QVERIFY2(keys.contains(QByteArray(key)), key);
        }
        QVERIFY(card.text().contains("PHOTO;ENCODING=b;TYPE=JPEG:AAECAwQF"));
        QCOMPARE(card.record()[data::kCName], QStringLiteral("林美華"));
        QCOMPARE(card.record()[data::kRemark].section(u'\n', 0, 0), QStringLiteral("週一公休"));
    }

    void aDeletedContactTakesItsCard() {
        const QString file = importFixture(QStringLiteral("google.vcf"));
        QCOMPARE(TestDatabase::queryText(file, QStringLiteral("SELECT count(*) FROM contact_card")),
                 QStringLiteral("1"));
        // The delete is plain SQL that bypasses ContactStore, so the card has to go by the data
        // file's own means. The count of 1 checked beforehand keeps the 0 from passing on an
        // import that stored no card.
        TestDatabase::exec(file, QStringLiteral("DELETE FROM data"));
        QCOMPARE(TestDatabase::queryText(file, QStringLiteral("SELECT count(*) FROM contact_card")),
                 QStringLiteral("0"));
        // The phone book still opens the file, its tables and trigger beside data.
        data::ContactStore store;
        QVERIFY(store.open(file));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_WholeCardExchange)
#include "tst_WholeCardExchange.moc"
