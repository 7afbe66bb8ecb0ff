// What CorviloExchange reads and writes besides ordinary files: an export never lands on
// the phone book's own files, whatever the path says, and only regular files are read and
// replaced; standard input is read through "-".
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTest>

#include "ExchangeProgram.h"
#include "TestDatabase.h"

using namespace corvilo::test;

namespace {

// Reads a whole file so the export test can compare the data file byte for byte. A file that
// cannot be opened gives an empty array, the same as an empty file does.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the data file, its folder first, with two contacts; the tests count on exactly two
// afterwards. A QVERIFY that fails in here marks the test as failed but returns from this helper
// alone, not from the test that called it.
void makeBook(const ExchangeProgram& program) {
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    TestDatabase::create(program.dataFile(), {TestDatabase::row(QStringLiteral("王小明")),
                                              TestDatabase::row(QStringLiteral("林小美"))});
}

}  // namespace

// Runs the exchange program through ExchangeProgram, each test with a program object and a
// two-contact phone book of its own. The refusal tests expect exit code 1 and a particular message
// in the error output, then check that what was there before still stands: bytes, folder entries,
// inode and file type, or the number of contacts. The standard input test is the one that expects
// success, and looks for the imported name in the book.
class tst_ExchangeFileKinds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exportNeverWritesThePhoneBooksFiles_data();
    void exportNeverWritesThePhoneBooksFiles();
    void exportReplacesOnlyRegularFiles_data();
    void exportReplacesOnlyRegularFiles();
    void importReadsOnlyRegularFiles_data();
    void importReadsOnlyRegularFiles();
    void importReadsStandardInput_data();
    void importReadsStandardInput();
};

void tst_ExchangeFileKinds::exportNeverWritesThePhoneBooksFiles_data() {
    QTest::addColumn<QString>("target");  // relative to the data file's folder; "@" links there
    QTest::addColumn<QString>("message");
    const QString file = QStringLiteral("是通訊錄的資料檔");
    const QString folder = QStringLiteral("在通訊錄資料檔的資料夾裡");
    QTest::newRow("the data file") << QStringLiteral("data.mdb") << file;
    QTest::newRow("through ./") << QStringLiteral("./data.mdb") << file;
    QTest::newRow("through sub/..") << QStringLiteral("sub/../data.mdb") << file;
    // The part before the colon tells the test which kind of link to make, the part after it which
    // file in the data folder the link leads to.
    QTest::newRow("symbolic link elsewhere") << QStringLiteral("@link:data.mdb") << file;
    QTest::newRow("hard link elsewhere") << QStringLiteral("@hard:data.mdb") << file;
    QTest::newRow("journal") << QStringLiteral("data.mdb-journal") << file;
    QTest::newRow("wal") << QStringLiteral("data.mdb-wal") << file;
    QTest::newRow("shm") << QStringLiteral("data.mdb-shm") << file;
    // This name is not among those refused as the data file itself, so the refusal expected is the
    // one for the folder.
    QTest::newRow("a lock file beside it") << QStringLiteral("data.mdb.lock") << folder;
    QTest::newRow("link to the journal") << QStringLiteral("@link:data.mdb-journal") << file;
    QTest::newRow("into its folder") << QStringLiteral("contacts.csv") << folder;
    QTest::newRow("into a subfolder") << QStringLiteral("sub/contacts.csv") << folder;
    // One level above the data file's folder is still refused, with the same message as the folder
    // itself.
    QTest::newRow("into the program's folder") << QStringLiteral("../contacts.csv") << folder;
}

// Refused by identity, with the data file and its folders as they were, and the contacts
// still readable.
void tst_ExchangeFileKinds::exportNeverWritesThePhoneBooksFiles() {
    QFETCH(QString, target);
    QFETCH(QString, message);
    ExchangeProgram program;
    makeBook(program);
    const QString dataFolder = QFileInfo(program.dataFile()).path();
    // The folder has to exist: the system resolves "sub/../data.mdb" by going through it, and
    // "sub/contacts.csv" must be refused for where it is, not for a missing folder.
    QVERIFY(QDir(dataFolder).mkdir(QStringLiteral("sub")));
    const QByteArray before = fileBytes(program.dataFile());
    QString path = dataFolder + u'/' + target;
    // For "@hard:data.mdb" the kind is "@hard" and the linked file is "data.mdb" in the data
    // folder; the path exported to becomes elsewhere.csv. A hard link shares the inode of the data
    // file and has no target to follow, so its path alone does not give it away.
    if (target.startsWith(u'@')) {
        const QString kind = target.section(u':', 0, 0);
        const QString linked = dataFolder + u'/' + target.section(u':', 1);
        path = program.path(QStringLiteral("elsewhere.csv"));
        if (kind == u"@link")
            QVERIFY(QFile::link(linked, path));
        else
            QCOMPARE(
                ::link(QFile::encodeName(linked).constData(), QFile::encodeName(path).constData()),
                0);
    }
    // Taken after the test has made its own folder and link, so that any difference later comes
    // from the export. Hidden entries are listed too, which would show a temporary file left under
    // a dotted name.
    const QStringList entriesBefore =
        QDir(dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Both formats go to the same path one after the other, so the second run also meets whatever
    // the first one left.
    for (const char* format : {"csv", "vcard3"}) {
        const ExchangeProgram::Run run =
            program.run({QStringLiteral("export"), path, QStringLiteral("--format"),
                         QString::fromLatin1(format)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    QCOMPARE(fileBytes(program.dataFile()), before);
    QCOMPARE(QDir(dataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             entriesBefore);
    QCOMPARE(program.contacts().size(), size_t{2});
}

// The kind is either a word the test turns into a file of its own ("fifo", "link") or the path of
// a device used as it stands. On Linux /dev/full fails each write for lack of space while
// /dev/null accepts it, so without a check of the file type the two exports would end differently.
void tst_ExchangeFileKinds::exportReplacesOnlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("/dev/full") << QStringLiteral("/dev/full");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
    QTest::newRow("link to a FIFO") << QStringLiteral("link");
}

// Exports onto something that is not a regular file and compares what stands at the path before
// and after. Nobody reads the FIFO, so an ordinary open for writing would block; the type has to
// be looked at first.
void tst_ExchangeFileKinds::exportReplacesOnlyRegularFiles() {
    QFETCH(QString, kind);
    ExchangeProgram program;
    makeBook(program);
    QString target = kind;
    const QString fifo = program.path(QStringLiteral("pipe"));
    // The link needs the FIFO as well, since that is what it points to.
    if (kind == u"fifo" || kind == u"link") {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        target = fifo;
    }
    if (kind == u"link") {
        target = program.path(QStringLiteral("pipe.csv"));
        QVERIFY(QFile::link(fifo, target));
    }
    // The word struct is needed because stat is also the name of the function called below.
    struct stat before {};
    // stat follows symbolic links, so for "link" this describes the FIFO behind it. Had the export
    // put a regular file in the link's place, the second call would describe that file instead.
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);
    const ExchangeProgram::Run run = program.run(
        {QStringLiteral("export"), target, QStringLiteral("--format"), QStringLiteral("csv")},
        20000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("不是一般檔案")), qPrintable(run.err));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    // A file written elsewhere and renamed over the target would bring another inode.
    QCOMPARE(after.st_ino, before.st_ino);
    // The mask keeps the file type and leaves out the permission bits.
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
}

// The format is named by an option, hinted at by the suffix, or not given at all, and the refusal
// expected is the same in each case: the file type decides before the format matters.
void tst_ExchangeFileKinds::importReadsOnlyRegularFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringList();
    QTest::newRow("FIFO as CSV") << QStringLiteral("fifo")
                                 << QStringList{QStringLiteral("--format"), QStringLiteral("csv")};
    QTest::newRow("FIFO named .mdb") << QStringLiteral("fifo.mdb") << QStringList();
    QTest::newRow("FIFO named .vcf") << QStringLiteral("fifo.vcf") << QStringList();
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QStringList();
    QTest::newRow("/dev/zero as vCard")
        << QStringLiteral("/dev/zero")
        << QStringList{QStringLiteral("--format"), QStringLiteral("vcard")};
    QTest::newRow("/dev/zero as Access")
        << QStringLiteral("/dev/zero")
        << QStringList{QStringLiteral("--format"), QStringLiteral("access")};
    // Unlike /dev/zero this one ends at once, so a plain read would find an empty file and not
    // hang.
    QTest::newRow("/dev/null as CSV")
        << QStringLiteral("/dev/null")
        << QStringList{QStringLiteral("--format"), QStringLiteral("csv")};
}

// Refused at once as what they are (a FIFO nobody writes to would block the read for ever,
// /dev/zero give zeros without end), never "找不到檔案".
void tst_ExchangeFileKinds::importReadsOnlyRegularFiles() {
    QFETCH(QString, kind);
    QFETCH(QStringList, options);
    ExchangeProgram program;
    makeBook(program);
    QString source = kind;
    // The kind serves as the file name too, so "fifo.mdb" keeps the suffix that points to a
    // format.
    if (kind.startsWith(u"fifo")) {
        source = program.path(kind);
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }
    const ExchangeProgram::Run run =
        program.run(QStringList{QStringLiteral("import"), source} + options, 20000);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("不是一般檔案")), qPrintable(run.err));
    QCOMPARE(program.contacts().size(), size_t{2});
}

void tst_ExchangeFileKinds::importReadsStandardInput_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");
    // Valid UTF-8 for its first megabyte, Big5 only in its last row: only the whole
    // stream tells the encoding.
    QByteArray lateBig5 = "CNAME,REMARK\n";
    // The rows are 26 to 30 bytes long and come to 1,188,890 bytes of plain ASCII, so a guess made
    // from the first megabyte would not see the last row.
    for (int i = 0; i < 40000; ++i)
        lateBig5 += "Person " + QByteArray::number(i) + ",abcdefghijklmnop\n";
    // 0xAA cannot begin a character in UTF-8, so this row rules that encoding out.
    lateBig5 += "\xAA\x4C\xAA\x4C,x\n";  // 林林 in Big5
    QTest::newRow("CSV, encoding guessed")
        << lateBig5 << QStringList{QStringLiteral("--format"), QStringLiteral("csv")}
        << QStringLiteral("林林");
    // With "-" there is no suffix and here no option either, which leaves the content to tell the
    // format.
    QTest::newRow("vCard, format guessed")
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:張三\r\nEND:VCARD\r\n") << QStringList()
        << QStringLiteral("張三");
}

void tst_ExchangeFileKinds::importReadsStandardInput() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    ExchangeProgram program;
    makeBook(program);
    const ExchangeProgram::Run run = program.run(
        QStringList{QStringLiteral("import"), QStringLiteral("-")} + options, 60000, input);
    // QVERIFY2 and not QCOMPARE, so that a failure prints the program's own error output.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const auto contacts = program.contacts();
    // The book already holds two contacts, so the new name is searched for among them all.
    QVERIFY(std::any_of(contacts.begin(), contacts.end(),
                        [&](const auto& contact) { return contact[0] == name; }));
}

// The tests need no widgets, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(tst_ExchangeFileKinds)
#include "tst_ExchangeFileKinds.moc"
