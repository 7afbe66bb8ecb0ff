// Cards we write, read by python3-vobject, the parser a CardDAV server in Debian uses.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ExchangeFixtures.h"
#include "VCardCodec.h"

using namespace corvilo::test;

using namespace corvilo::exchange;
using corvilo::data::ContactRecord;
using ExchangeFixtures::record;

// Writes two contacts as vCards in version 3.0 and again in 4.0, saves them to a temporary file,
// has a Python script read that file and compares the JSON it prints with the values expected. The
// data function supplies the version, so one test body runs once for each and branches where the
// two spell a property differently. The declaration below lets the version travel through a test
// data column.
Q_DECLARE_METATYPE(corvilo::exchange::VCardVersion)

namespace {

// Every card of the file as vobject reads it; fails the test when vobject reports an error.
QJsonArray readWithVobject(const QString& file) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(CORVILO_EXCHANGE_TESTS "/read_vcards.py"), file});
    // The order counts: an exit code means something only after a normal exit. A process that
    // cannot start or runs past 60 seconds fails at the first condition.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        // The empty array does not stop the test here; the caller's check on the number of cards
        // does.
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Expects each property as an array of objects with a "value". A missing property gives an empty
// list, and a value that is not a string gives an empty text, which is why the structured ADR is
// not read through here.
QStringList values(const QJsonObject& card, const QString& name) {
    QStringList texts;
    const QJsonArray properties = card.value(name).toArray();
    for (const auto& property : properties)
        texts.append(property.toObject().value(QStringLiteral("value")).toString());
    return texts;
}

}  // namespace

class tst_VCardClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vobjectReadsWhatWeWrite_data();
    void vobjectReadsWhatWeWrite();
};

void tst_VCardClients::vobjectReadsWhatWeWrite_data() {
    QTest::addColumn<VCardVersion>("version");
    QTest::newRow("3.0") << VCardVersion::V30;
    QTest::newRow("4.0") << VCardVersion::V40;
}

void tst_VCardClients::vobjectReadsWhatWeWrite() {
    QFETCH(VCardVersion, version);
    // The first contact fills every field, with separators, a backslash, line breaks and
    // characters outside the BMP. The second leaves most empty, and its remark of 200 three-byte
    // characters is 600 bytes of UTF-8, so it must survive folding.
    const QList<ContactRecord> contacts{
        record({QStringLiteral("王小明"), QStringLiteral("Ming Wang"), QStringLiteral("男"),
                QStringLiteral("1985-07-20"), QStringLiteral("台北市\n忠孝東路一段1號"),
                QStringLiteral("02-2345-6789"), QStringLiteral("ming@example.com"),
                QStringLiteral("12345678"), QStringLiteral("a, b; c \\ d\n第二行 😀 𠀀")}),
        record({{},
                QStringLiteral("Peter Chan"),
                {},
                QStringLiteral("明年"),
                {},
                {},
                {},
                {},
                QString(200, QChar(0x4E2D))}),
    };
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("out.vcf"));
    QByteArray data;
    for (int i = 0; i < contacts.size(); ++i)
        data += writeCard(contacts[i],
                          QStringLiteral("urn:uuid:00000000-0000-0000-0000-00000000000%1").arg(i),
                          version);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
    // Closing flushes the buffered bytes before the other process opens the file.
    out.close();

    const QJsonArray cards = readWithVobject(file);
    QCOMPARE(cards.size(), 2);
    const QJsonObject first = cards[0].toObject();
    // Both names are written as FN, the Chinese one first; the comparison depends on that order.
    QCOMPARE(values(first, QStringLiteral("FN")),
             (QStringList{QStringLiteral("王小明"), QStringLiteral("Ming Wang")}));
    QCOMPARE(values(first, QStringLiteral("TEL")), QStringList{QStringLiteral("02-2345-6789")});
    QCOMPARE(values(first, QStringLiteral("EMAIL")),
             QStringList{QStringLiteral("ming@example.com")});
    QCOMPARE(values(first, QStringLiteral("NOTE")),
             QStringList{contacts[0][corvilo::data::kRemark]});
    QCOMPARE(values(first, QStringLiteral("UID")),
             QStringList{QStringLiteral("urn:uuid:00000000-0000-0000-0000-000000000000")});
    const QJsonObject address = first.value(QStringLiteral("ADR"))
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value(QStringLiteral("value"))
                                    .toObject();
    QCOMPARE(address.value(QStringLiteral("street")).toString(),
             contacts[0][corvilo::data::kAddress]);
    // Version 4.0 has standard properties for gender and messaging and a birthday without dashes.
    // In 3.0 these become X- properties, and the address is repeated as LABEL.
    if (version == VCardVersion::V40) {
        QCOMPARE(values(first, QStringLiteral("BDAY")), QStringList{QStringLiteral("19850720")});
        QCOMPARE(values(first, QStringLiteral("GENDER")), QStringList{QStringLiteral("M;男")});
        QCOMPARE(values(first, QStringLiteral("IMPP")),
                 QStringList{QStringLiteral("icq:12345678")});
    } else {
        QCOMPARE(values(first, QStringLiteral("BDAY")), QStringList{QStringLiteral("1985-07-20")});
        QCOMPARE(values(first, QStringLiteral("X-GENDER")), QStringList{QStringLiteral("男")});
        QCOMPARE(values(first, QStringLiteral("X-ICQ")), QStringList{QStringLiteral("12345678")});
        QCOMPARE(values(first, QStringLiteral("LABEL")),
                 QStringList{contacts[0][corvilo::data::kAddress]});
    }
    const QJsonObject second = cards[1].toObject();
    QCOMPARE(values(second, QStringLiteral("FN")), QStringList{QStringLiteral("Peter Chan")});
    // Text that is no date has to come through BDAY unchanged in both versions.
    QCOMPARE(values(second, QStringLiteral("BDAY")), QStringList{QStringLiteral("明年")});
    QCOMPARE(values(second, QStringLiteral("NOTE")),
             QStringList{contacts[1][corvilo::data::kRemark]});
}

QTEST_GUILESS_MAIN(tst_VCardClients)
#include "tst_VCardClients.moc"
