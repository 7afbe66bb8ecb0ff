// Cards of other clients through a real Radicale, with vdirsyncer and khard as the other
// device: a one-field edit in Corvilo reaches that device as the edited property and REV,
// every other property as it was; the device's own edit to a property outside the nine
// fields and Corvilo's to one of them merge.
#include <QFile>
#include <QTest>

#include "CardLines.h"
#include "OtherDevice.h"
#include "SyncFixture.h"
#include "VCardWireFormat.h"

using namespace corvilo::test;
using corvilo::sync::SyncSummary;

namespace {

QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(CORVILO_CARD_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("fixture %s is missing", qPrintable(name));
    return file.readAll();
}

// What a card says, property by property, but for REV.
QByteArrayList keys(const QByteArray& card) {
    QByteArrayList keys;
    for (const corvilo::exchange::CardLine& line : corvilo::exchange::splitCardLines(card)) {
        if (line.property && line.property->name != "REV") keys.append(line.key);
    }
    return keys;
}

QByteArrayList missingFrom(const QByteArrayList& a, QByteArrayList b) {
    QByteArrayList missing;
    for (const QByteArray& key : a) {
        if (!b.removeOne(key)) missing.append(key);
    }
    return missing;
}

}  // namespace

class tst_OtherDevice : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncFixture> fixture_;
    corvilo::sync::CardFormat vcard_ = corvilo::sync::vcardWireFormat();

    void syncOk(const QString& file, SyncSummary* summary = nullptr) {
        const auto result = fixture_->sync(file, summary, QStringLiteral("wonder"), &vcard_);
        QVERIFY2(result, qPrintable(result.error()));
    }
    void deviceSyncs(OtherDevice& device) {
        QString error;
        QVERIFY2(device.sync(&error), qPrintable(error));
    }

private Q_SLOTS:
    void init() {
        // Plain http on the loopback, which vdirsyncer speaks without a certificate to trust.
        fixture_ = std::make_unique<SyncFixture>(false);
        QString error;
        QVERIFY2(fixture_->start(&error), qPrintable(error));
    }
    void cleanup() { fixture_.reset(); }

    void oneEditReachesTheOtherDevice_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QByteArray>("property");  // the one property the edit changes
        QTest::addColumn<QString>("shown");        // what khard then shows of it
        QTest::newRow("phone") << QStringLiteral("iphone.vcf")
                               << QStringLiteral("UPDATE data SET TP = '0911-111-111'")
                               << QByteArray("TEL") << QStringLiteral("0911-111-111");
        QTest::newRow("4.0") << QStringLiteral("v4.vcf")
                             << QStringLiteral("UPDATE data SET EMAIL = 'jd@example.com'")
                             << QByteArray("EMAIL") << QStringLiteral("jd@example.com");
        QTest::newRow("google") << QStringLiteral("google.vcf")
                                << QStringLiteral("UPDATE data SET BDAY = '1985-12-02'")
                                << QByteArray("BDAY") << QStringLiteral("Birthday: 12/02/85");
        QTest::newRow("khard") << QStringLiteral("khard.vcf")
                               << QStringLiteral("UPDATE data SET ADDRESS = '1 Guting Rd'")
                               << QByteArray("ADR") << QStringLiteral("1 Guting Rd");
    }
    void oneEditReachesTheOtherDevice() {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QByteArray, property);
        QFETCH(QString, shown);
        OtherDevice device(fixture_->book(), QStringLiteral("alice"), QStringLiteral("wonder"));
        QVERIFY(device.addCard(QStringLiteral("card.vcf"), fixture(file)));
        deviceSyncs(device);
        const QString a = fixture_->newFile(QStringLiteral("a"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.received, 1);
        // The card as the server keeps it, before and after the edit.
        const QByteArray before = fixture_->serverCards().value(0).toUtf8();
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 0);

        corvilo::test::SyncFixture::exec(a, sql);
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        deviceSyncs(device);
        const QByteArray after = device.cards().value(QStringLiteral("card.vcf"));
        const QByteArrayList gone = missingFrom(keys(before), keys(after));
        const QByteArrayList come = missingFrom(keys(after), keys(before));
        QCOMPARE(gone.size(), 1);
        QCOMPARE(come.size(), 1);
        QVERIFY2(gone[0].startsWith(property) && come[0].startsWith(property), come[0].constData());
        QVERIFY(after.contains("\nREV:"));
        QVERIFY2(device.show(QString()).contains(shown), qPrintable(device.show(QString())));
    }

    // khard changes ORG there, Corvilo the telephone here: both stay, with no conflict.
    void theOtherDevicesEditMerges() {
        OtherDevice device(fixture_->book(), QStringLiteral("alice"), QStringLiteral("wonder"));
        QVERIFY(device.addCard(QStringLiteral("card.vcf"), fixture(QStringLiteral("khard.vcf"))));
        deviceSyncs(device);
        const QString a = fixture_->newFile(QStringLiteral("a"));
        syncOk(a);
        QString error;
        QVERIFY2(device.edit(QStringLiteral("Mei-Ling"), QStringLiteral("Formosa Tea Co."),
                             QStringLiteral("Formosa Tea Ltd."), &error),
                 qPrintable(error));
        deviceSyncs(device);
        corvilo::test::SyncFixture::exec(a,
                                         QStringLiteral("UPDATE data SET TP = '+886 900 000 000'"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.conflicts, 0);
        syncOk(a, &summary);
        QCOMPARE(summary.conflicts, 0);
        deviceSyncs(device);
        QCOMPARE(device.cards().size(), 1);
        const QByteArray card = device.cards().first();
        QVERIFY2(card.contains("ORG:Formosa Tea Ltd.") && card.contains("+886 900 000 000"),
                 card.constData());
        QVERIFY(!card.contains("+886 912 345 678"));
        QCOMPARE(fixture_->serverCards().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_OtherDevice)
#include "tst_OtherDevice.moc"
