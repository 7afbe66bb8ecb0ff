// CSV in and out: RFC 4180 quoting and line breaks in fields, the header matched against
// our columns and the headers Google Contacts and Outlook write, the encoding told from
// the bytes, rows that do not fit the header, and a character Big5 cannot hold.
#include <QTest>
#include <optional>

#include "CsvContactReader.h"
#include "CsvWriter.h"
#include "ExchangeFixtures.h"

using namespace corvilo;
using namespace corvilo::test;
using namespace Qt::StringLiterals;
using data::ContactRecord;

Q_DECLARE_METATYPE(corvilo::data::ContactRecord)

namespace {

// A contact with the fields given and every other one empty.
ContactRecord contact(std::initializer_list<std::pair<int, QString>> fields) {
    ContactRecord record = ExchangeFixtures::record({});
    for (const auto& [field, value] : fields) record[field] = value;
    return record;
}

QByteArray big5(const QString& text) {
    return exchange::TextEncoding::big5().encode(text).value();
}

struct CsvRead {
    QList<ContactRecord> records;
    QList<qint64> lines;
    QStringList problems;
    QList<bool> fatal;
};

// Reads `bytes` as CsvFileSource does, `chunk` bytes at a time: with the encoding given,
// or guessed from all the bytes first. The problems are passed over as --skip-bad does,
// or with `refuse` every one stops the reading, as an import without it does.
CsvRead readCsv(const QByteArray& bytes, const QString& encodingName, qsizetype chunk,
                bool refuse = false) {
    std::optional<exchange::TextEncoding> encoding;
    if (encodingName.isEmpty()) {
        exchange::CsvContactReader::EncodingGuess guess;
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            guess.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
        encoding = guess.result();
    } else {
        encoding = exchange::TextEncoding::byName(encodingName);
    }
    CsvRead read;
    exchange::CsvContactReader reader(
        *encoding, std::nullopt,
        [&](ContactRecord&& record, qint64 line) {
            read.records.append(record);
            read.lines.append(line);
            return true;
        },
        [&](const exchange::CsvProblem& problem) {
            read.problems.append(problem.message);
            read.fatal.append(problem.fatal);
            return !refuse && !problem.fatal;
        });
    bool going = true;
    for (qsizetype at = 0; going && at < bytes.size(); at += chunk)
        going = reader.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
    if (going) reader.finish();
    return read;
}

}  // namespace

class tst_Csv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void writesWhatItReadsBack();
    void big5CannotHoldEveryCharacter();
    void refusedProblemStopsTheReading_data();
    void refusedProblemStopsTheReading();
    void unreadableHeaderIsFatal();
};

void tst_Csv::reads_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");  // empty: guessed
    QTest::addColumn<QList<ContactRecord>>("records");
    QTest::addColumn<QList<qint64>>("lines");
    QTest::addColumn<QString>("problem");  // part of the one problem reported, or empty

    using namespace data;
    QTest::newRow("quotes hold commas and doubled quotes")
        << QByteArray("CNAME,TP,REMARK\r\n\"王, 小明\",\"02 \"\"總機\"\"\",\"\"\r\n") << QString()
        << QList{contact({{kCName, u"王, 小明"_s}, {kTp, u"02 \"總機\""_s}})} << QList<qint64>{2}
        << QString();
    QTest::newRow("line breaks inside quotes, CRLF and LF")
        << QByteArray("CNAME,REMARK\r\n甲,\"一\r\n二\"\r\n乙,\"三\n\n四\"\n丙,\r\n") << QString()
        << QList{contact({{kCName, u"甲"_s}, {kRemark, u"一\r\n二"_s}}),
                 contact({{kCName, u"乙"_s}, {kRemark, u"三\n\n四"_s}}),
                 contact({{kCName, u"丙"_s}})}
        << QList<qint64>{2, 4, 7} << QString();
    QTest::newRow("the grid's headings, a byte-order mark, no line end at the end")
        << QByteArray("\xEF\xBB\xBF中文姓名,英文姓名,電郵\n林美,Mei Lin,mei@example.tw")
        << QString()
        << QList{contact(
               {{kCName, u"林美"_s}, {kEName, u"Mei Lin"_s}, {kEmail, u"mei@example.tw"_s}})}
        << QList<qint64>{2} << QString();
    QTest::newRow("Google Contacts' header")
        << QByteArray(
               "Name,Given Name,Family Name,Phone 1 - Type,Phone 1 - Value,"
               "E-mail 1 - Value,Notes\r\n"
               ",Tai Man,Chan,Mobile,0912 345 678,chan@example.org,\"a, b\"\r\n")
        << QString()
        << QList{contact({{kEName, u"Tai Man Chan"_s},
                          {kTp, u"0912 345 678"_s},
                          {kEmail, u"chan@example.org"_s},
                          {kRemark, u"a, b"_s}})}
        << QList<qint64>{2} << QString();
    // The name columns then stand in only for the name no column of ours gives, whatever
    // their script.
    QTest::newRow("our Chinese name beside Google's Name")
        << QByteArray("中文姓名,Name,TP\r\n王小明,Ming Wang,1\r\n,Tai Man Chan,2\r\n,陳大文,3\r\n")
        << QString()
        << QList{contact({{kCName, u"王小明"_s}, {kTp, u"1"_s}}),
                 contact({{kEName, u"Tai Man Chan"_s}, {kTp, u"2"_s}}),
                 contact({{kEName, u"陳大文"_s}, {kTp, u"3"_s}})}
        << QList<qint64>{2, 3, 4} << QString();
    QTest::newRow("Outlook's header, the first telephone that is not empty")
        << QByteArray(
               "\"First Name\",\"Last Name\",\"Business Phone\",\"Mobile Phone\","
               "\"E-mail Address\",\"Home Street\"\r\n"
               "\"大文\",\"陳\",\"\",\"0912\",\"dm@example.hk\",\"彌敦道1號\"\r\n")
        << QString()
        << QList{contact({{kCName, u"陳大文"_s},
                          {kTp, u"0912"_s},
                          {kEmail, u"dm@example.hk"_s},
                          {kAddress, u"彌敦道1號"_s}})}
        << QList<qint64>{2} << QString();
    QTest::newRow("Big5 told from the bytes")
        << QByteArray("CNAME,ADDRESS\r\n" + big5(u"許功蓋"_s) + "," + big5(u"高雄市"_s) + "\r\n")
        << QString() << QList{contact({{kCName, u"許功蓋"_s}, {kAddress, u"高雄市"_s}})}
        << QList<qint64>{2} << QString();
    // C4 A4 is "Ĥ" in UTF-8.
    QTest::newRow("Big5 when asked for, though the bytes are valid UTF-8 too")
        << QByteArray("CNAME\r\n\xC4\xA4\r\n") << u"big5"_s << QList{contact({{kCName, u"臚"_s}})}
        << QList<qint64>{2} << QString();
    QTest::newRow("UTF-8 asked for, a field that is not")
        << QByteArray("CNAME,TP\r\n甲,1\r\n" + big5(u"乙"_s) + ",2\r\n") << u"utf-8"_s
        << QList{contact({{kCName, u"甲"_s}, {kTp, u"1"_s}})} << QList<qint64>{2}
        << u"第 3 行第 1 欄不是有效的 UTF-8 文字"_s;
    QTest::newRow("a row with more columns than the header")
        << QByteArray("CNAME,TP\r\n甲,1\r\n乙,2,多\r\n丙,3\r\n") << QString()
        << QList{contact({{kCName, u"甲"_s}, {kTp, u"1"_s}}),
                 contact({{kCName, u"丙"_s}, {kTp, u"3"_s}})}
        << QList<qint64>{2, 4} << u"第 3 行有 3 欄,標題卻有 2 欄"_s;
    QTest::newRow("a row with fewer columns than the header")
        << QByteArray("CNAME,TP,EMAIL\r\n甲\r\n") << QString() << QList<ContactRecord>{}
        << QList<qint64>{} << u"第 2 行有 1 欄,標題卻有 3 欄"_s;
    // Thunderbird's own export: one empty field more in each row than in the header, the
    // address in parts, the birthday in three columns, fax and pager numbers.
    QTest::newRow("Thunderbird's export")
        << QByteArray(
               "First Name,Last Name,Display Name,Primary Email,Secondary Email,Work Phone,"
               "Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,"
               "Home City,Home State,Home ZipCode,Home Country,Work Address,Work City,"
               "Work ZipCode,Work Country,Organization,Birth Year,Birth Month,Birth Day,Notes\r\n"
               "Anna,Berg,Anna Berg,anna@example.org,a.berg@example.com,,+46 8 123,+46 8 999,"
               "+46 70 555,,Storgatan 1,lgh 1102,Stockholm,,111 22,Sweden,Kungsgatan 5,Uppsala,"
               "753 20,Sweden,Acme,1984,3,9,Hej,\r\n"
               "Bo,Ek,,,,,,,,,,,,,,,,,,,,,12,24,,\r\n")
        << QString()
        << QList{contact({{kEName, u"Anna Berg"_s},
                          {kBDay, u"1984-03-09"_s},
                          {kAddress, u"Storgatan 1, lgh 1102, Stockholm, 111 22, Sweden"_s},
                          {kTp, u"+46 8 123"_s},
                          {kEmail, u"anna@example.org"_s},
                          {kRemark,
                           u"Hej\nWork Address: Kungsgatan 5, Uppsala, 753 20, Sweden\n"
                           "Fax Number: +46 8 999\nPager Number: +46 70 555\n"
                           "Secondary Email: a.berg@example.com"_s}}),
                 contact({{kEName, u"Bo Ek"_s}, {kBDay, u"--12-24"_s}})}
        << QList<qint64>{2, 3} << QString();
    QTest::newRow("Outlook's address parts, fax, pager, a third e-mail address")
        << QByteArray(
               "First Name,Last Name,Business Street,Business City,Business State,"
               "Business Postal Code,Business Country/Region,Home Street,Home Street 2,"
               "Home City,Home State,Home Postal Code,Home Country/Region,Business Fax,Pager,"
               "Mobile Phone,E-mail Address,E-mail 2 Address,E-mail 3 Address\r\n"
               "Mary,Jones,1 Main St,Springfield,IL,62701,USA,,,,,,,+1 217 555 0101,"
               "+1 217 555 0102,+1 217 555 0100,m@example.com,,third@example.com\r\n")
        << QString()
        << QList{contact({{kEName, u"Mary Jones"_s},
                          {kAddress, u"1 Main St, Springfield, IL, 62701, USA"_s},
                          {kTp, u"+1 217 555 0100"_s},
                          {kEmail, u"m@example.com"_s},
                          {kRemark,
                           u"Business Fax: +1 217 555 0101\nPager: +1 217 555 0102\n"
                           "E-mail 3 Address: third@example.com"_s}})}
        << QList<qint64>{2} << QString();
    // A Chinese address in parts is composed largest unit first, as ADR's parts are.
    QTest::newRow("Google's third telephone and e-mail address, addresses in parts")
        << QByteArray(
               "Name,E-mail 1 - Value,E-mail 2 - Value,E-mail 3 - Value,Phone 1 - Value,"
               "Phone 2 - Value,Phone 3 - Value,Address 1 - Street,Address 1 - City,"
               "Address 1 - Postal Code,Address 1 - Country,Address 2 - Formatted,"
               "Address 2 - Street\r\n"
               "陳大文,a@example.tw,,c@example.tw,0912,,0933,忠孝東路1號,台北市,100,台灣,"
               "\"高雄市\n前金區\",忽略\r\n")
        << QString()
        << QList{contact({{kCName, u"陳大文"_s},
                          {kAddress, u"台灣100台北市忠孝東路1號"_s},
                          {kTp, u"0912"_s},
                          {kEmail, u"a@example.tw"_s},
                          {kRemark,
                           u"Address 2: 高雄市\n前金區\nPhone 3 - Value: 0933\n"
                           "E-mail 3 - Value: c@example.tw"_s}})}
        << QList<qint64>{2} << QString();
    QTest::newRow("semicolons, as European Excel writes")
        << QByteArray("CNAME;TP;REMARK\r\n王;02,1;\"a;b\"\r\n") << QString()
        << QList{contact({{kCName, u"王"_s}, {kTp, u"02,1"_s}, {kRemark, u"a;b"_s}})}
        << QList<qint64>{2} << QString();
    QTest::newRow("tabs") << QByteArray("CNAME\tTP\tREMARK\n王\t1\ta,b;c\n") << QString()
                          << QList{contact(
                                 {{kCName, u"王"_s}, {kTp, u"1"_s}, {kRemark, u"a,b;c"_s}})}
                          << QList<qint64>{2} << QString();
    QTest::newRow("CR alone ends rows") << QByteArray("CNAME,TP\r甲,1\r乙,2\r") << QString()
                                        << QList{contact({{kCName, u"甲"_s}, {kTp, u"1"_s}}),
                                                 contact({{kCName, u"乙"_s}, {kTp, u"2"_s}})}
                                        << QList<qint64>{2, 3} << QString();
    // The quote that opens on line 3 is closed by the first quote of line 5: that row is
    // bad, and the reading starts again on line 4.
    QTest::newRow("a quote not closed, closed by a later one")
        << QByteArray("CNAME,TP\n甲,1\n\"乙,2\n丙,3\n丁,\"4\"\n戊,5\n") << QString()
        << QList{contact({{kCName, u"甲"_s}, {kTp, u"1"_s}}),
                 contact({{kCName, u"丙"_s}, {kTp, u"3"_s}}),
                 contact({{kCName, u"丁"_s}, {kTp, u"4"_s}}),
                 contact({{kCName, u"戊"_s}, {kTp, u"5"_s}})}
        << QList<qint64>{2, 4, 5, 6} << u"第 3 行有 1 欄,標題卻有 2 欄"_s;
    QTest::newRow("a quote not closed up to the end")
        << QByteArray("CNAME,TP\r\n甲,1\r\n\"乙,2\r\n丙,3\r\n丁,4\r\n") << QString()
        << QList{contact({{kCName, u"甲"_s}, {kTp, u"1"_s}}),
                 contact({{kCName, u"丙"_s}, {kTp, u"3"_s}}),
                 contact({{kCName, u"丁"_s}, {kTp, u"4"_s}})}
        << QList<qint64>{2, 4, 5} << u"第 3 行的引號沒有結束"_s;
    QTest::newRow("a header no column of which is known")
        << QByteArray("Foo,Bar\r\n1,2\r\n") << QString() << QList<ContactRecord>{}
        << QList<qint64>{} << u"第 1 行的標題沒有一欄認得(Foo、Bar)"_s;
}

void tst_Csv::reads() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QList<ContactRecord>, records);
    QFETCH(QList<qint64>, lines);
    QFETCH(QString, problem);
    // All at once, and a few bytes at a time so that quotes, line ends and characters
    // fall across the chunks.
    for (const qsizetype chunk : {bytes.size(), qsizetype{1}, qsizetype{5}}) {
        const CsvRead read = readCsv(bytes, encoding, chunk);
        QCOMPARE(read.records, records);
        QCOMPARE(read.lines, lines);
        QVERIFY2(read.problems.size() == (problem.isEmpty() ? 0 : 1),
                 qPrintable(read.problems.join(u'|')));
        if (!problem.isEmpty())
            QVERIFY2(read.problems.first().contains(problem), qPrintable(read.problems.first()));
    }
}

// What the writer writes, in either encoding, reads back field for field.
void tst_Csv::writesWhatItReadsBack() {
    const ContactRecord awkward = ExchangeFixtures::record(
        {u"王\"小\"明"_s, u"Ming, Wang"_s, u"男"_s, u"1985-07-20"_s, u"台北市\r\n忠孝東路"_s, u""_s,
         u"a@b.tw"_s, u"123"_s, u"第一行\n第二行,;\\"_s});
    for (const QString& name : {u"utf-8"_s, u"big5"_s}) {
        const exchange::CsvWriter writer(exchange::TextEncoding::byName(name).value());
        QByteArray bytes = writer.header();
        QString problem;
        QVERIFY(writer.appendRow(bytes, awkward, &problem));
        QVERIFY(writer.appendRow(bytes, contact({{data::kEName, u"Plain"_s}}), &problem));
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), name == u"utf-8");
        const CsvRead read = readCsv(bytes, QString(), 3);
        QCOMPARE(read.problems, QStringList());
        QCOMPARE(read.records,
                 (QList<ContactRecord>{awkward, contact({{data::kEName, u"Plain"_s}})}));
    }
}

// A character Big5 cannot hold is refused with its name, and nothing of the row is written.
void tst_Csv::big5CannotHoldEveryCharacter() {
    const exchange::CsvWriter writer(exchange::TextEncoding::big5());
    QByteArray bytes = writer.header();
    const qsizetype headerSize = bytes.size();
    QString problem;
    QVERIFY(!writer.appendRow(bytes, contact({{data::kCName, u"王"_s}, {data::kRemark, u"笑😀"_s}}),
                              &problem));
    QCOMPARE(bytes.size(), headerSize);
    QVERIFY2(problem.contains(u"U+1F600"_s) && problem.contains(u"備註"_s), qPrintable(problem));
    // Big5-HKSCS holds the Hong Kong characters that plain Big5 lacks.
    QVERIFY(writer.appendRow(bytes, contact({{data::kCName, u"陳大㗎"_s}}), &problem));
}

void tst_Csv::refusedProblemStopsTheReading_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a field that is not UTF-8")
        << QByteArray("CNAME,TP\r\n甲,1\r\n" + big5(u"乙"_s) + ",2\r\n丙,3\r\n丁,4,多\r\n")
        << u"第 3 行第 1 欄不是有效的 UTF-8 文字"_s;
    QTest::newRow("a row with more columns than the header")
        << QByteArray("CNAME,TP\r\n甲,1\r\n乙,2,多\r\n丙,3\r\n" + big5(u"丁"_s) + ",4\r\n")
        << u"第 3 行有 3 欄"_s;
}

// The first problem refused is the last thing read: no contact after it, and no later
// problem to take its place in what the user is told.
void tst_Csv::refusedProblemStopsTheReading() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    for (const qsizetype chunk : {bytes.size(), qsizetype{1}}) {
        const CsvRead read = readCsv(bytes, u"utf-8"_s, chunk, true);
        QCOMPARE(read.records, QList{contact({{data::kCName, u"甲"_s}, {data::kTp, u"1"_s}})});
        QVERIFY2(read.problems.size() == 1, qPrintable(read.problems.join(u'|')));
        QVERIFY2(read.problems.first().contains(problem), qPrintable(read.problems.first()));
    }
}

// Without a header no row can be read: passing the problem over must not pass for a file
// that held no contacts.
void tst_Csv::unreadableHeaderIsFatal() {
    const CsvRead read =
        readCsv(QByteArray(big5(u"姓名"_s) + ",TP\r\n甲,1\r\n"), u"utf-8"_s, 1 << 20);
    QCOMPARE(read.records, QList<ContactRecord>{});
    QCOMPARE(read.fatal, QList<bool>{true});
    QVERIFY2(read.problems.first().contains(u"第 1 行第 1 欄不是有效的 UTF-8 文字"_s),
             qPrintable(read.problems.first()));
}

QTEST_GUILESS_MAIN(tst_Csv)
#include "tst_Csv.moc"
