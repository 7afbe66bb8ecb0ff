// The password check of an Access file's header, on the public sample files: none of them
// has a password, and each with one set, as Access sets it, is told.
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

QTEST_GUILESS_MAIN(tst_JetHeader)
#include "tst_JetHeader.moc"
