/*
 * Writes registry exports into a temporary prefix, lets the About box look up the system
 * information tool in them, and checks which program it asks to start. Before each test or data
 * row init() puts a function into the starter's seam and an observer on the registry; they fill
 * the shared lists and counters that the tests compare. The user's export is system.reg in the
 * prefix and the machine-wide one is etc/system.reg. Two tests have a shell script write the
 * export first, so that the script's output and the program's reading are checked together.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <optional>
#include <vector>

#include "MessageBoxRecorder.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "TemporaryPrefix.h"
#include "frmAbout.h"

using namespace corvilo;
using namespace corvilo::test;

using corvilo::platform::ProgramStarter;
using corvilo::platform::Registry;
using corvilo::platform::StartRequest;

namespace {

// Comes first in each export written here; the blank line separates it from the first key.
const QByteArray kHeader = QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
// Paths below HKEY_LOCAL_MACHINE, as GetKeyValue takes them. toolKey() and folderKey() spell the
// same keys in full, so a change here has to be made there too.
const QString kToolKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kFolderKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

// pathData is the value as an export spells it, such as a quoted text, dword:00000105 or
// hex(7):61,00,00, so the caller chooses the type as well. The closing blank line lets several
// keys be joined with +.
QByteArray toolKey(const QByteArray& pathData) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n\"PATH\"=" +
           pathData + "\r\n\r\n";
}
// This value names the folder that holds the tool, where PATH above names the program itself.
QByteArray folderKey(const QByteArray& folderData) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\n\"MSINFO\"=" +
           folderData + "\r\n\r\n";
}
// Backslashes are doubled before quotes are escaped; the other way round, the backslash put before
// a quote would be doubled too. C:\Tools becomes "C:\\Tools", outer quotes included.
QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}
// Two hex digits for each byte, joined by commas: the bytes 1 and 171 give 01,ab. The cast keeps
// bytes from 128 up from turning negative where char is signed.
QByteArray hexOf(const QByteArray& bytes) {
    QByteArrayList items;
    for (const char byte : bytes)
        items.append(
            QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0'));
    return items.join(',');
}

}  // namespace

// The About box's registry lookups over a real system.reg, and the start of the system
// information tool they lead to, through a recorded starter or the real one.
class tst_SysInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void getKeyValue_data();
    void getKeyValue();
    void startSysInfo_data();
    void startSysInfo();
    void registeredToolIsFound_data();
    void registeredToolIsFound();
    void machineExportNamesTheFirstToolFound_data();
    void machineExportNamesTheFirstToolFound();
    void machineWideFileStartsTheTool();

private:
    // Writes the user's own export. A QVERIFY that fails here marks the test as failed but returns
    // from this helper alone.
    void writeRegistry(const QByteArray& keys) {
        QVERIFY(prefix_->create(QStringLiteral("system.reg"), kHeader + keys));
    }

    std::unique_ptr<TemporaryPrefix> prefix_;
    std::optional<MessageBoxRecorder> messages_;
    // While it holds a value, start requests go to the function set in init(); reset() takes that
    // function out again.
    std::optional<corvilo::platform::ScopedOverride<corvilo::platform::Result(const StartRequest&)>>
        starter_;
    // The requests in the order they came, failed real starts included.
    std::vector<StartRequest> starts_;
    // True: requests are noted and reported as successful without running anything. False: they
    // are carried out as well, and the real result goes back to the About box.
    bool recordStarts_ = true;
    // Handle events from the registry observer. Equal counts at the end of a test mean that no key
    // was left open.
    int opened_ = 0;
    int closed_ = 0;
};

void tst_SysInfo::initTestCase() {
    // Qt would otherwise report the executable's name as the application name, while the message
    // lines expected below carry [Corvilo].
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
}

void tst_SysInfo::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
    // Keeps the test away from an export that the real machine may have. The file need not exist;
    // tests that want it create it later.
    Registry::setMachineFileOverride(prefix_->native(QStringLiteral("etc/system.reg")));
    starts_.clear();
    recordStarts_ = true;
    opened_ = closed_ = 0;
    messages_.emplace();
    starter_.emplace(ProgramStarter::seam(), [this](const StartRequest& request) {
        if (!recordStarts_) {  // the real start, recorded all the same
            // Empties the seam for the length of this block. Without it the real start would come
            // straight back to this function and recurse without end.
            const corvilo::platform::ScopedOverride real(ProgramStarter::seam(), {});
            const corvilo::platform::Result started =
                request.kind == StartRequest::Kind::Program
                    ? ProgramStarter::startProgram(request.commandLine, request.windowStyle)
                    : ProgramStarter::start(request.commandLine, request.windowStyle);
            // Noted after the attempt and whatever its result, so that a test can check what was
            // asked for even if the start failed.
            starts_.push_back(request);
            return started;
        }
        starts_.push_back(request);
        return corvilo::platform::Result::success();
    });
    // Counts whatever is not an opening as a closing.
    Registry::setObserver([this](Registry::HandleEvent event, Registry::Handle) {
        (event == Registry::HandleEvent::Opened ? opened_ : closed_) += 1;
    });
}

void tst_SysInfo::cleanup() {
    // The hooks go before the prefix, so the files are still there while they are taken out.
    starter_.reset();
    messages_.reset();
    Registry::setObserver({});
    Registry::setMachineFileOverride(QString());
    prefix_.reset();
}

// Installed with the program, the machine-wide export serves a user without a file of
// their own; the user's own file, where it names the key, wins.
void tst_SysInfo::machineWideFileStartsTheTool() {
    QVERIFY(prefix_->create(QStringLiteral("etc/system.reg"),
                            kHeader + toolKey(quoted(QStringLiteral("/usr/bin/hardinfo")))));
    // There is no system.reg yet, so the answer can come from the machine-wide file alone.
    frmAbout::showAbout()->StartSysInfo();
    QCOMPARE(starts_.size(), std::size_t(1));
    QCOMPARE(starts_[0].commandLine, QStringLiteral("/usr/bin/hardinfo"));
    // Now both files name the key. The second call reads the export written after the first one
    // and finds the user's tool.
    writeRegistry(toolKey(quoted(QStringLiteral("/home/me/own tool"))));
    frmAbout::showAbout()->StartSysInfo();
    QCOMPARE(starts_.size(), std::size_t(2));
    QCOMPARE(starts_[1].commandLine, QStringLiteral("/home/me/own tool"));
    QVERIFY(messages_->requests().empty());
}

void tst_SysInfo::getKeyValue_data() {
    QTest::addColumn<QByteArray>("data");  // "PATH" of the tool key; empty: no such value
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("keyVal");  // it starts as "before"
    QTest::newRow("text drops its zero byte") << quoted(QStringLiteral("/usr/bin/hardinfo")) << true
                                              << QStringLiteral("/usr/bin/hardinfo");
    // hex(1) gives the bytes of a text directly. There is no zero byte at the end here, so the c
    // must not be cut off in its place.
    QTest::newRow("text stored without zero byte keeps every byte")
        << QByteArray("hex(1):61,62,63") << true << QStringLiteral("abc");
    QTest::newRow("text stored with zero byte")
        << QByteArray("hex(1):61,62,63,00") << true << QStringLiteral("abc");
    // Five bytes are stored and four are left. The length is passed to fromLatin1 because the
    // literal would otherwise end at its first zero.
    QTest::newRow("only the last zero byte goes")
        << QByteArray("hex(1):61,00,62,00,00") << true << QString::fromLatin1("a\0b\0", 4);
    QTest::newRow("empty text") << quoted(QString()) << true << QString();
    QTest::newRow("no bytes at all") << QByteArray("hex(1):") << true << QString();
    QTest::newRow("Chinese text") << quoted(QStringLiteral("/opt/系統資訊/工具")) << true
                                  << QStringLiteral("/opt/系統資訊/工具");
    // Stored as 05,01,00,00. The last zero byte goes as it does for a text, and the other three
    // are written from the highest down: 00, 01, 05. That is why six digits are expected here and
    // eight for abcdef12, whose last byte is not zero.
    QTest::newRow("number 0x105") << QByteArray("dword:00000105") << true
                                  << QStringLiteral("&h000105");
    QTest::newRow("number 0") << QByteArray("dword:00000000") << true << QStringLiteral("&h000000");
    QTest::newRow("number with every byte, upper case")
        << QByteArray("dword:abcdef12") << true << QStringLiteral("&hABCDEF12");
    // The last byte is 07, so nothing is dropped, and the reversed order gives 07, 01, 05.
    QTest::newRow("three-byte number")
        << QByteArray("hex(4):05,01,07") << true << QStringLiteral("&h070105");
    // A type that is neither text nor number still counts as read, but the caller's variable is
    // not touched.
    QTest::newRow("multi-string leaves keyVal as it was")
        << QByteArray("hex(7):61,00,00") << true << QStringLiteral("before");
    QTest::newRow("binary leaves keyVal as it was")
        << QByteArray("hex:01,02") << true << QStringLiteral("before");
    // The limit includes the zero byte: 1023 letters make 1024 bytes and fit, while 1024 letters
    // make 1025 and fail. A failed read empties the variable.
    QTest::newRow("1,024 bytes fit") << quoted(QString(1023, u'x')) << true << QString(1023, u'x');
    QTest::newRow("1,025 bytes do not") << quoted(QString(1024, u'x')) << false << QString();
    // The size counts before the type: short binary data reads as true, this as false.
    QTest::newRow("long binary does not either")
        << QByteArray("hex:" + hexOf(QByteArray(1025, '\1'))) << false << QString();
    QTest::newRow("no such value") << QByteArray() << false << QString();
}

void tst_SysInfo::getKeyValue() {
    QFETCH(QByteArray, data);
    QFETCH(bool, read);
    QFETCH(QString, keyVal);
    // A row without data still writes the key's heading. The key can then be opened and just the
    // value is missing, so the counts of one below hold for that row too.
    writeRegistry(
        data.isEmpty()
            ? QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n")
            : toolKey(data));
    // A starting text of its own tells a variable left alone from one that was emptied.
    QString value = QStringLiteral("before");
    QCOMPARE(
        frmAbout::GetKeyValue(Registry::kLocalMachine, kToolKey, QStringLiteral("PATH"), value),
        read);
    QCOMPARE(value, keyVal);
    // One opening and one closing, also where the read fails.
    QCOMPARE(opened_, 1);
    QCOMPARE(closed_, 1);

    value = QStringLiteral("before");
    QVERIFY(!frmAbout::GetKeyValue(Registry::kLocalMachine, kFolderKey, QStringLiteral("MSINFO"),
                                   value));
    QCOMPARE(value, QString());  // a key that cannot be opened empties it too
    // The folder key is in none of these exports, and an opening that fails is not reported as
    // Opened.
    QCOMPARE(opened_, 1);
}

// PATH is tried first. Once it has been read, even as something that cannot run, the folder is not
// consulted; a PATH that is missing or too long leads on to it. The opens column shows the route:
// 1 if one key was enough, 2 if the tool key was opened in vain, 0 if neither key exists.
void tst_SysInfo::startSysInfo_data() {
    QTest::addColumn<QByteArray>("keys");   // "%1" stands for the prefix folder
    QTest::addColumn<QString>("toolFile");  // made below the prefix; empty: none
    QTest::addColumn<bool>("realStart");
    QTest::addColumn<QString>("started");  // the program started; "%1" the prefix
    QTest::addColumn<bool>("told");        // "目前無法提供系統資訊"
    QTest::addColumn<int>("opens");
    const QByteArray goodFolder = folderKey(quoted(QStringLiteral("%1/tools")));
    QTest::newRow("PATH names the tool")
        << toolKey(quoted(QStringLiteral("/opt/sys info/tool"))) + goodFolder << QString() << false
        << QStringLiteral("/opt/sys info/tool") << false << 1;
    // The folder does hold a working tool, so a second lookup would have succeeded. The message
    // and the single opening show that there was none.
    QTest::newRow("PATH names a missing file: no second lookup")
        << toolKey(quoted(QStringLiteral("%1/missing tool"))) + goodFolder
        << QStringLiteral("tools/msinfo32") << true << QStringLiteral("%1/missing tool") << true
        << 1;
    // A multi-string counts as read but gives no path, so an empty command line goes to the
    // starter and fails there.
    QTest::newRow("PATH of another type: an empty path fails")
        << toolKey("hex(7):61,00,00") + goodFolder << QStringLiteral("tools/msinfo32") << true
        << QString() << true << 1;
    QTest::newRow("PATH as a number fails to start")
        << toolKey("dword:00000105") << QString() << true << QStringLiteral("&h000105") << true
        << 1;
    // A name that is not a full path would be looked up on $PATH and in the working folder.
    QTest::newRow("PATH not absolute is not run")
        << toolKey(quoted(QStringLiteral("relative-tool"))) + goodFolder
        << QStringLiteral("tools/msinfo32") << true << QStringLiteral("relative-tool") << true << 1;
    // 1100 letters are over the limit of 1024 bytes, so reading PATH fails after its key was
    // opened.
    QTest::newRow("PATH too long: the folder lookup")
        << toolKey(quoted(QString(1100, u'x'))) + goodFolder << QStringLiteral("tools/MSINFO32.EXE")
        << false << QStringLiteral("%1/tools/MSINFO32.EXE") << false << 2;
    QTest::newRow("native folder holding the tool")
        << goodFolder << QStringLiteral("tools/MSINFO32.EXE") << false
        << QStringLiteral("%1/tools/MSINFO32.EXE") << false << 1;
    // The request names MSINFO32.EXE although the file is called msinfo32. The start succeeds just
    // if the starter finds the file regardless of case and extension.
    QTest::newRow("native folder, tool without .exe, started for real")
        << goodFolder << QStringLiteral("tools/msinfo32") << true
        << QStringLiteral("%1/tools/MSINFO32.EXE") << false << 1;
    // The file lies below drive_c in lower-case folders, yet the request keeps the Windows path as
    // the registry spells it.
    QTest::newRow("Windows-style folder")
        << folderKey(quoted(QStringLiteral("C:\\Program Files\\Common Files")))
        << QStringLiteral("drive_c/program files/common files/msinfo32") << false
        << QStringLiteral("C:\\Program Files\\Common Files\\MSINFO32.EXE") << false << 1;
    QTest::newRow("folder without the tool")
        << goodFolder << QString() << false << QString() << true << 1;
    // The slash at the end makes create() build a folder, which must not pass for the program.
    QTest::newRow("the tool's name is a folder")
        << goodFolder << QStringLiteral("tools/MSINFO32.EXE/") << false << QString() << true << 1;
    QTest::newRow("folder value not a text: stays as read")
        << folderKey("hex:01") << QString() << false << QString() << true << 1;
    QTest::newRow("neither key") << QByteArray() << QString() << false << QString() << true << 0;
}

void tst_SysInfo::startSysInfo() {
    QFETCH(QByteArray, keys);
    QFETCH(QString, toolFile);
    QFETCH(bool, realStart);
    QFETCH(QString, started);
    QFETCH(bool, told);
    QFETCH(int, opens);
    // The prefix goes in after quoted() has done its escaping, so its path must hold no quote or
    // backslash.
    writeRegistry(QString::fromUtf8(keys).replace(QStringLiteral("%1"), prefix_->path()).toUtf8());
    if (!toolFile.isEmpty()) {
        // A script that ends at once with success, enough for a real start to work; it also needs
        // the execute permission set below.
        QVERIFY(prefix_->create(toolFile, "#!/bin/sh\nexit 0\n"));
        if (!toolFile.endsWith(u'/')) {
            QVERIFY(QFile::setPermissions(prefix_->native(toolFile),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    recordStarts_ = !realStart;

    frmAbout::showAbout()->StartSysInfo();

    // An empty name has two meanings: without a real start no request is expected, with one a
    // request with an empty command line is.
    if (started.isNull() && !realStart) {
        QVERIFY(starts_.empty());
    } else {
        QCOMPARE(starts_.size(), std::size_t(1));
        QCOMPARE(starts_[0].kind, StartRequest::Kind::Program);
        QCOMPARE(starts_[0].commandLine,
                 QString(started).replace(QStringLiteral("%1"), prefix_->path()));
        QCOMPARE(starts_[0].windowStyle, 1);
    }
    // The whole list is compared, so a repeated message would fail too.
    QCOMPARE(
        messages_->lines(),
        told ? QStringList{QStringLiteral("0 [Corvilo] 目前無法提供系統資訊")} : QStringList());
    QCOMPARE(opened_, opens);
    QCOMPARE(closed_, opens);
    // Closes the box so that the next row begins without one.
    frmAbout::loaded()->close();
}

void tst_SysInfo::registeredToolIsFound_data() {
    QTest::addColumn<QString>("toolName");
    QTest::newRow("hardinfo") << QStringLiteral("hardinfo");
    QTest::newRow("gnome-system-monitor") << QStringLiteral("gnome-system-monitor");
    // The quote has to be escaped by the script and turned back by the registry reader for the
    // path to come out the same.
    QTest::newRow("a folder with a blank and a quote") << QStringLiteral("odd \"dir\"/hardinfo");
}

// tools/register-sysinfo.sh writes the file this program then reads.
void tst_SysInfo::registeredToolIsFound() {
    QFETCH(QString, toolName);
    const QString tool = prefix_->native(QStringLiteral("bin/") + toolName);
    QVERIFY(prefix_->create(QStringLiteral("bin/") + toolName, "#!/bin/sh\n"));
    QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool's folder comes first, so the script finds this tool before one further along; the
    // system folders stay for the commands it runs itself. absolutePath() also covers the row
    // whose tool lies in a subfolder.
    environment.insert(QStringLiteral("PATH"),
                       QFileInfo(tool).absolutePath() + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("CORVILO_PREFIX"), prefix_->path());
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(CORVILO_SOURCE_DIR "/tools/register-sysinfo.sh")});
    // Ten seconds at most; a script that hangs fails the test.
    QVERIFY(script.waitForFinished(10000));
    QCOMPARE(script.exitCode(), 0);

    QString path;
    QVERIFY(frmAbout::GetKeyValue(Registry::kLocalMachine, kToolKey, QStringLiteral("PATH"), path));
    QCOMPARE(path, tool);
    frmAbout::showAbout()->StartSysInfo();
    QCOMPARE(starts_.size(), std::size_t(1));
    QCOMPARE(starts_[0].commandLine, tool);
    QVERIFY(messages_->requests().empty());
    frmAbout::loaded()->close();
}

// The lists name the tools in the reverse of the expected preference, which is hardinfo, then
// gnome-system-monitor, then ksysguard.
void tst_SysInfo::machineExportNamesTheFirstToolFound_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("named");  // empty: no file is written
    QTest::newRow("all three") << QStringList{u"ksysguard"_qs, u"gnome-system-monitor"_qs,
                                              u"hardinfo"_qs}
                               << u"hardinfo"_qs;
    QTest::newRow("GNOME's and KDE's")
        << QStringList{u"ksysguard"_qs, u"gnome-system-monitor"_qs} << u"gnome-system-monitor"_qs;
    QTest::newRow("KDE's only") << QStringList{u"ksysguard"_qs} << u"ksysguard"_qs;
    QTest::newRow("none") << QStringList{} << QString();
}

// The install and the package write the machine's export with --machine.
void tst_SysInfo::machineExportNamesTheFirstToolFound() {
    QFETCH(QStringList, installed);
    QFETCH(QString, named);
    const QStringList system{u"/usr/bin"_qs, u"/bin"_qs};
    // The script also searches /usr/bin and /bin, so a real tool there could win over the ones
    // made here, or turn up in the row that expects none. QSKIP leaves the test for that row.
    for (const char* real : {"hardinfo", "gnome-system-monitor", "ksysguard"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(real), system).isEmpty())
            QSKIP("a real system information tool is installed on this machine");
    }
    for (const QString& tool : installed) {
        QVERIFY(prefix_->create(u"bin/"_qs + tool, "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(prefix_->native(u"bin/"_qs + tool),
                                      QFile::ReadOwner | QFile::ExeOwner));
    }
    // The machine's file that init() points the registry at.
    const QString file = prefix_->native(u"etc/system.reg"_qs);
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_qs, prefix_->native(u"bin"_qs) + u":/usr/bin:/bin"_qs);
    script.setProcessEnvironment(environment);
    // Here the target file is an argument, where the user's export above is placed through
    // CORVILO_PREFIX.
    script.start(u"/bin/bash"_qs, {QStringLiteral(CORVILO_SOURCE_DIR "/tools/register-sysinfo.sh"),
                                   u"--machine"_qs, file});
    QVERIFY(script.waitForFinished(10000));
    QCOMPARE(script.exitCode(), 0);
    // Finding no tool is not an error for the script: it ends with 0 and leaves no file behind.
    if (named.isEmpty()) {
        QVERIFY(!QFileInfo::exists(file));
        return;
    }
    // The About box's button then starts that tool with no step of the user's.
    QString path;
    // The prefix has no system.reg in this test, so the value must come from the machine's file.
    QVERIFY(frmAbout::GetKeyValue(Registry::kLocalMachine, kToolKey, u"PATH"_qs, path));
    QCOMPARE(path, prefix_->native(u"bin/"_qs + named));
    frmAbout::showAbout()->StartSysInfo();
    QCOMPARE(starts_.size(), std::size_t(1));
    QCOMPARE(starts_[0].commandLine, path);
    QVERIFY(messages_->requests().empty());
    frmAbout::loaded()->close();
}

QTEST_MAIN(tst_SysInfo)
#include "tst_SysInfo.moc"
