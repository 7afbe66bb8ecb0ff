// The vCard codec: our cards read back as written, cards as phones and address books
// write them, and files that are not what they claim.
#include <QRandomGenerator>
#include <QTest>

#include "ExchangeFixtures.h"
#include "VCardCodec.h"

using namespace corvilo::test;

using namespace corvilo::exchange;
using corvilo::data::ContactRecord;
using ExchangeFixtures::record;

// Test data columns go by a type's meta-type, which addColumn, the << of a row and QFETCH all rely
// on. The macro specialises a Qt template, so it stands at global scope with fully qualified
// names.
Q_DECLARE_METATYPE(corvilo::data::ContactRecord)
Q_DECLARE_METATYPE(corvilo::exchange::VCardVersion)

namespace {

// What one run of the parser handed over. Both lists keep the order of the calls, but how cards
// and problems were interleaved is not recorded.
struct Parsed {
    QList<ContactCard> cards;
    QList<VCardProblem> problems;
};

// Runs a parser over the data in pieces of chunkSize bytes and collects what it reports; zero or
// less means one piece. Ten bytes with a chunkSize of 3 are fed as 3, 3, 3 and 1. Both handlers
// return true, so neither a card nor a problem ends the reading early.
Parsed parse(QByteArrayView data, qsizetype chunkSize = 0) {
    Parsed parsed;
    VCardParser parser(
        [&](ContactCard&& card) {
            parsed.cards.append(std::move(card));
            return true;
        },
        [&](const VCardProblem& problem) {
            parsed.problems.append(problem);
            return true;
        });
    // The floor of 1 keeps the loop's step positive. Empty data then feeds nothing and goes
    // straight to finish().
    if (chunkSize <= 0) chunkSize = std::max<qsizetype>(1, data.size());
    for (qsizetype at = 0; at < data.size(); at += chunkSize)
        parser.feed(data.sliced(at, std::min(chunkSize, data.size() - at)));
    // That no more bytes follow is known only here, so a card still open or a character cut in
    // half cannot be judged before this call. It must come before the return, as the handlers
    // write into the local result.
    parser.finish();
    return parsed;
}

}  // namespace

// Qt Test runs the private slots as tests. One named like another plus _data fills a table first,
// and the test of that name then runs once for each row, taking the values with QFETCH by column
// name.
class tst_VCardCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void writtenCardsAreWellFormed();
    void clients_data();
    void clients();
    void skippedProperties();
    void chunkBoundariesDoNotMatter();
    void cardsReadAfterOthersAreReadAlike();
    void birthdayForms_data();
    void birthdayForms();
    void badInput_data();
    void badInput();
    void goodCardsAfterABadOneAreRead();
    void filesAsOtherProgramsWriteThem_data();
    void filesAsOtherProgramsWriteThem();
    void aHugeCardIsRefusedInBoundedMemory();
    void handlerStopsReading();
};

// Contacts whose text is hard to write and read back unchanged. The values given to record() go by
// position: Chinese name second to none, then English name, sex, birthday, address, phone, e-mail,
// one more, and the remark in ninth place.
void tst_VCardCodec::roundTrip_data() {
    QTest::addColumn<ContactRecord>("contact");
    QTest::addColumn<VCardVersion>("version");
    // Several rows hold values that a plain property would change. birthdayForms() expects
    // BDAY:19850720 to become 1985-07-20, and blanks around a date to go, yet here both must come
    // back as typed. Likewise a plain FN is sorted into a name field by its script, while here
    // Latin text must stay in the Chinese name and Chinese text in the English one. The written
    // card therefore has to carry enough to tell these cases apart.
    const QList<std::pair<const char*, ContactRecord>> contacts{
        {"full",
         record({QStringLiteral("王小明"), QStringLiteral("Ming Wang"), QStringLiteral("男"),
                 QStringLiteral("1985-07-20"), QStringLiteral("台北市忠孝東路一段1號"),
                 QStringLiteral("02-2345-6789"), QStringLiteral("ming@example.com"),
                 QStringLiteral("12345678"), QStringLiteral("老同學")})},
        {"specials",
         record({QStringLiteral("a,b;c\\d"), QStringLiteral("x\\,y"), QStringLiteral("F; other"),
                 QStringLiteral("明年\\;"), QStringLiteral("line 1\nline 2\n\nline 4"),
                 QStringLiteral("+886 (2) 1234;ext=5"), QStringLiteral("\"a b\"@example.com"),
                 QStringLiteral("123 456 / 7"),
                 QStringLiteral("^caret^ \"quoted\" :colon: \ttab\n😀 𠀀 outside the BMP")})},
        {"only English name", record({QStringLiteral(""), QStringLiteral("Peter Chan")})},
        {"Latin text in the Chinese name", record({QStringLiteral("Peter"), QStringLiteral("")})},
        {"Chinese text in the English name",
         record({QStringLiteral(""), QStringLiteral("陳大文")})},
        {"empty", record({})},
        {"birthday as text",
         record({QStringLiteral("甲"), {}, {}, QStringLiteral("民國74年7月20日")})},
        {"birthday nearly a date",
         record({QStringLiteral("乙"), {}, {}, QStringLiteral("1985-02-30")})},
        {"birthday basic form", record({QStringLiteral("丙"), {}, {}, QStringLiteral("19850720")})},
        {"spaces kept", record({QStringLiteral(" 丁 "), QStringLiteral("  Two  Spaces  "),
                                QStringLiteral(" "), QStringLiteral(" 1985-07-20")})},
        {"long remark folds",
         record({QStringLiteral("戊"),
                 {},
                 {},
                 {},
                 {},
                 {},
                 {},
                 {},
                 QString(3000, QChar(0x4E2D)) + QStringLiteral("é") + QString(500, u'x')})},
    };
    // Each contact gives one row for either version, such as "full 3.0" and "full 4.0", so the
    // eleven contacts make 22 rows.
    for (const auto& [name, contact] : contacts) {
        QTest::addRow("%s 3.0", name) << contact << VCardVersion::V30;
        QTest::addRow("%s 4.0", name) << contact << VCardVersion::V40;
    }
}

void tst_VCardCodec::roundTrip() {
    QFETCH(ContactRecord, contact);
    QFETCH(VCardVersion, version);
    const QByteArray card = writeCard(contact, QStringLiteral("uid-1"), version);
    const Parsed parsed = parse(card);
    // The problems are checked before the cards, so a failure shows the parser's own message.
    // value(0) gives a default problem when the list is empty, where [0] would be out of range if
    // the message is evaluated on success too.
    QVERIFY2(parsed.problems.isEmpty(), qPrintable(parsed.problems.value(0).message));
    QCOMPARE(parsed.cards.size(), 1);
    QCOMPARE(parsed.cards[0].record, contact);
    QCOMPARE(parsed.cards[0].uid, QStringLiteral("uid-1"));
    // Nothing the writer puts out may be a property that the reader passes over.
    QVERIFY(parsed.cards[0].skipped.isEmpty());
}

// Lines of at most 75 bytes, CRLF everywhere, the properties each version requires.
void tst_VCardCodec::writtenCardsAreWellFormed() {
    // The remark is 400 characters of three UTF-8 bytes, 1200 bytes in all, so it cannot fit on
    // one line and has to be folded many times.
    const ContactRecord contact = record({QStringLiteral("王小明"),
                                          QStringLiteral("Ming Wang"),
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          QString(400, QChar(0x4E2D))});
    for (VCardVersion version : {VCardVersion::V30, VCardVersion::V40}) {
        const QByteArray card = writeCard(contact, QStringLiteral("u"), version);
        QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:"));
        QVERIFY(card.endsWith("END:VCARD\r\n"));
        // Equal counts mean that no LF stands without a CR before it.
        QCOMPARE(card.count("\r\n"), card.count('\n'));
        // Splitting at LF leaves the CR at the end of a line, which is why 76 is allowed. The
        // UTF-8 check on the separate pieces fails if a fold cuts a three-byte character in two.
        for (const QByteArray& line : card.split('\n')) {
            QVERIFY2(line.size() <= 76, line.constData());  // 75 and the CR
            QVERIFY(QUtf8StringView(line).isValidUtf8());
        }
        // The semicolon asks for a parameter on FN, in both versions, while the next check asks
        // for an N without one.
        QVERIFY(card.contains("\r\nFN;"));
        QVERIFY(card.contains("\r\nN:"));
    }
}

// One row per card of the sample files. The index picks the card within its file, and an empty uid
// means that the card brings none. A contact has one phone and one e-mail field, so further
// numbers and addresses are expected as labelled lines at the end of the remark.
void tst_VCardCodec::clients_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    QTest::addColumn<ContactRecord>("expected");
    QTest::addColumn<QString>("uid");

    // The line break inside the note stays CR LF as the phone encoded it, whereas the line added
    // for the second number is joined with a lone LF.
    QTest::newRow("old phone 2.1 QP Big5")
        << "old-phone-21-big5.vcf" << 0
        << record({QStringLiteral("陳大文"),
                   {},
                   {},
                   {},
                   QStringLiteral("台灣100台北市忠孝東路一段1號"),
                   QStringLiteral("0912-345-678"),
                   {},
                   {},
                   QStringLiteral("生日派對\r\n在台北\n電話 (HOME): 02-2345-6789")})
        << QString();
    QTest::newRow("old phone 2.1 raw Big5")
        << "old-phone-21-big5.vcf" << 1
        << record({QStringLiteral("林小美"), {}, {}, {}, {}, QStringLiteral("07-123-4567")})
        << QString();
    QTest::newRow("Android 2.1 QP UTF-8")
        << "android-21.vcf" << 0
        << record({QStringLiteral("王小明"),
                   {},
                   {},
                   QStringLiteral("1985-07-20"),
                   {},
                   QStringLiteral("0933 111 222"),
                   QStringLiteral("ming@example.com"),
                   {},
                   QStringLiteral("電話 (WORK): +886 2 2700 0000\n電郵 (WORK): wang@example.org")})
        << QString();
    QTest::newRow("iOS 3.0 grouped")
        << "ios-30.vcf" << 0
        << record({{},
                   QStringLiteral("Peter Chan"),
                   {},
                   QStringLiteral("1990-02-03"),
                   QStringLiteral("1 Queen's Road Central, Hong Kong, Hong Kong"),
                   QStringLiteral("+852 9123 4567"),
                   QStringLiteral("peter@example.hk"),
                   {},
                   QStringLiteral(
                       "Met at the conference, 2019\nCall after 6\n電話 (公司): +852 2345 6789")})
        << QString();
    // A birthday without a year is no full date and stays as the text --0412. The parts of this
    // Chinese address are run together with nothing between them, while the Latin addresses of the
    // neighbouring rows are joined with a comma and a blank.
    QTest::newRow("Google Contacts 3.0")
        << "google-30.vcf" << 0
        << record({QStringLiteral("李美華"),
                   {},
                   {},
                   QStringLiteral("--0412"),
                   QStringLiteral("台灣106台北市大安區仁愛路四段300號"),
                   QStringLiteral("0988 765 432"),
                   QStringLiteral("meihua.li@example.com"),
                   {},
                   QStringLiteral("喜歡爬山。這一行很長很長很長很長很長很長很長很長很長很長很長很長"
                                  "很長很長,分成兩行")})
        << QString();
    QTest::newRow("Thunderbird 4.0")
        << "thunderbird-40.vcf" << 0
        << record({{},
                   QStringLiteral("Anna Schmidt"),
                   QStringLiteral("女"),
                   QStringLiteral("1978-09-15"),
                   QStringLiteral("Hauptstraße 5, Berlin, 10115, Deutschland"),
                   QStringLiteral("+49 170 7654321"),
                   QStringLiteral("anna@example.de"),
                   QStringLiteral("123456789"),
                   QStringLiteral("Line one\nLine two\n電話 (WORK): +49 30 1234567\n電郵: "
                                  "a.schmidt@example.net")})
        << QStringLiteral("3f8ac2c9-2f5e-4bd3-9d0b-0c6d0f0a1b2c");
}

// The problems are those of the whole file, so a row also fails when another card of its file is
// complained about. The index is checked before it is used, since QVERIFY leaves the test on
// failure.
void tst_VCardCodec::clients() {
    QFETCH(QString, file);
    QFETCH(int, index);
    QFETCH(ContactRecord, expected);
    QFETCH(QString, uid);
    const Parsed parsed = parse(ExchangeFixtures::read(QStringLiteral("vcard/") + file));
    QVERIFY2(parsed.problems.isEmpty(), qPrintable(parsed.problems.value(0).message));
    QVERIFY(index < parsed.cards.size());
    QCOMPARE(parsed.cards[index].record, expected);
    QCOMPARE(parsed.cards[index].uid, uid);
}

// The names of properties that were not taken over are listed per card, in a fixed order that the
// comparison includes. value(0) turns a missing card into an empty list, which fails the
// comparison instead of reading out of range.
void tst_VCardCodec::skippedProperties() {
    const Parsed android = parse(ExchangeFixtures::read(QStringLiteral("vcard/android-21.vcf")));
    QCOMPARE(android.cards.value(0).skipped,
             (QStringList{QStringLiteral("X-ANDROID-CUSTOM"), QStringLiteral("PHOTO")}));
    const Parsed ios = parse(ExchangeFixtures::read(QStringLiteral("vcard/ios-30.vcf")));
    QCOMPARE(
        ios.cards.value(0).skipped,
        (QStringList{QStringLiteral("ORG"), QStringLiteral("X-ABADR"), QStringLiteral("PHOTO")}));
    // The card inside AGENT must not disturb the one around it: FN stays A rather than B, and the
    // TEL after the inner END:VCARD still belongs to the outer card.
    const Parsed nested = parse(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:B\r\n"
        "END:VCARD\r\nTEL:1\r\nEND:VCARD\r\n");
    QCOMPARE(nested.cards.size(), 1);
    QCOMPARE(nested.cards[0].record[corvilo::data::kEName], QStringLiteral("A"));
    QCOMPARE(nested.cards[0].record[corvilo::data::kTp], QStringLiteral("1"));
}

// Joining the files also makes the parser go from one program's version and encoding to the next
// within a single run. The five files hold six cards, as the Big5 one has two.
void tst_VCardCodec::chunkBoundariesDoNotMatter() {
    QByteArray all;
    for (const char* name : {"old-phone-21-big5.vcf", "android-21.vcf", "ios-30.vcf",
                             "google-30.vcf", "thunderbird-40.vcf"})
        all += ExchangeFixtures::read(QStringLiteral("vcard/") + QString::fromLatin1(name));
    const Parsed whole = parse(all);
    QCOMPARE(whole.cards.size(), 6);
    // A chunk of one byte cuts inside every CR LF and every multi-byte character; the other sizes
    // move the cuts around. The sizes of the lists are compared first so that the index below is
    // valid for both.
    for (qsizetype chunk : {1, 2, 3, 7, 64}) {
        const Parsed pieces = parse(all, chunk);
        QCOMPARE(pieces.cards.size(), whole.cards.size());
        for (qsizetype i = 0; i < whole.cards.size(); ++i)
            QCOMPARE(pieces.cards[i].record, whole.cards[i].record);
    }
}

// The reader reuses the memory of one card's lines for the next: nothing of a card's
// groups, parameters or values may reach the card after it.
void tst_VCardCodec::cardsReadAfterOthersAreReadAlike() {
    // This card is filled with what could leak: a group item1 with the label Mobile, a HOME type,
    // a charset, and a quoted-printable encoding on NOTE.
    const QByteArray first =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nitem1.TEL;CELL;PREF:0911\r\nitem1.X-ABLABEL:Mobile\r\n"
        "TEL;HOME:02-1234\r\nFN;CHARSET=UTF-8;LANGUAGE=zh-Hant:王小明\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db\r\nADR;WORK:;;Road 1;Town;;;\r\n"
        "X-CUSTOM;TYPE=A:long value long value\r\nEND:VCARD\r\n";
    // The second card uses the same properties bare. A leftover encoding would turn x=3Dy into
    // x=y, and a leftover type would put (HOME) behind the label of 03-5678. Its own item1 label
    // belongs to no number of this card and must not be matched with the number of the first.
    const QByteArray second =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:0922\r\nTEL:03-5678\r\nitem1.X-ABLABEL:Other\r\n"
        "FN:Amy Chan\r\nNOTE:x=3Dy\r\nADR:;;Lane 2;;;;\r\nEND:VCARD\r\n";
    const Parsed both = parse(first + second);
    const Parsed alone = parse(second);
    QCOMPARE(both.problems.size(), 0);
    QCOMPARE(both.cards.size(), 2);
    QCOMPARE(alone.cards.size(), 1);
    QCOMPARE(both.cards[1].record, alone.cards[0].record);
    QCOMPARE(both.cards[1].skipped, alone.cards[0].skipped);
    QCOMPARE(both.cards[1].record[corvilo::data::kTp], QStringLiteral("0922"));
    QCOMPARE(both.cards[1].record[corvilo::data::kRemark], QStringLiteral("x=3Dy\n電話: 03-5678"));
    QCOMPARE(both.cards[0].record[corvilo::data::kRemark],
             QStringLiteral("a=b\n電話 (HOME): 02-1234"));
    QCOMPARE(both.cards[0].skipped, QStringList{QStringLiteral("X-CUSTOM")});
}

// A real date in basic or extended form is brought to yyyy-MM-dd, with blanks around it and a time
// after T dropped. What does not fit stays as written: 19850230 does not even gain its dashes, as
// there is no 30 February.
void tst_VCardCodec::birthdayForms_data() {
    QTest::addColumn<QByteArray>("value");  // as written after "BDAY:"
    QTest::addColumn<QString>("birthday");
    QTest::newRow("basic") << QByteArray("19850720") << QStringLiteral("1985-07-20");
    QTest::newRow("extended") << QByteArray("1985-07-20") << QStringLiteral("1985-07-20");
    QTest::newRow("with a time") << QByteArray("1985-07-20T08:30:00Z")
                                 << QStringLiteral("1985-07-20");
    QTest::newRow("blanks around") << QByteArray(" 19850720 ") << QStringLiteral("1985-07-20");
    QTest::newRow("no such day") << QByteArray("19850230") << QStringLiteral("19850230");
    QTest::newRow("no such month") << QByteArray("1985-13-01") << QStringLiteral("1985-13-01");
    QTest::newRow("time without T")
        << QByteArray("1985-07-20 08:30") << QStringLiteral("1985-07-20 08:30");
    QTest::newRow("one-digit month") << QByteArray("1985-7-20") << QStringLiteral("1985-7-20");
    QTest::newRow("no year") << QByteArray("--0720") << QStringLiteral("--0720");
    // The file holds a backslash and the letter n, which is the vCard escape for a line break.
    // With a break in it the part after T does not count as a time, so the whole text is kept.
    QTest::newRow("line break in the time")
        << QByteArray("1985-07-20T08\\n30") << QStringLiteral("1985-07-20T08\n30");
    // The value begins with a line end, so the card holds an empty BDAY followed by a full one.
    // The first counts even when empty, unlike TEL and EMAIL, where empty ones are passed over.
    QTest::newRow("an empty one first") << QByteArray("\r\nBDAY:19850720") << QStringLiteral("");
    // These are digits to Unicode but not ASCII digits, so the text must not be taken for a date.
    QTest::newRow("full-width digits")
        << QByteArray("１９８５０７２０") << QStringLiteral("１９８５０７２０");
}

void tst_VCardCodec::birthdayForms() {
    QFETCH(QByteArray, value);
    QFETCH(QString, birthday);
    const Parsed parsed =
        parse("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nBDAY:" + value + "\r\nEND:VCARD\r\n");
    QCOMPARE(parsed.cards.size(), 1);
    QCOMPARE(parsed.cards[0].record[corvilo::data::kBDay], birthday);
}

// The cards column counts those still read from the data. An empty message means that no problem
// at all may be reported.
void tst_VCardCodec::badInput_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("cards");
    QTest::addColumn<QString>("message");  // a part of the first problem's text

    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QByteArray random(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes
    // put in front make sure that the data does not happen to begin like a card.
    QRandomGenerator generator(13);
    for (char& c : random) c = static_cast<char>(generator.bounded(256));
    random.prepend("\x89PNG");
    QTest::newRow("random bytes") << random << 0 << QStringLiteral("不是 vCard");
    QTest::newRow("no END:VCARD") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\n") << 0
                                  << QStringLiteral("第 1 行開始的聯絡人沒有 END:VCARD");
    // The = at the end promises a continuation line that does not come. The value must not swallow
    // the fact that the card was left open.
    QTest::newRow("QP soft break at the end")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=") << 0
        << QStringLiteral("沒有 END:VCARD");
    QTest::newRow("unknown CHARSET")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=KLINGON-8:abc\r\nEND:VCARD\r\n")
        << 0 << QStringLiteral("第 3 行的字元集「KLINGON-8」無法辨認");
    // iconv implementations read //IGNORE after a charset name as an order to drop what cannot be
    // converted. The name must be refused as a whole, or damaged text would pass without a report.
    QTest::newRow("CHARSET that iconv would take options from")
        << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8//IGNORE:abc\r\nEND:VCARD\r\n")
        << 0 << QStringLiteral("無法辨認");
    QTest::newRow("bytes not in their CHARSET")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:\xff\xfe\r\nEND:VCARD\r\n")
        << 0 << QStringLiteral("第 3 行的內容不是有效的 UTF-8 文字");
    QTest::newRow("line without colon")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN\r\nEND:VCARD\r\n") << 0
        << QStringLiteral("第 3 行格式不對");
    // A NOTE of 10,485,760 bytes is still within what a line and a card may hold, so this row also
    // sets a lower bound on both limits.
    QByteArray longNote("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Long\r\nNOTE:");
    longNote.append(QByteArray(qsizetype{10} * 1024 * 1024, 'x'));
    longNote.append("\r\nEND:VCARD\r\n");
    QTest::newRow("10 MB line is read") << longNote << 1 << QString();
    // PHOTO is a property the reader does not use, yet the line limit holds for it as well. The
    // long line is the fourth of the file, and one of the two cards is read.
    QByteArray tooLong("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Long\r\nPHOTO:");
    tooLong.append(QByteArray(VCardReader::kMaxLineBytes + 10, 'x'));
    tooLong.append("\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Next\r\nEND:VCARD\r\n");
    QTest::newRow("line over the limit") << tooLong << 1 << QStringLiteral("第 4 行太長");
}

// Pieces of 1 MiB make a long line arrive in parts: the 10 MiB note takes eleven feeds. Only the
// text of the first problem is compared, so a row may cause further ones.
void tst_VCardCodec::badInput() {
    QFETCH(QByteArray, data);
    QFETCH(int, cards);
    QFETCH(QString, message);
    const Parsed parsed = parse(data, 1 << 20);
    QCOMPARE(parsed.cards.size(), cards);
    if (message.isEmpty()) {
        QVERIFY2(parsed.problems.isEmpty(), qPrintable(parsed.problems.value(0).message));
    } else {
        QVERIFY(!parsed.problems.isEmpty());
        QVERIFY2(parsed.problems[0].message.contains(message),
                 qPrintable(parsed.problems[0].message));
    }
}

void tst_VCardCodec::goodCardsAfterABadOneAreRead() {
    const Parsed parsed = parse(
        "BEGIN:VCARD\r\nFN:One\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN;CHARSET=NONE:Two\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Three\r\nEND:VCARD\r\n");
    QCOMPARE(parsed.cards.size(), 2);
    QCOMPARE(parsed.cards[1].record[corvilo::data::kEName], QStringLiteral("Three"));
    QCOMPARE(parsed.cards[1].line, 7);
    QCOMPARE(parsed.problems.size(), 1);
    QCOMPARE(parsed.problems[0].line, 5);
}

// The handler raises the count to 1 on the first card and returns 1 < 1, which is false.
// parseCards must then return false, and the count staying at 1 shows that the second card was not
// handed over.
void tst_VCardCodec::handlerStopsReading() {
    int seen = 0;
    const QByteArray two =
        "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n";
    const bool completed = parseCards(
        two, [&](ContactCard&&) { return ++seen < 1; }, [](const VCardProblem&) { return true; });
    QVERIFY(!completed);
    QCOMPARE(seen, 1);
}

namespace {

// Writes the code units one by one in the byte order asked for: U+738B becomes 73 8B in big-endian
// and 8B 73 in little-endian. Nothing is checked, so half a surrogate pair passes through as it
// is, which the rows with unpaired ones need.
QByteArray utf16(const QString& text, bool bigEndian, bool mark) {
    QByteArray out;
    if (mark) out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        out.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return out;
}

}  // namespace

void tst_VCardCodec::filesAsOtherProgramsWriteThem_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<ContactRecord>>("expected");
    QTest::addColumn<QString>("problem");  // a part of the one problem's text, or empty

    const QString two = QStringLiteral(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Smith\r\nTEL:0912\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王小明\r\nEND:VCARD\r\n");
    const QList<ContactRecord> twoRead{
        record({{}, QStringLiteral("Bob Smith"), {}, {}, {}, QStringLiteral("0912")}),
        record({QStringLiteral("王小明")})};
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF" + two.toUtf8()) << twoRead << QString();
    // Without a mark the byte order has to be found from the text itself.
    for (const bool big : {false, true}) {
        for (const bool mark : {false, true}) {
            QTest::addRow("UTF-16%s%s", big ? "BE" : "LE", mark ? " with mark" : "")
                << utf16(two, big, mark) << twoRead << QString();
        }
    }
    // Characters outside the BMP (Hong Kong names use them) as surrogate pairs, which the
    // chunk sizes below cut in every place.
    const QString wide =
        QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:陳𠀋🙂\r\nEND:VCARD\r\n");
    QTest::newRow("UTF-16 surrogate pairs")
        << utf16(wide, false, true) << QList{record({QStringLiteral("陳𠀋🙂")})} << QString();
    // A file cut after an odd number of bytes: what was whole is read, the rest reported.
    QTest::newRow("UTF-16 cut inside a character")
        << QByteArray(utf16(two, false, true) + "\x42") << twoRead << QStringLiteral("中間結束");
    // The number of bytes is even here, so the last unit is whole. It is a high surrogate, though,
    // and the character still lacks its second half.
    QTest::newRow("UTF-16 cut inside a surrogate pair")
        << QByteArray(utf16(two + QChar(0xD840), true, true)) << twoRead
        << QStringLiteral("中間結束");
    // Half a pair is no character: its card is refused like one with bytes of no
    // encoding, the card after it read.
    QString unpaired = two;
    unpaired.replace(QStringLiteral("Bob"), QStringLiteral("B") + QChar(0xDC00) + u'b');
    QTest::newRow("UTF-16 unpaired surrogate")
        << utf16(unpaired, false, false) << QList{record({QStringLiteral("王小明")})}
        << QStringLiteral("第 3 行有不成對的 UTF-16 代理字元");
    QString unpairedHigh = two;
    unpairedHigh.replace(QStringLiteral("王小明"), QStringLiteral("王") + QChar(0xD840) + u'明');
    QTest::newRow("UTF-16 high surrogate alone")
        << utf16(unpairedHigh, true, true) << QList{twoRead[0]}
        << QStringLiteral("第 8 行有不成對的 UTF-16 代理字元");
    QByteArray crOnly = two.toUtf8();
    crOnly.replace("\r\n", "\r");
    QTest::newRow("CR alone") << crOnly << twoRead << QString();
    // CR CR LF has to count as one line end, not as a line end and an empty line. The folded name
    // is put in after the general replacement, which would otherwise add another CR to its line
    // end. Unfolding drops the blank after the break, so Bo and b Smith give Bob Smith again.
    QByteArray crCrLf = two.toUtf8();
    crCrLf.replace("\r\n", "\r\r\n");
    crCrLf.replace("FN:Bob", "FN:Bo\r\r\n b");  // a folded line too
    QTest::newRow("CR CR LF, as an iOS export") << crCrLf << twoRead << QString();

    // With no FN and an N of empty parts, the name comes from ORG. Only its first part is used, so
    // Sales is left out, and the script decides between the two name fields.
    QTest::newRow("a company's card")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nORG:Acme Ltd.;Sales\r\n"
               "X-ABShowAs:COMPANY\r\nTEL:02-1\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:台灣電力公司\r\nEND:VCARD\r\n")
        << QList{record({{}, QStringLiteral("Acme Ltd."), {}, {}, {}, QStringLiteral("02-1")}),
                 record({QStringLiteral("台灣電力公司")})}
        << QString();
    QTest::newRow("empty EMAIL and TEL")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEMAIL;TYPE=INTERNET:\r\n"
               "TEL;TYPE=CELL:\r\nTEL:  \r\nTEL:1\r\nEMAIL:a@b\r\nEND:VCARD\r\n")
        << QList{record(
               {{}, QStringLiteral("A"), {}, {}, {}, QStringLiteral("1"), QStringLiteral("a@b")})}
        << QString();
    // Known Apple labels are expected in Chinese. An unknown one keeps its own word, Unheard,
    // without the marks around it.
    QTest::newRow("Apple's labels in our words")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nTEL:1\r\n"
               "item1.TEL:2\r\nitem1.X-ABLabel:_$!<AssistantPhone>!$_\r\n"
               "item2.TEL:3\r\nitem2.X-ABLabel:_$!<HomeFAX>!$_\r\n"
               "item3.TEL:4\r\nitem3.X-ABLabel:_$!<Unheard>!$_\r\nEND:VCARD\r\n")
        << QList{record({{},
                         QStringLiteral("A"),
                         {},
                         {},
                         {},
                         QStringLiteral("1"),
                         {},
                         {},
                         QStringLiteral("電話 (助理): 2\n電話 (住家傳真): 3\n電話 (Unheard): 4")})}
        << QString();
    // Lines starting with # are passed over both before a card and inside it. The backslash at the
    // line end joins the next line on as a line break within the street, and the town then follows
    // after a comma.
    QTest::newRow("Android's comments and backslash-continued address")
        << QByteArray(
               "# Contacts exported by the phone\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\n"
               "ADR;TYPE=HOME:;;1 Main St\\\r\nFlat 2;Springfield;;;\r\n"
               "# a note between the lines\r\nEND:VCARD\r\n")
        << QList{record(
               {{}, QStringLiteral("A"), {}, {}, QStringLiteral("1 Main St\nFlat 2, Springfield")})}
        << QString();
    // A name that cannot be decoded costs the first card. The equally invalid PHOTO of the second
    // does no harm, as its content is not used.
    QTest::newRow("base64 garbage")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;ENCODING=b:@@@\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;ENCODING=b:546L5bCP5piO\r\n"
               "PHOTO;ENCODING=b:not base64 at all!\r\nEND:VCARD\r\n")
        << QList{record({QStringLiteral("王小明")})} << QStringLiteral("第 3 行的 BASE64 內容無效");
    // The "=" before END:VCARD ends the value; the next cards stay cards of their own.
    QTest::newRow("QP soft break before END:VCARD")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n" +
               two.toUtf8())
        << QList{record({{}, QStringLiteral("A"), {}, {}, {}, {}, {}, {}, QStringLiteral("abc")})} +
               twoRead
        << QString();
    // A BEGIN:VCARD inside an open card gives up the open one and starts afresh. The next row is
    // the exception: after an empty AGENT the inner card is part of the outer one and is left out.
    QTest::newRow("a card without END:VCARD before the next")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\n" + two.toUtf8()) << twoRead
        << QStringLiteral("第 1 行開始的聯絡人沒有 END:VCARD 結尾");
    QTest::newRow("vCard 2.1 AGENT card inside")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:A\r\nAGENT:\r\nBEGIN:VCARD\r\n"
               "FN:Agent\r\nEND:VCARD\r\nEND:VCARD\r\n")
        << QList{record({{}, QStringLiteral("A")})} << QString();
}

// The whole data at once, then pieces of 1 and 3 bytes, which cut UTF-16 units and line ends
// apart. A row with a problem text expects exactly one problem, so a single fault must not be
// reported twice.
void tst_VCardCodec::filesAsOtherProgramsWriteThem() {
    QFETCH(QByteArray, data);
    QFETCH(QList<ContactRecord>, expected);
    QFETCH(QString, problem);
    for (const qsizetype chunk : {qsizetype{0}, qsizetype{1}, qsizetype{3}}) {
        const Parsed parsed = parse(data, chunk);
        QList<ContactRecord> records;
        for (const ContactCard& card : parsed.cards) records.append(card.record);
        QCOMPARE(records, expected);
        QCOMPARE(parsed.problems.size(), problem.isEmpty() ? 0 : 1);
        if (!problem.isEmpty())
            QVERIFY2(parsed.problems[0].message.contains(problem),
                     qPrintable(parsed.problems[0].message));
    }
}

// A card of a million tiny properties is refused once it passes the bound, without
// holding them, and the card after it is read.
void tst_VCardCodec::aHugeCardIsRefusedInBoundedMemory() {
    // The filler comes to 7,000,000 bytes, less than the 10 MiB note that badInput() expects to be
    // read. What is refused here is therefore not the length of the text alone but the great
    // number of properties.
    QByteArray data("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Huge\r\n");
    for (int i = 0; i < 1000000; ++i) data.append("X-A:1\r\n");
    data.append("END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:After\r\nEND:VCARD\r\n");
    const Parsed parsed = parse(data, 1 << 16);
    // The rest of the refused card must be passed over in silence up to its END:VCARD, not
    // reported line by line.
    QCOMPARE(parsed.problems.size(), 1);
    QVERIFY2(parsed.problems[0].message.contains(QStringLiteral("太大")),
             qPrintable(parsed.problems[0].message));
    QCOMPARE(parsed.cards.size(), 1);
    QCOMPARE(parsed.cards[0].record[corvilo::data::kEName], QStringLiteral("After"));
}

// Runs the tests without a GUI application. The class is defined in this source file, so the moc
// output is included after it.
QTEST_GUILESS_MAIN(tst_VCardCodec)
#include "tst_VCardCodec.moc"
