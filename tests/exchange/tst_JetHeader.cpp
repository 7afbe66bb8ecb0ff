// The password check of an Access file's header, on the public sample files: none of them
// has a password, and each with one set, as Access sets it, is told; so is the Access 2007
// sample encrypted with a password.
#include <QTest>

#include "ExchangeFixtures.h"
#include "JetHeader.h"

using corvilo::exchange::JetHeader;
using namespace corvilo::test;

class tst_JetHeader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tellsAPassword_data();
    void tellsAPassword();
    void anotherFileHasNoPassword();
    void tellsAnEncryptedFile_data();
    void tellsAnEncryptedFile();
};

void tst_JetHeader::tellsAPassword_data() {
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QByteArray>("password");  // the bytes set at 0x42; empty for none
    QTest::addColumn<bool>("isProtected");

    const QByteArray utf16("p\0w", 3);
    QTest::newRow("Jet 3, none") << "nwind.mdb" << QByteArray() << false;
    QTest::newRow("Jet 3, one set") << "nwind.mdb" << QByteArray("secret") << true;
    QTest::newRow("Jet 3, its last byte only") << "nwind.mdb" << QByteArray(19, '\0') + "x" << true;
    QTest::newRow("Jet 4, none") << "DateTestDatabase.mdb" << QByteArray() << false;
    QTest::newRow("Jet 4, one set") << "DateTestDatabase.mdb" << utf16 << true;
    QTest::newRow("Jet 4, its last byte only")
        << "DateTestDatabase.mdb" << QByteArray(39, '\0') + "x" << true;
    QTest::newRow("ACE, none") << "ASampleDatabase.accdb" << QByteArray() << false;
    QTest::newRow("ACE, one set") << "ASampleDatabase.accdb" << utf16 << true;
}

void tst_JetHeader::tellsAPassword() {
    QFETCH(QString, sample);
    QFETCH(QByteArray, password);
    QFETCH(bool, isProtected);
    const QByteArray file = ExchangeFixtures::withPassword(
        ExchangeFixtures::read(QStringLiteral("jet/") + sample), password);
    QCOMPARE(JetHeader(QByteArrayView(file).first(4096)).hasPassword(), isProtected);
    // A page cut short is no Access header, with or without a password.
    QVERIFY(!JetHeader(QByteArrayView(file).first(0x50)).hasPassword());
}

// Bytes of another kind are no Access header, whatever the bytes where its password
// would be unmask to.
void tst_JetHeader::anotherFileHasNoPassword() {
    QByteArray page = ExchangeFixtures::read(QStringLiteral("jet/nwind.mdb")).first(4096);
    page = ExchangeFixtures::withPassword(page, "secret");
    page[4] = 'X';
    QVERIFY(!JetHeader(page).isAccessFile());
    QVERIFY(!JetHeader(page).hasPassword());
    QVERIFY(!JetHeader(QByteArray(4096, '\xA5')).hasPassword());
}

void tst_JetHeader::tellsAnEncryptedFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("isEncrypted");

    using ExchangeFixtures::OfficeEncryption;
    const QByteArray cryptoApi = ExchangeFixtures::encryptedAccdb(OfficeEncryption::Rc4CryptoApi);
    const QByteArray agile = ExchangeFixtures::encryptedAccdb(OfficeEncryption::Agile);
    const QByteArray plain = ExchangeFixtures::read(QStringLiteral("jet/ASampleDatabase.accdb"));
    QTest::newRow("ACE, plain") << plain << false;
    QTest::newRow("ACE, RC4 CryptoAPI") << cryptoApi << true;
    QTest::newRow("ACE, agile") << agile << true;
    QByteArray keyOnly = plain;
    keyOnly[0x3E] = static_cast<char>(keyOnly[0x3E] ^ 0x21);
    QTest::newRow("ACE, a key but no encryption named") << keyOnly << false;
    QByteArray noKey = cryptoApi;
    noKey.replace(0x3E, 4, plain.mid(0x3E, 4));
    QTest::newRow("ACE, an encryption named but no key") << noKey << false;
    QByteArray unknown = agile;
    unknown[0x299 + 2] = 5;
    QTest::newRow("ACE, an encryption version not known") << unknown << false;
    QByteArray tooLong = agile;
    tooLong[0x299 + 1] = 0x10;
    QTest::newRow("ACE, a structure longer than the page") << tooLong << false;
    // Jet 4 encodes its pages with the key alone, which libmdb reads.
    QByteArray jet4 = ExchangeFixtures::read(QStringLiteral("jet/DateTestDatabase.mdb"));
    jet4.replace(0x299, 6, agile.mid(0x299, 6));
    jet4[0x3E] = static_cast<char>(jet4[0x3E] ^ 0x21);
    QTest::newRow("Jet 4 with a key") << jet4 << false;
}

void tst_JetHeader::tellsAnEncryptedFile() {
    QFETCH(QByteArray, file);
    QFETCH(bool, isEncrypted);
    const JetHeader header(QByteArrayView(file).first(4096));
    QCOMPARE(header.isEncrypted(), isEncrypted);
    QVERIFY(!header.hasPassword());
    QVERIFY(!JetHeader(QByteArrayView(file).first(0x29E)).isEncrypted());
}

QTEST_GUILESS_MAIN(tst_JetHeader)
#include "tst_JetHeader.moc"
