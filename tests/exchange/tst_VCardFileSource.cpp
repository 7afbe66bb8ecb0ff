// Reading a vCard file splits the lines on one thread and makes the contacts on another,
// reading each card into the memory of one already done with: what comes out must be
// exactly what reading the same bytes in one go gives, in the same order, whatever the
// cards before left in that memory.
#include <QTemporaryDir>
#include <QTest>

#include "TextEncoding.h"
#include "VCardCodec.h"
#include "VCardFileSource.h"

using namespace corvilo;
using exchange::SourceItem;
using exchange::SourceProblem;

namespace {

// Cards of every kind the two threads treat apart: good ones with a varying number of
// lines, vCard 2.1 in quoted-printable, a bad BASE64 (found when the contact is made), a
// line without a colon (found when the lines are split), text outside any card, and large
// cards the spare memory does not keep.
QByteArray mixedCards(int count) {
    QByteArray out;
    for (int i = 1; i <= count; ++i) {
        if (i % 31 == 0) out += "stray text outside a card\r\n";
        const bool v21 = i % 7 == 0;
        out += "BEGIN:VCARD\r\nVERSION:";
        out += v21 ? "2.1\r\n" : "3.0\r\n";
        out += "FN:Person " + QByteArray::number(i) + "\r\n";
        for (int t = 0; t < i % 5; ++t)
            out += "TEL;TYPE=CELL:09" + QByteArray::number(i * 10 + t) + "\r\n";
        if (i % 3 == 0) out += "item1.EMAIL:p" + QByteArray::number(i) + "@example.org\r\n";
        if (v21) out += "NOTE;ENCODING=QUOTED-PRINTABLE:line=0Aand=20more\r\n";
        if (i % 13 == 0) out += "NOTE;ENCODING=b:@@not base64@@\r\n";
        if (i % 17 == 0) out += "a line without its colon\r\n";
        if (i % 29 == 0) out += "NOTE:" + QByteArray(200 * 1024, 'x') + "\r\n";
        if (i % 11 == 0) out += "ORG:Company " + QByteArray::number(i) + "\r\n";
        out += "END:VCARD\r\n";
    }
    return out;
}

QString itemText(const data::ContactRecord& record, qint64 line, const QStringList& skipped,
                 const QByteArray& card) {
    QStringList values;
    for (const QString& value : record.values) values.append(value);
    return QStringLiteral("card %1 [%2] [%3] %4")
        .arg(line)
        .arg(values.join(u'|'), skipped.join(u','), QString::fromUtf8(card));
}

QString problemText(qint64 line, const QString& message) {
    return QStringLiteral("problem %1 %2").arg(line).arg(message);
}

// What reading the bytes in one go on this thread gives.
QStringList readAtOnce(const QByteArray& bytes) {
    QStringList seen;
    exchange::VCardParser parser(
        [&](exchange::ContactCard&& card) {
            seen.append(itemText(card.record, card.line, card.skipped, card.text));
            return true;
        },
        [&](const exchange::VCardProblem& problem) {
            seen.append(problemText(problem.line, problem.message));
            return true;
        },
        exchange::TextEncoding::big5(), true);
    if (!parser.feed(bytes) || !parser.finish()) seen.append(QStringLiteral("stopped"));
    return seen;
}

}  // namespace

class tst_VCardFileSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void givesWhatOneReadingGivesInOrder_data();
    void givesWhatOneReadingGivesInOrder();
};

void tst_VCardFileSource::givesWhatOneReadingGivesInOrder_data() {
    QTest::addColumn<int>("stopAfter");  // events taken before a handler stops; -1 none
    QTest::newRow("whole file") << -1;
    QTest::newRow("stopped by a contact's handler") << 4500;
    QTest::newRow("stopped at the first event") << 1;
}

void tst_VCardFileSource::givesWhatOneReadingGivesInOrder() {
    QFETCH(int, stopAfter);
    const QByteArray bytes = mixedCards(6000);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cards.vcf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QStringList expected = readAtOnce(bytes);
    QVERIFY(expected.size() > 6000);
    // Each kind of problem is there: of a contact made, of a line split, outside a card.
    for (const QString& kind :
         {QStringLiteral("BASE64"), QStringLiteral("格式不對"), QStringLiteral("不是 vCard")})
        QVERIFY2(expected.filter(kind).size() > 100, qPrintable(kind));
    if (stopAfter >= 0) expected = expected.first(stopAfter);

    QStringList seen;
    qint64 lastDone = -1;
    qint64 total = 0;
    const auto taken = [&] { return stopAfter < 0 || seen.size() < stopAfter; };
    exchange::VCardFileSource source(path, exchange::TextEncoding::big5());
    const platform::Result result = source.read(
        [&](SourceItem&& item) {
            seen.append(itemText(item.record, item.position, item.skipped, item.card));
            return taken();
        },
        [&](const SourceProblem& problem) {
            seen.append(problemText(problem.position, problem.message));
            return taken();
        },
        [&](qint64 done, qint64 all) {
            if (done < lastDone) return false;
            lastDone = done;
            total = all;
            return true;
        });
    QVERIFY2(result, qPrintable(result.error()));
    QCOMPARE(seen.size(), expected.size());
    for (qsizetype i = 0; i < seen.size(); ++i) QCOMPARE(seen[i], expected[i]);
    if (stopAfter < 0) QCOMPARE(lastDone, total);
}

QTEST_GUILESS_MAIN(tst_VCardFileSource)
#include "tst_VCardFileSource.moc"
