/*
 * Checks how WindowsPath maps drive-letter and native paths onto real files under a prefix folder,
 * and how the environment decides that prefix. Each toNative() row lays out its entries in a new
 * TemporaryPrefix, so the lookup sees only the files that row names. The prefix() rows set
 * environment variables through ScopedVariable instead and lay out no files. Both helpers put the
 * old values back, because the environment is shared by the whole process.
 */
#include <QTest>

#include "TemporaryPrefix.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using corvilo::platform::WindowsPath;

// The mapping of Windows-style paths onto folders under CORVILO_PREFIX.
class WindowsPathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toNative_data();
    void toNative();
    void bothDriveLetterCasesNameOneFolder();
    void prefix_data();
    void prefix();
};

namespace {

// Rows of toNative_data() for paths that start with a drive letter.
void addDrivePathRows() {
    const QStringList dataFile{QStringLiteral("drive_c/Corvilo/Data/data.mdb")};
    QTest::newRow("exact spelling") << dataFile << QStringLiteral("C:\\Corvilo\\Data\\data.mdb")
                                    << QStringLiteral("drive_c/Corvilo/Data/data.mdb");
    // The result carries the spelling found on disk, not the one asked for.
    QTest::newRow("other-case spelling")
        << QStringList{QStringLiteral("drive_c/corVILO/DATA/Data.MDB")}
        << QStringLiteral("C:\\Corvilo\\Data\\data.mdb")
        << QStringLiteral("drive_c/corVILO/DATA/Data.MDB");
    QTest::newRow("lower-case drive letter")
        << dataFile << QStringLiteral("c:\\corvilo\\data\\DATA.MDB")
        << QStringLiteral("drive_c/Corvilo/Data/data.mdb");

    // Two folders that differ only in case need a case-sensitive file system; elsewhere these rows
    // cannot be laid out as meant.
    const QStringList twoSpellings{QStringLiteral("drive_c/Two/"), QStringLiteral("drive_c/two/")};
    QTest::newRow("exact wins over other case, lower")
        << twoSpellings << QStringLiteral("C:\\two") << QStringLiteral("drive_c/two");
    QTest::newRow("exact wins over other case, upper")
        << twoSpellings << QStringLiteral("C:\\Two") << QStringLiteral("drive_c/Two");
    // "TWO" matches neither spelling exactly. Capital "T" sorts before "t", so "Two" is taken, and
    // the answer does not depend on the order in which the file system lists names.
    QTest::newRow("no exact: first in name order")
        << twoSpellings << QStringLiteral("C:\\TWO") << QStringLiteral("drive_c/Two");

    // "Corvilo" is found as "corvilo"; from "New Folder" on nothing exists, so the rest is
    // appended as written, ready for a caller that creates it.
    QTest::newRow("missing components keep their spelling")
        << QStringList{QStringLiteral("drive_c/corvilo/")}
        << QStringLiteral("C:\\Corvilo\\New Folder\\File.TXT")
        << QStringLiteral("drive_c/corvilo/New Folder/File.TXT");
    QTest::newRow("missing drive folder")
        << QStringList{} << QStringLiteral("D:\\Corvilo") << QStringLiteral("drive_d/Corvilo");
    // "notes.TXT" is still matched to the file "Notes.txt", and "x" is appended although nothing
    // can exist below a file.
    QTest::newRow("a file where a folder is expected")
        << QStringList{QStringLiteral("drive_c/Notes.txt")} << QStringLiteral("C:\\notes.TXT\\x")
        << QStringLiteral("drive_c/Notes.txt/x");
    // Qt directory listings leave out names starting with a dot unless QDir::Hidden is given.
    QTest::newRow("hidden entries are found")
        << QStringList{QStringLiteral("drive_c/.Hidden")} << QStringLiteral("C:\\.hidden")
        << QStringLiteral("drive_c/.Hidden");

    // Corvilo exists only without the suffix, while Tool exists both with and without it; the rows
    // below depend on that difference.
    const QStringList program{QStringLiteral("drive_c/App/Corvilo"),
                              QStringLiteral("drive_c/App/Tool"),
                              QStringLiteral("drive_c/App/Tool.exe")};
    QTest::newRow(".exe falls back to the name without it")
        << program << QStringLiteral("C:\\App\\Corvilo.exe")
        << QStringLiteral("drive_c/App/Corvilo");
    QTest::newRow(".exe fallback ignores case") << program << QStringLiteral("c:\\app\\CORVILO.EXE")
                                                << QStringLiteral("drive_c/App/Corvilo");
    // "tool.exe" is matched to "Tool.exe", ignoring case, before the suffix is dropped. Dropping
    // it first would give "Tool", which exists too.
    QTest::newRow("an existing .exe wins")
        << program << QStringLiteral("C:\\App\\tool.exe") << QStringLiteral("drive_c/App/Tool.exe");
    // With neither "Gone.exe" nor "Gone" on disk the suffix is still dropped, unlike other missing
    // names, which keep their full spelling.
    QTest::newRow(".exe fallback when neither exists")
        << program << QStringLiteral("C:\\App\\Gone.exe") << QStringLiteral("drive_c/App/Gone");
    // "Dir" exists, but "Dir.exe" is followed by "x" and so is not shortened to it.
    QTest::newRow(".exe only for the last component")
        << QStringList{QStringLiteral("drive_c/Dir/")} << QStringLiteral("C:\\Dir.exe\\x")
        << QStringLiteral("drive_c/Dir.exe/x");
    // Dropping the suffix here would leave an empty name, and the path would then mean the folder
    // App itself.
    QTest::newRow("a name that is only .exe")
        << QStringList{QStringLiteral("drive_c/App/")} << QStringLiteral("C:\\App\\.exe")
        << QStringLiteral("drive_c/App/.exe");

    // Unescaped, the path has two backslashes, then three, then one at the end; none of them adds
    // a component or a trailing slash to the result.
    QTest::newRow("empty components are skipped")
        << dataFile << QStringLiteral("C:\\\\Corvilo\\\\\\Data\\")
        << QStringLiteral("drive_c/Corvilo/Data");
    // The drive folder is named even though it does not exist, and without a trailing slash, the
    // same as for the drive root below.
    QTest::newRow("drive alone") << QStringList{} << QStringLiteral("C:")
                                 << QStringLiteral("drive_c");
    QTest::newRow("drive root") << QStringList{} << QStringLiteral("c:\\")
                                << QStringLiteral("drive_c");
}

// Rows of toNative_data() for native paths, which start at the prefix.
void addNativePathRows() {
    const QStringList installed{QStringLiteral("opt/corvilo/ReadMe.txt")};
    QTest::newRow("native path, last component looked up")
        << installed << QStringLiteral("{P}/opt/corvilo/readme.TXT")
        << QStringLiteral("opt/corvilo/ReadMe.txt");
    // Only "opt/corvilo" exists. The folder "CORVILO" is not matched to it, so there is nothing to
    // look the file name up in, and it keeps its spelling too.
    QTest::newRow("native folders kept as they are")
        << installed << QStringLiteral("{P}/opt/CORVILO/readme.txt")
        << QStringLiteral("opt/CORVILO/readme.txt");
    QTest::newRow("native path, .exe falls back")
        << QStringList{QStringLiteral("opt/corvilo/Corvilo")}
        << QStringLiteral("{P}/opt/corvilo/Corvilo.exe") << QStringLiteral("opt/corvilo/Corvilo");
    // A backslash in a native path is part of a name, never a separator: "pf\x" is one
    // folder, and the folder "pf/x" beside it is another.
    const QStringList backslashFolder{QStringLiteral("opt/pf\\x/ReadMe.txt"),
                                      QStringLiteral("opt/pf/x/ReadMe.txt")};
    // Both folders hold a ReadMe.txt, so reading the backslash as a separator would find a real
    // but wrong file, and the comparison would show it.
    QTest::newRow("backslash inside a folder name")
        << backslashFolder << QStringLiteral("{P}/opt/pf\\x/ReadMe.txt")
        << QStringLiteral("opt/pf\\x/ReadMe.txt");
    QTest::newRow("backslash inside a file name")
        << backslashFolder << QStringLiteral("{P}/opt/pf\\x") << QStringLiteral("opt/pf\\x");
}

}  // namespace

void WindowsPathTest::toNative_data() {
    // `entries` are laid out under the prefix first (a trailing "/" makes a folder); "{P}"
    // in the Windows path stands for the prefix itself, for native first pieces.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("expected");
    addDrivePathRows();
    addNativePathRows();
}

void WindowsPathTest::toNative() {
    // The test runs once for each row, each time with a prefix of its own, so files of one row
    // cannot satisfy another.
    QFETCH(QStringList, entries);
    QFETCH(QString, windowsPath);
    QFETCH(QString, expected);
    const TemporaryPrefix prefix;
    QVERIFY(prefix.isValid());
    for (const QString& entry : entries) QVERIFY2(prefix.create(entry), qPrintable(entry));

    // Native rows need the real folder name, which is known only once the temporary folder exists.
    // Rows without "{P}" pass through unchanged.
    windowsPath.replace(QStringLiteral("{P}"), prefix.path());
    QCOMPARE(WindowsPath::toNative(windowsPath), prefix.native(expected));
}

void WindowsPathTest::bothDriveLetterCasesNameOneFolder() {
    const TemporaryPrefix prefix;
    QVERIFY(prefix.isValid());
    // Compared first with no folder on disk, where the spelling is kept, and again below once the
    // folder exists and both spellings must resolve to it.
    QCOMPARE(WindowsPath::toNative(QStringLiteral("c:\\Corvilo")),
             WindowsPath::toNative(QStringLiteral("C:\\Corvilo")));
    QVERIFY(prefix.create(QStringLiteral("drive_c/Corvilo/")));
    QCOMPARE(WindowsPath::toNative(QStringLiteral("c:\\CORVILO")),
             WindowsPath::toNative(QStringLiteral("C:\\corvilo")));
    QCOMPARE(WindowsPath::driveFolder(QStringLiteral("c:\\x")),
             prefix.native(QStringLiteral("drive_c")));
    QCOMPARE(WindowsPath::driveFolder(QStringLiteral("C:")),
             prefix.native(QStringLiteral("drive_c")));
    // A path without a drive letter has no drive folder, and the answer is an empty string.
    QCOMPARE(WindowsPath::driveFolder(QStringLiteral("/opt\\x")), QString());
    // The separator follows the kind of path: a native folder is joined with "/", even if its name
    // holds a backslash.
    QCOMPARE(WindowsPath::inFolder(QStringLiteral("/opt/pf\\x"), QStringLiteral("a")),
             QStringLiteral("/opt/pf\\x/a"));
    // The folder is not trimmed before joining, so "/" and "a" give "//a", which names the same
    // file as "/a" on Linux.
    QCOMPARE(WindowsPath::inFolder(QStringLiteral("/"), QStringLiteral("a")),
             QStringLiteral("//a"));
    // The doubled backslash does no harm later, because toNative() skips empty components.
    QCOMPARE(WindowsPath::inFolder(QStringLiteral("C:\\"), QStringLiteral("a")),
             QStringLiteral("C:\\\\a"));
}

void WindowsPathTest::prefix_data() {
    // Environment values; "-" leaves the variable unset. "{T}" stands for a scratch folder.
    QTest::addColumn<QString>("corviloPrefix");
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CORVILO_PREFIX first")
        << QStringLiteral("{T}/own") << QStringLiteral("{T}/xdg") << QStringLiteral("{T}/own");
    QTest::newRow("trailing slash dropped")
        << QStringLiteral("{T}/own/") << QStringLiteral("-") << QStringLiteral("{T}/own");
    QTest::newRow("XDG_DATA_HOME next")
        << QStringLiteral("-") << QStringLiteral("{T}/xdg") << QStringLiteral("{T}/xdg/corvilo");
    // QString() sets the variable to an empty value, which differs from "-", where it is not set
    // at all; both must lead on to XDG_DATA_HOME.
    QTest::newRow("empty CORVILO_PREFIX ignored")
        << QString() << QStringLiteral("{T}/xdg") << QStringLiteral("{T}/xdg/corvilo");
    // The XDG rules accept only absolute paths here, so the search goes on to the home folder.
    QTest::newRow("relative XDG_DATA_HOME ignored")
        << QStringLiteral("-") << QStringLiteral("relative/xdg")
        << QStringLiteral("{T}/home/.local/share/corvilo");
    QTest::newRow("home folder last") << QStringLiteral("-") << QStringLiteral("-")
                                      << QStringLiteral("{T}/home/.local/share/corvilo");
}

namespace {

// Sets or unsets one environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is read in the initializers, before the body changes the variable. Only the
    // pointer `name` is kept, so it must stay valid for the life of the object, as a string
    // literal does.
    ScopedVariable(const char* name, const QString& value)
        : name_(name), saved_(qgetenv(name)), hadValue_(qEnvironmentVariableIsSet(name)) {
        if (value == QStringLiteral("-")) {
            qunsetenv(name);
        } else {
            qputenv(name, QFile::encodeName(value));
        }
    }
    ~ScopedVariable() {
        if (hadValue_) {
            qputenv(name_, saved_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    QByteArray saved_;
    // qgetenv() gives an empty array both for an unset variable and for an empty one; this flag
    // tells them apart when restoring.
    bool hadValue_;
};

}  // namespace

void WindowsPathTest::prefix() {
    QFETCH(QString, corviloPrefix);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    const QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Takes its text by value because replace() changes the string in place; the fetched row data
    // stays as it was.
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("{T}"), scratch.path());
    };
    // HOME is replaced in every row, so the fallback never depends on the user running the test.
    // The three objects need names: an unnamed one would restore its variable at the end of its
    // own statement.
    const ScopedVariable home("HOME", expand(QStringLiteral("{T}/home")));
    const ScopedVariable own("CORVILO_PREFIX", expand(corviloPrefix));
    const ScopedVariable xdg("XDG_DATA_HOME", expand(xdgDataHome));
    QCOMPARE(WindowsPath::prefix(), expand(expected));
}

QTEST_APPLESS_MAIN(WindowsPathTest)
#include "WindowsPathTest.moc"
