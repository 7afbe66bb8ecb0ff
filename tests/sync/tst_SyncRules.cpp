#include <QTest>

#include "MemorySync.h"
#include "SyncFixture.h"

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

// Another device edits the card that holds `from`.
void editThere(MemoryBook& book, const QByteArray& from, const QByteArray& to) {
    const QString path = cardHolding(book, from);
    QVERIFY2(!path.isEmpty(), from.constData());
    QByteArray card = book.cards().value(path);
    book.put(path.section(u'/', -1), card.replace(from, to));
}

}  // namespace

// The sync's rules against an address book in memory: both directions, conflicts, and a
// connection that goes at every request of a sync, which the next run makes good.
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
};

QTEST_GUILESS_MAIN(tst_SyncRules)
#include "tst_SyncRules.moc"
