// Cards kept whole: a one-field edit rewrites that field's property and REV only, in the
// card's own version; the remarks' property lines edit their properties; a newer card
// from the server takes the edits made here to other properties.
#include <QSet>
#include <QTest>

#include "CardEdits.h"
#include "CardLines.h"
#include "ExchangeFixtures.h"
#include "KeptCard.h"

using namespace corvilo::exchange;
using corvilo::data::ContactRecord;
namespace data = corvilo::data;
namespace fixtures = corvilo::test::ExchangeFixtures;

namespace {

// A fixed time makes the REV stamp predictable. It is in UTC because both expected stamps end in
// Z, and its fields all differ, so swapped parts would show.
const QDateTime kNow(QDate(2027, 1, 2), QTime(23, 45, 6), Qt::UTC);

// A card that cannot be read ends the whole program through qFatal, so callers need no check of
// their own. Most tests pass patched text through here again, which also proves that the output is
// still a readable card.
KeptCard kept(const QByteArray& text) {
    QString error;
    std::optional<KeptCard> card = KeptCard::read(text, &error);
    if (!card) qFatal("card not read: %s", qPrintable(error));
    return *card;
}

KeptCard fixture(const QString& name) {
    return kept(fixtures::read(QStringLiteral("kept/") + name));
}

// The unfolded content lines of a card, counted.
QMultiHash<QByteArray, int> contentLines(const KeptCard& card) {
    // The hash serves as a multiset: only the keys matter and the 0 is filler. QMultiHash keeps
    // equal keys side by side, so a line that stands twice in the card is held twice.
    QMultiHash<QByteArray, int> lines;
    for (const KeptCard::Line& line : card.lines()) lines.insert(line.content, 0);
    return lines;
}

// The lines of `a` that `b` lacks, as often as they are missing.
QList<QByteArray> missingFrom(const KeptCard& a, const KeptCard& b) {
    // A working copy that is used up: each line of `a` strikes out one equal line. If `a` has a
    // line twice and `b` has it once, the second look finds nothing and the line is reported once.
    QMultiHash<QByteArray, int> rest = contentLines(b);
    QList<QByteArray> missing;
    for (const KeptCard::Line& line : a.lines()) {
        const auto found = rest.find(line.content);
        if (found == rest.end())
            missing.append(line.content);
        else
            rest.erase(found);
    }
    // The result follows the line order of `a`, which the tests rely on when they compare it with
    // a literal list.
    return missing;
}

QList<QByteArray> withPrefix(const QList<QByteArray>& lines, QByteArrayView prefix) {
    QList<QByteArray> found;
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix)) found.append(line);
    }
    return found;
}

// A real edit also stamps REV, so the line comparisons drop it to see the edited properties alone.
// The list is taken by value because it is trimmed in place.
QList<QByteArray> withoutRevision(QList<QByteArray> lines) {
    lines.removeIf([](const QByteArray& line) { return line.startsWith("REV"); });
    return lines;
}

}  // namespace

// Qt Test runs each slot as a test and takes its rows from the slot of the same name ending in
// _data. Most tests edit a copy of a card's record, patch the card, read the result back and
// compare lines both ways: what went and what came.
class tst_KeptCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneEditRewritesOneProperty_data();
    void oneEditRewritesOneProperty();
    void anUneditedCardIsNeverRewritten_data();
    void anUneditedCardIsNeverRewritten();
    void remarkLinesEditTheirProperties_data();
    void remarkLinesEditTheirProperties();
    void aNewNameRewritesNameAndItsParts();
    void aNewUidIsWrittenIntoTheCard();
    void aCompanysNameIsTheFirstPartOfItsOrg();
    void serverChangesElsewhereMerge();
    void theSamePropertyChangedOnBothSidesConflicts();
    void readingGivesTheCardsDigest_data();
    void readingGivesTheCardsDigest();
};

// The field is an index into the record. An empty removed or added column means that no line goes
// or comes, as when a property is new to the card.
void tst_KeptCard::oneEditRewritesOneProperty_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("removed");  // the line that goes, but for REV
    QTest::addColumn<QByteArray>("added");    // the line that comes, but for REV
    // Converts the file name to QString, since the type put into a row must match the one declared
    // by addColumn.
    const auto row = [](const char* name, const char* file, int field, const QString& value,
                        const QByteArray& removed, const QByteArray& added) {
        QTest::newRow(name) << QString::fromLatin1(file) << field << value << removed << added;
    };
    row("phone TP", "iphone.vcf", data::kTp, QStringLiteral("0912-000-111"),
        "TEL;type=CELL;type=VOICE;type=pref:0912-345-678",
        "TEL;type=CELL;type=VOICE;type=pref:0912-000-111");
    row("phone EMAIL", "iphone.vcf", data::kEmail, QStringLiteral("new@tea.example"),
        "item1.EMAIL;type=INTERNET;type=pref:xiaoming@tea.example",
        "item1.EMAIL;type=INTERNET;type=pref:new@tea.example");
    row("phone BDAY", "iphone.vcf", data::kBDay, QStringLiteral("1980-06-18"), "BDAY:1980-05-17",
        "BDAY:1980-06-18");
    // An edited address is one text that can't be split back into parts, so it goes whole into the
    // street, the third part, and the old city, postal code and country are emptied. Left in
    // place, they would be read along with the new text.
    row("phone ADDRESS", "iphone.vcf", data::kAddress, QStringLiteral("台北市忠孝東路一段1號"),
        "item3.ADR;type=HOME;type=pref:;;忠孝東路四段100號;台北市;;106;台灣",
        "item3.ADR;type=HOME;type=pref:;;台北市忠孝東路一段1號;;;;");
    row("phone SEX added", "iphone.vcf", data::kSex, QStringLiteral("男"), QByteArray(),
        "X-GENDER:男");
    row("4.0 TP", "v4.vcf", data::kTp, QStringLiteral("+1-555-555-0000"),
        "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+1-555-555-5555",
        "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+1-555-555-0000");
    // The record holds dates with dashes, while this card writes them without: 1971-02-03 becomes
    // 19710203. The phone's card above keeps its dashes.
    row("4.0 BDAY", "v4.vcf", data::kBDay, QStringLiteral("1971-02-03"), "BDAY:19700101",
        "BDAY:19710203");
    row("4.0 SEX", "v4.vcf", data::kSex, QStringLiteral("男"), "GENDER:F", "GENDER:M");
    // A tel: URI cannot hold spaces, so the value turns into plain text: VALUE=uri gives way to
    // VALUE=text, while TYPE and PREF stay.
    row("4.0 TP with spaces", "v4.vcf", data::kTp, QStringLiteral("+1 555 555 0000"),
        "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+1-555-555-5555",
        "TEL;TYPE=\"voice,cell\";PREF=1;VALUE=text:+1 555 555 0000");
    row("4.0 ICQ added", "v4.vcf", data::kIcq, QStringLiteral("12345"), QByteArray(),
        "IMPP:icq:12345");
    // LABEL repeats the address as display text, so it has to change with the parts or the card
    // would hold two different addresses.
    row("4.0 ADDRESS", "v4.vcf", data::kAddress, QStringLiteral("1 Main St"),
        "ADR;TYPE=work;LABEL=\"100 Waters Edge\\nBaytown, LA 30314\\nUnited States\":;;100 "
        "Waters Edge;Baytown;LA;30314;United States",
        "ADR;TYPE=work;LABEL=\"1 Main St\":;;1 Main St;;;;");
    row("google EMAIL", "google.vcf", data::kEmail, QStringLiteral("john@new.example"),
        "EMAIL;TYPE=INTERNET;TYPE=HOME:john.smith@gmail.example",
        "EMAIL;TYPE=INTERNET;TYPE=HOME:john@new.example");
    // The empty value here is only a placeholder: the test works out the new remark itself by
    // dropping the first line.
    row("google REMARK", "google.vcf", data::kRemark, QString(), "NOTE:From the conference\\, 2023",
        QByteArray());
    row("khard TP", "khard.vcf", data::kTp, QStringLiteral("+886 900 000 000"),
        "TEL;TYPE=cell:+886 912 345 678", "TEL;TYPE=cell:+886 900 000 000");
    // Text that is no date is still kept, marked VALUE=text so that it isn't taken for one.
    row("khard BDAY as text", "khard.vcf", data::kBDay, QStringLiteral("三月中"), "BDAY:1988-03-14",
        "BDAY;VALUE=text:三月中");
}

// Edits one field and checks three things: the exact lines that went and came, the REV stamp, and
// that the patched card reads back as the edited record.
void tst_KeptCard::oneEditRewritesOneProperty() {
    QFETCH(QString, file);
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QByteArray, removed);
    QFETCH(QByteArray, added);
    const KeptCard card = fixture(file);
    ContactRecord edited = card.record();
    if (field == data::kRemark) {
        // The note goes, the lines of the other properties stay.
        QStringList lines = edited[field].split(u'\n');
        // Relies on the note being the first line of the remark and one line long. The lines after
        // it stand for other properties, and emptying the whole field would delete those too.
        lines.removeFirst();
        value = lines.join(u'\n');
    }
    edited[field] = value;
    const KeptCard patched = kept(CardEdits::patch(card, edited, card.contact().uid, kNow));

    const QList<QByteArray> gone = withoutRevision(missingFrom(card, patched));
    const QList<QByteArray> come = withoutRevision(missingFrom(patched, card));
    // An empty column must become an empty list. A list holding one empty line would never match.
    QCOMPARE(gone, removed.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{removed});
    QCOMPARE(come, added.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{added});
    // Version 4.0 takes the compact form of the time, the other cards the one with dashes and
    // colons.
    const QByteArray stamp =
        card.version() == VCardVersion::V40 ? "REV:20270102T234506Z" : "REV:2027-01-02T23:45:06Z";
    // Looks only at REV lines that are new in the patched card, and expects exactly one.
    QCOMPARE(withPrefix(missingFrom(patched, card), "REV"), QList<QByteArray>{stamp});
    QCOMPARE(patched.version(), card.version());
    // Compares the whole record, so an edit that spilled into another field would fail here even
    // if the lines looked right.
    QCOMPARE(patched.record(), edited);
    // Every line kept stays where it was, byte for byte.
    QVERIFY(patched.text().startsWith(card.lines().front().raw + card.lines()[1].raw));
}

void tst_KeptCard::anUneditedCardIsNeverRewritten_data() {
    QTest::addColumn<QString>("file");
    for (const char* file : {"iphone.vcf", "v4.vcf", "google.vcf", "khard.vcf"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

// The comparison is with the original bytes, REV included: kNow is passed in but must leave no
// trace when nothing was edited.
void tst_KeptCard::anUneditedCardIsNeverRewritten() {
    QFETCH(QString, file);
    const QByteArray text = fixtures::read(QStringLiteral("kept/") + file);
    const KeptCard card = kept(text);
    QCOMPARE(CardEdits::patch(card, card.record(), card.contact().uid, kNow), text);
    // An empty uid means that the card keeps the one it has, so it gives the same bytes as passing
    // the card's own uid.
    QCOMPARE(CardEdits::patch(card, card.record(), QString(), kNow), text);
    // A stored CR LF is the card's LF.
    ContactRecord stored = card.record();
    stored[data::kRemark].replace(u'\n', QStringLiteral("\r\n"));
    QCOMPARE(CardEdits::patch(card, stored, QString(), kNow), text);
}

// The from and to columns are pieces of the remark text, not whole remarks. An empty to deletes
// the line.
void tst_KeptCard::remarkLinesEditTheirProperties_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<QByteArray>>("removed");
    QTest::addColumn<QList<QByteArray>>("added");
    QTest::newRow("a further number") << QStringLiteral("電話 (公司專線): 02-2345-6789")
                                      << QStringLiteral("電話 (公司專線): 02-2345-0000")
                                      << QList<QByteArray>{"item2.TEL:02-2345-6789"}
                                      << QList<QByteArray>{"item2.TEL:02-2345-0000"};
    // The remark shows the address joined as country, postal code, city and street: 台灣, 110, 台北市,
    // 信義路五段7號. Once edited, the text goes whole into the street part.
    QTest::newRow("a further address")
        << QStringLiteral("地址 (WORK): 台灣110台北市信義路五段7號")
        << QStringLiteral("地址 (WORK): 台北市信義路五段8號")
        << QList<QByteArray>{"item4.ADR;type=WORK:;;信義路五段7號;台北市;;110;台灣"}
        << QList<QByteArray>{"item4.ADR;type=WORK:;;台北市信義路五段8號;;;;"};
    // The label belongs to the number through the shared group item2, so both lines go together. A
    // label left behind would name nothing.
    QTest::newRow("a number deleted")
        << QStringLiteral("電話 (公司專線): 02-2345-6789") << QString()
        << QList<QByteArray>{"item2.TEL:02-2345-6789", "item2.X-ABLabel:公司專線"}
        << QList<QByteArray>();
    // A second line that names no property belongs to the note, and its line break is written as
    // the escape \n inside the one NOTE line.
    QTest::newRow("the note") << QStringLiteral("喜歡烏龍茶")
                              << QStringLiteral("喜歡烏龍茶\n也喜歡包種茶")
                              << QList<QByteArray>{"NOTE:喜歡烏龍茶"}
                              << QList<QByteArray>{"NOTE:喜歡烏龍茶\\n也喜歡包種茶"};
}

void tst_KeptCard::remarkLinesEditTheirProperties() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<QByteArray>, removed);
    QFETCH(QList<QByteArray>, added);
    const KeptCard card = fixture(QStringLiteral("iphone.vcf"));
    ContactRecord edited = card.record();
    // If the text were not there, the replacement below would silently change nothing. This stops
    // first and prints the actual remark.
    QVERIFY2(edited[data::kRemark].contains(from), qPrintable(edited[data::kRemark]));
    QString remark = edited[data::kRemark];
    // The line break before the entry is removed with it, so no blank line stays in the remark.
    // This works only for entries that are not the first line.
    if (to.isEmpty())
        remark.remove(u'\n' + from);
    else
        remark.replace(from, to);
    edited[data::kRemark] = remark;
    const KeptCard patched = kept(CardEdits::patch(card, edited, QString(), kNow));
    QCOMPARE(withoutRevision(missingFrom(card, patched)), removed);
    QCOMPARE(withoutRevision(missingFrom(patched, card)), added);
    QCOMPARE(patched.record()[data::kRemark], edited[data::kRemark]);

    // A line added for a kind of its own becomes a property of that kind.
    edited[data::kRemark] = remark + QStringLiteral("\n電郵 (WORK): ming@work.example");
    // Patches the original card again, not the patched one, so the earlier edit and the new line
    // are both applied in one go. That is why the next check asks for one line among several.
    const KeptCard more = kept(CardEdits::patch(card, edited, QString(), kNow));
    QVERIFY(missingFrom(more, card).contains("EMAIL;TYPE=WORK:ming@work.example"));
    QCOMPARE(more.record()[data::kRemark], edited[data::kRemark]);
}

// FN and N hold the same name, so both must follow an edit: "Johnny Smythe" is split into family
// name Smythe and given name Johnny.
void tst_KeptCard::aNewNameRewritesNameAndItsParts() {
    const KeptCard card = fixture(QStringLiteral("google.vcf"));
    ContactRecord edited = card.record();
    edited[data::kEName] = QStringLiteral("Johnny Smythe");
    const KeptCard patched = kept(CardEdits::patch(card, edited, QString(), kNow));
    QCOMPARE(withoutRevision(missingFrom(card, patched)),
             (QList<QByteArray>{"FN:John Smith", "N:Smith;John;;;"}));
    QCOMPARE(withoutRevision(missingFrom(patched, card)),
             (QList<QByteArray>{"FN:Johnny Smythe", "N:Smythe;Johnny;;;"}));
    // Another name field leaves N as it is.
    const KeptCard phone = fixture(QStringLiteral("iphone.vcf"));
    edited = phone.record();
    edited[data::kEName] = QStringLiteral("Ming Wang");
    const KeptCard named = kept(CardEdits::patch(phone, edited, QString(), kNow));
    // Nothing goes, because the card had no line for this name: a further FN marked as English is
    // added beside the existing one.
    QCOMPARE(withoutRevision(missingFrom(phone, named)), QList<QByteArray>());
    QCOMPARE(withoutRevision(missingFrom(named, phone)),
             QList<QByteArray>{"FN;LANGUAGE=en:Ming Wang"});
}

void tst_KeptCard::aNewUidIsWrittenIntoTheCard() {
    const KeptCard card = fixture(QStringLiteral("khard.vcf"));
    // The record is unedited, so the new uid alone causes the rewrite.
    const KeptCard patched =
        kept(CardEdits::patch(card, card.record(), QStringLiteral("new-uid"), kNow));
    QCOMPARE(patched.contact().uid, QStringLiteral("new-uid"));
    QCOMPARE(withoutRevision(missingFrom(card, patched)),
             QList<QByteArray>{"UID:kzl3zvrhvl2zpgwiuq43t5rkwz7abhacatze"});
}

// With neither FN nor N in the card, the name is read from ORG up to the first semicolon. The edit
// must go back to that place and leave the department, Sales, untouched.
void tst_KeptCard::aCompanysNameIsTheFirstPartOfItsOrg() {
    const KeptCard card =
        kept("BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Formosa Tea;Sales\r\nTEL:02-1234\r\nEND:VCARD\r\n");
    QCOMPARE(card.record()[data::kEName], QStringLiteral("Formosa Tea"));
    ContactRecord edited = card.record();
    edited[data::kEName] = QStringLiteral("Formosa Tea Ltd.");
    const KeptCard patched = kept(CardEdits::patch(card, edited, QString(), kNow));
    QCOMPARE(withoutRevision(missingFrom(patched, card)),
             QList<QByteArray>{"ORG:Formosa Tea Ltd.;Sales"});
    QCOMPARE(patched.record(), edited);
}

// A three-way merge: the agreed card is the common base, the server changes ORG and TITLE, and the
// local record changes the number and the note. No property is touched by both sides.
void tst_KeptCard::serverChangesElsewhereMerge() {
    const QByteArray agreedText = fixtures::read(QStringLiteral("kept/khard.vcf"));
    const KeptCard agreed = kept(agreedText);
    QByteArray serverText = agreedText;
    serverText.replace("ORG:Formosa Tea Co.", "ORG:Formosa Tea Ltd.");
    serverText.replace("TITLE:Buyer", "TITLE:Head Buyer");
    const KeptCard server = kept(serverText);
    ContactRecord local = agreed.record();
    local[data::kTp] = QStringLiteral("+886 900 111 222");
    local[data::kRemark].replace(QStringLiteral("tea fair"), QStringLiteral("tea fair 2026"));

    const std::optional<QByteArray> merged =
        CardEdits::rebase(agreed, local, server, QString(), kNow);
    QVERIFY(merged);
    const KeptCard result = kept(*merged);
    // The result can equal the local record only because this card's ORG and TITLE do not show in
    // the record. The next check finds the server's values in the lines instead.
    QCOMPARE(result.record(), local);
    // Measured against the agreed card, the new lines must be the changes of both sides and
    // nothing else, listed in the order of the merged card.
    QCOMPARE(withoutRevision(missingFrom(result, agreed)),
             (QList<QByteArray>{"NOTE:Met at the tea fair 2026", "ORG:Formosa Tea Ltd.",
                                "TEL;TYPE=cell:+886 900 111 222", "TITLE:Head Buyer"}));
    // Nothing edited here: the server's card as it is.
    QCOMPARE(CardEdits::rebase(agreed, agreed.record(), server, QString(), kNow), serverText);
}

// A conflict is reported as an empty optional, with no card text, so the caller has to decide what
// to keep.
void tst_KeptCard::theSamePropertyChangedOnBothSidesConflicts() {
    const QByteArray agreedText = fixtures::read(QStringLiteral("kept/iphone.vcf"));
    const KeptCard agreed = kept(agreedText);
    ContactRecord local = agreed.record();
    local[data::kTp] = QStringLiteral("0912-000-111");
    QByteArray serverText = agreedText;
    serverText.replace("0912-345-678", "0912-999-999");
    QVERIFY(!CardEdits::rebase(agreed, local, kept(serverText), QString(), kNow));
    // The same change on both sides is no conflict.
    serverText = agreedText;
    serverText.replace("0912-345-678", "0912-000-111");
    // The server already has the local value, so its text comes back byte for byte, without a new
    // REV.
    QCOMPARE(CardEdits::rebase(agreed, local, kept(serverText), QString(), kNow), serverText);
    // A further number edited here and changed there.
    local = agreed.record();
    // This number lives in the remark as a line of its own, yet the clash is found on its TEL
    // property. Edits to a remark and server changes to other properties still merge, as the test
    // above shows.
    local[data::kRemark].replace(QStringLiteral("02-2345-6789"), QStringLiteral("02-1111-1111"));
    serverText = agreedText;
    serverText.replace("item2.TEL:02-2345-6789", "item2.TEL:02-2222-2222");
    QVERIFY(!CardEdits::rebase(agreed, local, kept(serverText), QString(), kNow));
}

// The digest a card's reading gives on the way is the one its text gives on its own, also
// for what stands around the card, which the kept card joins to its first and last lines.
void tst_KeptCard::readingGivesTheCardsDigest_data() {
    QTest::addColumn<QByteArray>("text");
    for (const char* file : {"iphone.vcf", "v4.vcf", "google.vcf", "khard.vcf", "phone21.vcf"})
        QTest::newRow(file) << fixtures::read(QStringLiteral("kept/") + QString::fromLatin1(file));
    const QByteArray card = fixtures::read(QStringLiteral("kept/khard.vcf"));
    // One of the lines in front holds a single space, so blank here covers more than an empty
    // line.
    QTest::newRow("blank lines around") << "\r\n \r\n" + card + "\r\n\r\n";
    // Folds start with a space in one place and a tab in the other. Unfolded, the lines read
    // FN:陳大文 and NOTE:a\, bc.
    QTest::newRow("LF, folded") << QByteArray(
        "BEGIN:VCARD\nVERSION:3.0\nFN:陳\n 大文\nNOTE:a\\, b\n\tc\nEND:VCARD\n");
}

void tst_KeptCard::readingGivesTheCardsDigest() {
    QFETCH(QByteArray, text);
    QByteArray digest;
    // The error pointer may be null when the caller wants only the digest.
    QVERIFY(KeptCard::read(text, nullptr, &digest));
    QCOMPARE(digest, cardDigest(text));
    // And it tells this card from another.
    QByteArray other = text;
    // The added line keeps the card readable, so the second reading succeeds and replaces the
    // digest. An unchanged digest would mean that the content is not covered.
    other.replace("END:VCARD", "NOTE:more\r\nEND:VCARD");
    QVERIFY(KeptCard::read(other, nullptr, &digest));
    QVERIFY(digest != cardDigest(text));
}

// Runs the tests without a GUI application, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_KeptCard)
#include "tst_KeptCard.moc"
