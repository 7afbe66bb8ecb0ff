/*
 * Installs the finished build into a temporary folder with cmake and checks the resulting tree:
 * program files, launcher links, desktop entries and icons. initTestCase does the installing once,
 * and the tests after it look at that shared tree under prefix_, so none of them can run if it
 * skips or fails. The staged test is the exception, since it installs again into a folder of its
 * own. Paths are put together from install folders relative to the prefix, and desktop entries are
 * parsed by small helpers here, so that the quoting of the awkward prefix is undone independently
 * of the build scripts.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "RequiredComponent.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// cmake --install of this build into a temporary prefix, and what it puts there. Nothing
// installed is started.
class tst_Install : public QObject {
    Q_OBJECT

private:
    // A prefix with a space and a "$" in it, which the desktop entries must quote.
    QTemporaryDir prefix_{QDir::tempPath() + u"/corvilo install $x-XXXXXX"_s};

    static QString programDir() { return QStringLiteral(CORVILO_INSTALL_PROGRAM_DIR); }
    // Plain joining, so `relative` must really be relative; initTestCase skips the whole class
    // when an install folder is absolute.
    QString installed(const QString& relative) const { return prefix_.path() + u'/' + relative; }

    // Runs cmake --install with an argument vector; the output on failure.
    static QString install(const QString& prefix, const QString& destdir = QString()) {
        QProcess cmake;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // cmake puts an inherited DESTDIR in front of the prefix, and the files would then land
        // outside the tree the tests read. It is set again only for a staged install.
        environment.remove(u"DESTDIR"_s);
        if (!destdir.isEmpty()) environment.insert(u"DESTDIR"_s, destdir);
        cmake.setProcessEnvironment(environment);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(CORVILO_CMAKE),
                    {u"--install"_s, QStringLiteral(CORVILO_BUILD_DIR), u"--prefix"_s, prefix});
        // This also covers a cmake that could not be started. On a timeout the QProcess destructor
        // kills the process that is still running.
        if (!cmake.waitForFinished(120000)) return u"cmake --install did not finish"_s;
        const QString output = QString::fromLocal8Bit(cmake.readAll());
        // The exit code has a meaning only after a normal exit, so a crash counts as a failure
        // whatever the code says.
        return cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0 ? QString()
                                                                                   : output;
    }

    // A file that cannot be opened gives empty bytes, the same as an empty file; desktopEntry then
    // returns an empty map.
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The keys of the [Desktop Entry] group.
    static QMap<QString, QString> desktopEntry(const QString& path) {
        QMap<QString, QString> keys;
        bool inGroup = false;
        const QString text = QString::fromUtf8(bytesOf(path));
        for (const QString& line : text.split(u'\n')) {
            // Each header line switches the flag, so keys of other groups are passed over. A key
            // such as Name[zh_TW] is no header, because the bracket does not come first.
            if (line.startsWith(u'[')) inGroup = line == u"[Desktop Entry]"_s;
            // The first "=" divides the line and later ones stay in the value. Lines without "="
            // or with nothing before it are dropped, and a repeated key keeps its last value.
            const qsizetype equals = line.indexOf(u'=');
            if (inGroup && equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
        }
        return keys;
    }

    // The program an Exec value starts: the value's own escapes, then the argument's
    // quoting, as the desktop entry rules give them.
    static QString execProgram(const QString& exec) {
        QString value;
        for (qsizetype i = 0; i < exec.size(); ++i) {
            // Only a doubled backslash is reduced here; a single one is left for the quoting pass
            // below. For the prefix's "$", the file's \\$x becomes \$x here and $x in the second
            // pass.
            if (exec.at(i) == u'\\' && i + 1 < exec.size() && exec.at(i + 1) == u'\\') ++i;
            value += exec.at(i);
        }
        // Without quotes the program ends at the first space, so /opt/bin/corvilo %f gives
        // /opt/bin/corvilo.
        if (!value.startsWith(u'"')) return value.section(u' ', 0, 0);
        QString program;
        // Starts after the opening quote and stops at the closing one, which leaves out arguments
        // such as %f. A backslash is skipped and the character after it taken as it is, so an
        // escaped quote does not end the loop.
        for (qsizetype i = 1; i < value.size() && value.at(i) != u'"'; ++i) {
            if (value.at(i) == u'\\' && i + 1 < value.size()) ++i;
            program += value.at(i);
        }
        return program.replace(u"%%"_s, u"%"_s);
    }

private Q_SLOTS:
    void initTestCase() {
        for (const QString& dir : {programDir(), QStringLiteral(CORVILO_INSTALL_BINDIR),
                                   QStringLiteral(CORVILO_INSTALL_DATADIR)}) {
            // Must come before the install: cmake writes to an absolute destination whatever
            // prefix it is given, so the run would touch the real system.
            if (QDir::isAbsolutePath(dir))
                QSKIP("install folders are absolute; a temporary prefix cannot hold them");
        }
        QVERIFY(prefix_.isValid());
        const QString failure = install(prefix_.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void programFolderHoldsTheProgramsAndTheirFiles() {
        const QDir folder(installed(programDir()));
        // The whole listing is compared, hidden entries included, so one file too many fails as
        // well as one missing. The sort is case-sensitive, which puts data.mdb after the capitals.
        QCOMPARE(
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name),
            QStringList({u"Corvilo"_s, u"CorviloExchange"_s, u"CorviloRemove"_s, u"ReadMe.txt"_s,
                         u"data.mdb"_s}));
        for (const QString& program : {u"Corvilo"_s, u"CorviloRemove"_s, u"CorviloExchange"_s}) {
            const QFileInfo info(folder.filePath(program));
            // isFile() follows links, so a link to a program has to be ruled out separately.
            QVERIFY(info.isFile() && !info.isSymLink());
            QVERIFY(info.isExecutable());
            // The literal is split because E is a hexadecimal digit and would otherwise be read as
            // part of the \x escape.
            QVERIFY(bytesOf(info.filePath())
                        .startsWith("\x7f"
                                    "ELF"));
        }
        const QString data = folder.filePath(u"data.mdb"_s);
        QCOMPARE(bytesOf(data), bytesOf(QStringLiteral(CORVILO_EMPTY_DATA_FILE)));
        QCOMPARE(TestDatabase::countRows(data), 0LL);
        QCOMPARE(bytesOf(folder.filePath(u"ReadMe.txt"_s)),
                 bytesOf(QStringLiteral(CORVILO_README)));
    }

    void readMeSaysWhereTheDataLiesAndHowToRemove() {
        const QByteArray bytes = bytesOf(installed(programDir() + u"/ReadMe.txt"_s));
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder converts only when its result becomes a QString, so the type must be spelled
        // out here; with auto, hasError() would be asked before any decoding.
        const QString text = utf8(bytes);
        QVERIFY(!utf8.hasError());
        for (const QString& needed : {u"C:\\Corvilo\\Data\\data.mdb"_s,
                                      u"~/.local/share/corvilo/drive_c/Corvilo/Data/data.mdb"_s,
                                      u"CORVILO_PREFIX"_s, u"資料庫"_s, u"如何移除本軟體"_s,
                                      u"CorviloRemove"_s, u"corvilo-remove"_s, u"移除成功!"_s}) {
            QVERIFY2(text.contains(needed), qPrintable(needed));
        }
    }

    void launchersLeadIntoTheProgramFolder_data() {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("program");
        QTest::newRow("corvilo") << u"corvilo"_s << u"Corvilo"_s;
        QTest::newRow("corvilo-remove") << u"corvilo-remove"_s << u"CorviloRemove"_s;
        QTest::newRow("corvilo-exchange") << u"corvilo-exchange"_s << u"CorviloExchange"_s;
    }

    void launchersLeadIntoTheProgramFolder() {
        QFETCH(QString, launcher);
        QFETCH(QString, program);
        const QString link = installed(QStringLiteral(CORVILO_INSTALL_BINDIR) + u'/' + launcher);
        QVERIFY(QFileInfo(link).isSymLink());
        // Relative, so that the installed tree can be moved as a whole.
        QVERIFY(std::filesystem::read_symlink(QFile::encodeName(link).toStdString()).is_relative());
        // Both sides are resolved, since the temporary folder may itself lie behind a symbolic
        // link.
        QCOMPARE(QFileInfo(link).canonicalFilePath(),
                 QFileInfo(installed(programDir() + u'/' + program)).canonicalFilePath());
    }

    void desktopEntriesStartTheLaunchers_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program");
        QTest::newRow("phone book") << u"corvilo"_s << u"corvilo"_s << u"Corvilo"_s << u"Corvilo"_s;
        QTest::newRow("uninstaller") << u"corvilo-remove"_s << u"corvilo-remove"_s
                                     << u"Corvilo移除程式"_s << u"CorviloRemove"_s;
        QTest::newRow("import and export") << u"corvilo-exchange"_s << u"corvilo-exchange"_s
                                           << u"Corvilo匯入匯出"_s << u"CorviloExchange"_s;
    }

    void desktopEntriesStartTheLaunchers() {
        QFETCH(QString, entry);
        QFETCH(QString, launcher);
        QFETCH(QString, name);
        const auto keys = desktopEntry(installed(QStringLiteral(CORVILO_INSTALL_DATADIR) +
                                                 u"/applications/"_s + entry + u".desktop"_s));
        QCOMPARE(keys.value(u"Type"_s), u"Application"_s);
        // The Taiwanese name is preferred and the plain Name stands in when there is none.
        QCOMPARE(keys.value(u"Name[zh_TW]"_s, keys.value(u"Name"_s)), name);
        const QString exec = execProgram(keys.value(u"Exec"_s));
        // The prefix holds a space and a "$", so this matches only if the entry's escaping
        // survives both passes of execProgram.
        QCOMPARE(exec, installed(QStringLiteral(CORVILO_INSTALL_BINDIR) + u'/' + launcher));
        QVERIFY(QFileInfo(exec).isExecutable());
        // The menu hides the entry once the uninstaller has deleted the program itself.
        QFETCH(QString, program);
        // TryExec is a plain path and not a command line, so it is compared without execProgram.
        // It names the program itself, not the launcher link.
        QCOMPARE(keys.value(u"TryExec"_s), installed(programDir() + u'/' + program));
        QCOMPARE(keys.value(u"StartupNotify"_s), u"true"_s);

        const QString icon = keys.value(u"Icon"_s);
        QCOMPARE(icon, entry);
        const QString iconFile = installed(QStringLiteral(CORVILO_INSTALL_DATADIR) +
                                           u"/icons/hicolor/scalable/apps/"_s + icon + u".svg"_s);
        QCOMPARE(bytesOf(iconFile),
                 bytesOf(QStringLiteral(CORVILO_ICON_SOURCES) + u'/' + icon + u".svg"_s));
        // Equal bytes do not show that the icon can be drawn; loading it does, and needs Qt's SVG
        // image plugin.
        QVERIFY(!QImage(iconFile).isNull());
    }

    void desktopEntriesPassTheValidator() {
        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        CORVILO_REQUIRE_COMPONENT(!validator.isEmpty(),
                                  u"desktop-file-validate (desktop-file-utils)"_s);
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        const QString folder =
            installed(QStringLiteral(CORVILO_INSTALL_DATADIR) + u"/applications/"_s);
        check.start(validator, {folder + u"corvilo.desktop"_s, folder + u"corvilo-remove.desktop"_s,
                                folder + u"corvilo-exchange.desktop"_s});
        QVERIFY(check.waitForFinished(30000));
        const QByteArray output = check.readAll();
        // Any output fails the test, so a mere warning with exit code 0 is not let through.
        QVERIFY2(check.exitCode() == 0 && output.isEmpty(), output.constData());
    }

    // A .vcf, .csv or Access file opened in the file manager offers CorviloExchange.
    void exchangeEntryOpensContactFiles() {
        const auto keys = desktopEntry(installed(QStringLiteral(CORVILO_INSTALL_DATADIR) +
                                                 u"/applications/corvilo-exchange.desktop"_s));
        // Such a list usually ends in ";", which would otherwise leave an empty last type.
        const QStringList types = keys.value(u"MimeType"_s).split(u';', Qt::SkipEmptyParts);
        for (const QString& type : {u"text/vcard"_s, u"text/x-vcard"_s, u"text/csv"_s,
                                    u"application/vnd.ms-access"_s, u"application/x-msaccess"_s})
            QVERIFY2(types.contains(type), qPrintable(type));
        // %f passes a single file, and the space before it keeps it an argument of its own,
        // outside the quoted program.
        QVERIFY(keys.value(u"Exec"_s).endsWith(u" %f"_s));
    }

    // A staged install (DESTDIR, as packagers use) names the final prefix in its entries.
    void stagedInstallNamesTheFinalPrefix() {
        QTemporaryDir stage;
        QVERIFY(stage.isValid());
        const QString finalPrefix = u"/opt/corvilo-staged"_s;
        const QString failure = install(finalPrefix, stage.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // finalPrefix begins with "/", so a stage at /tmp/s gives /tmp/s/opt/corvilo-staged/.
        const QString root = stage.path() + finalPrefix + u'/';
        const auto keys = desktopEntry(root + QStringLiteral(CORVILO_INSTALL_DATADIR) +
                                       u"/applications/corvilo.desktop"_s);
        QCOMPARE(execProgram(keys.value(u"Exec"_s)),
                 finalPrefix + u'/' + QStringLiteral(CORVILO_INSTALL_BINDIR) + u"/corvilo"_s);
        const QString link = root + QStringLiteral(CORVILO_INSTALL_BINDIR) + u"/corvilo"_s;
        // The link resolves inside the stage only because it is relative; an absolute one would
        // point to the final prefix, where nothing is installed.
        QCOMPARE(QFileInfo(link).canonicalFilePath(),
                 QFileInfo(root + programDir() + u"/Corvilo"_s).canonicalFilePath());
        // Everything must have gone below the stage. The test therefore needs a machine on which
        // this folder does not exist beforehand.
        QVERIFY(!QFileInfo::exists(finalPrefix));
    }
};

QTEST_MAIN(tst_Install)
#include "tst_Install.moc"
