#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// The phone book is its owner's alone: under the usual umask 022 a first start makes its
// folders 0700 (the data home too, when it is missing) and the data file 0600, as it does
// the recovered folder and the journal it keeps there; an export's file gets the umask's
// mode only once it is complete. A mode the user gave the data file stays.
class tst_PrivateModes : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> scratch_;

    QString path(const QString& name) const { return scratch_->path() + u'/' + name; }
    QString dataHome() const { return path(u"home/.local/share"_s); }
    QString dataFolder() const { return dataHome() + u"/corvilo/drive_c/Corvilo/Data"_s; }
    QString dataFile() const { return dataFolder() + u"/data.mdb"_s; }

    static unsigned modeOf(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    // The program under umask 022 with the data home and the state folder where the XDG
    // defaults put them below a home of its own; its standard output.
    QString run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"CORVILO_PREFIX"_s);
        environment.remove(u"XDG_DATA_HOME"_s);
        environment.remove(u"XDG_STATE_HOME"_s);
        environment.remove(u"XDG_CONFIG_HOME"_s);
        environment.insert(u"HOME"_s, path(u"home"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.start(
            u"/bin/sh"_s,
            QStringList{u"-c"_s, u"umask 022; exec \"$@\""_s, u"sh"_s, program} + arguments);
        if (!process.waitForFinished(60000)) return u"timed out"_s;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        qInfo("%s said: %s%s", qPrintable(program), qPrintable(out),
              process.readAllStandardError().constData());
        return out;
    }

    QString startCorvilo() const {
        return run(QStringLiteral(CORVILO_STARTUP_DRIVER), {QStringLiteral(CORVILO_PROGRAM_DIR)});
    }

private Q_SLOTS:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch_->isValid());
        QVERIFY(QDir().mkpath(path(u"home/.local"_s)));
    }

    void cleanup() { scratch_.reset(); }

    static QString octal(unsigned mode) { return QString::number(mode, 8); }

    // Nothing below ~/.local yet: the data home and every folder below it are made.
    void firstStartMakesFoldersAndFilePrivate() {
        const QString said = startCorvilo();
        QVERIFY2(said.contains(u"save done"_s), qPrintable(said));
        for (const QString& folder :
             {dataHome(), dataHome() + u"/corvilo"_s, dataHome() + u"/corvilo/drive_c"_s,
              dataHome() + u"/corvilo/drive_c/Corvilo"_s, dataFolder()}) {
            QCOMPARE(octal(modeOf(folder)), u"700"_s);
        }
        QCOMPARE(octal(modeOf(dataFile())), u"600"_s);
        QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"data.mdb"_s});
    }

    // A journal readable by all, left where the data file was: the folder that keeps it
    // and the journal itself become the owner's alone, like the new copy.
    void recoveredJournalIsPrivate() {
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile journal(dataFile() + u"-journal"_s);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, '\0'));
        journal.close();
        QVERIFY(::chmod(QFile::encodeName(journal.fileName()).constData(), 0644) == 0);

        const QString said = startCorvilo();
        QVERIFY2(said.contains(u"save done"_s), qPrintable(said));
        const QString state = path(u"home/.local/state"_s);
        const QStringList kept = TestDatabase::filesBelow(state + u"/corvilo/recovered"_s);
        QCOMPARE(kept.size(), 1);
        const QString occasion = state + u"/corvilo/recovered/"_s + kept.at(0).section(u'/', 0, 0);
        for (const QString& folder :
             {state, state + u"/corvilo"_s, state + u"/corvilo/recovered"_s, occasion}) {
            QCOMPARE(octal(modeOf(folder)), u"700"_s);
        }
        QCOMPARE(octal(modeOf(occasion + u"/data.mdb-journal"_s)), u"600"_s);
        QCOMPARE(octal(modeOf(dataFile())), u"600"_s);
    }

    // A mode the user gave the data file stays through starts and saves.
    void usersOwnModeIsKept() {
        QVERIFY(startCorvilo().contains(u"save done"_s));
        QVERIFY(::chmod(QFile::encodeName(dataFile()).constData(), 0640) == 0);
        QVERIFY(startCorvilo().contains(u"save done"_s));
        QCOMPARE(octal(modeOf(dataFile())), u"640"_s);
        QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
    }

    // The export's file is written privately and gets the umask's mode once complete.
    void exportEndsWithTheUmasksMode() {
        const QString out = path(u"out.vcf"_s);
        run(QStringLiteral(CORVILO_PROGRAM_DIR "/CorviloExchange"),
            {u"export"_s, u"--format"_s, u"vcard3"_s, out});
        QCOMPARE(octal(modeOf(dataFile())), u"600"_s);
        QCOMPARE(octal(modeOf(out)), u"644"_s);
        QCOMPARE(QDir(scratch_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"out.vcf"_s});
    }
};

QTEST_MAIN(tst_PrivateModes)
#include "tst_PrivateModes.moc"
