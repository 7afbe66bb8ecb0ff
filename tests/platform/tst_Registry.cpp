/*
 * Lays .reg export text under a temporary prefix, reads it back through Registry's open, query and
 * close calls, and compares result codes, value types and raw bytes. Most tests follow one path:
 * writeFile puts the text where Registry looks by default, a Registry is made after that, and
 * readToolsValue fetches one value of a fixed key. The machine-wide file's path and the handle
 * observer are static settings shared by the whole process, so init and cleanup set and undo them
 * around each run. Expected text counts its closing zero byte, so a one-letter value is two bytes
 * long.
 */
#include <sys/stat.h>

#include <QFile>
#include <QStringEncoder>
#include <QTest>
#include <vector>

#include "Registry.h"
#include "RegistryExport.h"
#include "TemporaryPrefix.h"

using namespace corvilo::test;

using corvilo::platform::Registry;
using corvilo::platform::RegistryExport;

namespace {

// Ends in a blank line, and kToolsKey in a line break, so tests can join header, key and value
// lines directly.
const QByteArray kHeader = QByteArrayLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
const QByteArray kToolsKey =
    QByteArrayLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n");

// Takes ints because a braced 0xFF would not narrow to a signed char. Appending one at a time also
// keeps zero bytes, where a C string would stop.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray data;
    for (const int value : values) data.append(static_cast<char>(value));
    return data;
}

// Reads one value of the tools key through the Windows-style calls; the result code, the
// type and the data.
struct Read {
    long result = -1;
    std::uint32_t type = 0;
    // Filled only when the query succeeds, so a test expecting a failure looks at result instead.
    QByteArray data;
};

// Returns the first failure met: the open's code if the key is missing, otherwise the query's. A
// caller that sees kFileNotFound cannot tell from it which of the two failed.
Read readToolsValue(Registry& registry, const QByteArray& name, std::uint32_t room = 1024) {
    Read read;
    Registry::Handle key = 0;
    read.result = registry.openKey(Registry::kLocalMachine,
                                   "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", 0, 0x2003F, &key);
    // Nothing was opened, so there is no handle to close.
    if (read.result != Registry::kSuccess) return read;
    // Filled with 0xEE and not zeros, so that a closing zero byte found in the result must have
    // been written by queryValue.
    std::vector<unsigned char> buffer(room, 0xEE);
    // Goes in as the room available and comes out as the number of bytes stored. The data is cut
    // to that length, zero bytes included.
    std::uint32_t size = room;
    read.result = registry.queryValue(key, name, &read.type, buffer.data(), &size);
    if (read.result == Registry::kSuccess)
        read.data = QByteArray(reinterpret_cast<const char*>(buffer.data()), size);
    registry.closeKey(key);
    return read;
}

}  // namespace

Q_DECLARE_METATYPE(std::uint32_t)

// The registry stand-in: a real .reg export file read through open, query and close.
class tst_Registry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void valueData_data();
    void valueData();
    void utf16FileAsRegeditWritesIt();
    void keysAndValuesIgnoreCase();
    void parentOfANamedKeyExists();
    void missingKeysAndValues_data();
    void missingKeysAndValues();
    void fileWithoutHeaderHoldsNothing();
    void deletionsRemoveWhatCameBefore();
    void smallBufferGetsMoreDataAndIsNotWritten();
    void sizeOnlyQuery();
    void handlesMustBeOpenToBeUsed();
    void everyOpenIsObservedAndClosed();
    void machineFileServesWhatTheUsersLacks();
    void onlyBoundedRegularFilesAreRead_data();
    void onlyBoundedRegularFilesAreRead();

private:
    // Kept out of the slots section, since QtTest would run a private slot as a test of its own.
    void writeFile(const QByteArray& contents);
    std::unique_ptr<TemporaryPrefix> prefix_;
};

void tst_Registry::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
    // No machine-wide file unless a test lays one: the machine's own must not count here.
    Registry::setMachineFileOverride(prefix_->native(QStringLiteral("etc/corvilo/system.reg")));
}

void tst_Registry::cleanup() {
    Registry::setMachineFileOverride(QString());
    // The observer set in everyOpenIsObservedAndClosed refers to a local vector of that test, so
    // it must not stay installed for the registries of later tests.
    Registry::setObserver({});
    prefix_.reset();
}

void tst_Registry::writeFile(const QByteArray& contents) {
    QVERIFY(prefix_->create(QStringLiteral("system.reg"), contents));
    // Confirms that the file just written is the one a Registry will read. Otherwise the tests
    // that expect kFileNotFound could pass merely because nothing was read.
    QCOMPARE(Registry::defaultFile(), prefix_->native(QStringLiteral("system.reg")));
}

void tst_Registry::valueData_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::uint32_t>("type");
    QTest::addColumn<QByteArray>("data");
    // The path has 17 characters, and the length of 18 takes in the literal's own closing zero.
    QTest::newRow("text ends in its zero byte")
        << QByteArrayLiteral("\"PATH\"=\"/usr/bin/hardinfo\"") << 1u
        << QByteArray("/usr/bin/hardinfo", 18);
    QTest::newRow("text with escaped backslash and quote")
        << QByteArrayLiteral("\"PATH\"=\"C:\\\\Program Files\\\\say \\\"hi\\\".exe\"") << 1u
        << QByteArray("C:\\Program Files\\say \"hi\".exe", 30);
    QTest::newRow("empty text is one zero byte")
        << QByteArrayLiteral("\"PATH\"=\"\"") << 1u << QByteArray("", 1);
    // The file holds the two characters as UTF-8, but the value is handed out in the locale's
    // encoding, so the expected bytes are computed at run time.
    QTest::newRow("Chinese text in the locale's encoding")
        << QByteArrayLiteral("\"PATH\"=\"\xE7\xB3\xBB\xE7\xB5\xB1\"") << 1u
        << QByteArray(QStringLiteral("系統").toLocal8Bit() + QByteArray(1, '\0'));
    // Hexadecimal 00000105 is stored lowest byte first: 05 01 00 00.
    QTest::newRow("dword little-endian")
        << QByteArrayLiteral("\"PATH\"=dword:00000105") << 4u << bytes({0x05, 0x01, 0x00, 0x00});
    // Four different bytes expose any wrong order, and the mixed case shows that both forms of hex
    // digit are read.
    QTest::newRow("dword all bytes")
        << QByteArrayLiteral("\"PATH\"=dword:A1b2C3d4") << 4u << bytes({0xD4, 0xC3, 0xB2, 0xA1});
    QTest::newRow("hex is binary")
        << QByteArrayLiteral("\"PATH\"=hex:01,ff,00") << 3u << bytes({0x01, 0xFF, 0x00});
    QTest::newRow("hex(2) keeps its type")
        << QByteArrayLiteral("\"PATH\"=hex(2):61,00") << 2u << bytes({0x61, 0x00});
    // Unlike quoted text, a hex list is taken byte for byte: no zero is added, even for type 1, so
    // the data is three bytes long.
    QTest::newRow("hex(1) without zero byte")
        << QByteArrayLiteral("\"PATH\"=hex(1):61,62,63") << 1u << QByteArrayLiteral("abc");
    // The type in brackets is itself hexadecimal, so b gives 11.
    QTest::newRow("hex(b) is hexadecimal")
        << QByteArrayLiteral("\"PATH\"=hex(b):01") << 11u << bytes({0x01});
    // A backslash at the end of a line carries the list on, and the indent of the next line is
    // skipped. Three lines give five bytes.
    QTest::newRow("continued hex list")
        << QByteArrayLiteral("\"PATH\"=hex(7):61,00,\\\r\n  62,00,\\\r\n  00") << 7u
        << bytes({0x61, 0x00, 0x62, 0x00, 0x00});
    // A value with no data still exists: the query succeeds with a length of 0.
    QTest::newRow("empty hex list") << QByteArrayLiteral("\"PATH\"=hex:") << 3u << QByteArray();
}

void tst_Registry::valueData() {
    QFETCH(QByteArray, line);
    QFETCH(std::uint32_t, type);
    QFETCH(QByteArray, data);
    writeFile(kHeader + kToolsKey + line + "\r\n");
    Registry registry;
    const Read read = readToolsValue(registry, "PATH");
    QCOMPARE(read.result, Registry::kSuccess);
    QCOMPARE(read.type, type);
    QCOMPARE(read.data, data);
}

void tst_Registry::utf16FileAsRegeditWritesIt() {
    const QString text =
        QString::fromUtf8(kHeader + kToolsKey) + QStringLiteral("\"PATH\"=\"/opt/系統資訊\"\r\n");
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // The encoder writes no byte order mark by default, so FF FE is put in front by hand to mark
    // the file as UTF-16 little-endian.
    writeFile(QByteArrayLiteral("\xFF\xFE") + QByteArray(encoder(text)));
    Registry registry;
    const Read read = readToolsValue(registry, "PATH");
    QCOMPARE(read.result, Registry::kSuccess);
    QCOMPARE(read.data, QStringLiteral("/opt/系統資訊").toLocal8Bit() + QByteArray(1, '\0'));
}

void tst_Registry::keysAndValuesIgnoreCase() {
    // The file's spelling differs in case from the names the calls use, for the key's path and for
    // the value alike.
    writeFile(
        kHeader +
        "[hkey_local_machine\\software\\MICROSOFT\\shared tools\\msinfo]\r\n\"Path\"=\"x\"\r\n");
    Registry registry;
    const Read read = readToolsValue(registry, "PATH");
    QCOMPARE(read.result, Registry::kSuccess);
    QCOMPARE(read.data, QByteArray("x", 2));
}

void tst_Registry::parentOfANamedKeyExists() {
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"x\"\r\n");
    Registry registry;
    Registry::Handle parent = 0;
    // The file names only the MSINFO key. The keys above it exist because its path runs through
    // them.
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE\\Microsoft", 0, 0x2003F, &parent),
             Registry::kSuccess);
    Registry::Handle child = 0;
    // The path is relative to the handle given, so parent plus Shared Tools\MSINFO reaches the
    // same key as the full path from the root.
    QCOMPARE(registry.openKey(parent, "Shared Tools\\MSINFO", 0, 0x2003F, &child),
             Registry::kSuccess);
    std::uint32_t size = 0;
    QCOMPARE(registry.queryValue(child, "PATH", nullptr, nullptr, &size), Registry::kSuccess);
    QCOMPARE(size, 2u);
    // A value belongs to its own key only: asking the parent does not search the keys below.
    QCOMPARE(registry.queryValue(parent, "PATH", nullptr, nullptr, &size), Registry::kFileNotFound);
    QCOMPARE(registry.closeKey(child), Registry::kSuccess);
    QCOMPARE(registry.closeKey(parent), Registry::kSuccess);
}

void tst_Registry::missingKeysAndValues_data() {
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QByteArray>("subKey");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<long>("openResult");
    QTest::addColumn<long>("queryResult");
    // Where the open is expected to fail, the last column is a filler, because the test returns
    // before it queries.
    QTest::newRow("no file") << false << QByteArray("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO")
                             << QByteArray("PATH") << Registry::kFileNotFound << 0L;
    // The reverse of the next row: this name starts with that of an existing key, Shared Tools,
    // and runs on. Names have to match whole, part by part.
    QTest::newRow("no key") << true << QByteArray("SOFTWARE\\Microsoft\\Shared Tools Location")
                            << QByteArray("MSINFO") << Registry::kFileNotFound << 0L;
    QTest::newRow("a key's name is no prefix of another")
        << true << QByteArray("SOFTWARE\\Microsoft\\Shared") << QByteArray("PATH")
        << Registry::kFileNotFound << 0L;
    QTest::newRow("no value") << true << QByteArray("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO")
                              << QByteArray("MSINFO") << Registry::kSuccess
                              << Registry::kFileNotFound;
    // An empty name asks for the key's default value, which the file does not set.
    QTest::newRow("no default value")
        << true << QByteArray("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO") << QByteArray()
        << Registry::kSuccess << Registry::kFileNotFound;
}

void tst_Registry::missingKeysAndValues() {
    QFETCH(bool, fileThere);
    QFETCH(QByteArray, subKey);
    QFETCH(QByteArray, value);
    QFETCH(long, openResult);
    QFETCH(long, queryResult);
    if (fileThere) writeFile(kHeader + kToolsKey + "\"PATH\"=\"x\"\r\n");
    Registry registry;
    Registry::Handle key = 0;
    QCOMPARE(registry.openKey(Registry::kLocalMachine, subKey, 0, 0x2003F, &key), openResult);
    // No key was opened, so there is nothing to query or close.
    if (openResult != Registry::kSuccess) return;
    std::uint32_t size = 16;
    unsigned char buffer[16] = {};
    QCOMPARE(registry.queryValue(key, value, nullptr, buffer, &size), queryResult);
    QCOMPARE(registry.closeKey(key), Registry::kSuccess);
}

void tst_Registry::fileWithoutHeaderHoldsNothing() {
    // The key and value are the ones other tests read successfully. Only the header is left out,
    // so that alone makes them disappear.
    writeFile(kToolsKey + "\"PATH\"=\"x\"\r\n");
    Registry registry;
    QCOMPARE(readToolsValue(registry, "PATH").result, Registry::kFileNotFound);
}

void tst_Registry::deletionsRemoveWhatCameBefore() {
    // Entries apply in file order. PATH is set and then removed by "PATH"=- when the key is named
    // again, while Other survives. The bracketed name with a minus removes Gone together with
    // Below, the key under it.
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"x\"\r\n\"Other\"=\"y\"\r\n" + kToolsKey +
              "\"PATH\"=-\r\n" +
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Below]\r\n\"A\"=\"1\"\r\n[-HKEY_LOCAL_"
              "MACHINE\\SOFTWARE\\Gone]\r\n");
    Registry registry;
    QCOMPARE(readToolsValue(registry, "PATH").result, Registry::kFileNotFound);
    QCOMPARE(readToolsValue(registry, "Other").data, QByteArray("y", 2));
    Registry::Handle key = 0;
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE\\Gone\\Below", 0, 0x2003F, &key),
             Registry::kFileNotFound);
}

void tst_Registry::smallBufferGetsMoreDataAndIsNotWritten() {
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"abcdef\"\r\n");
    Registry registry;
    Registry::Handle key = 0;
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                              0, 0x2003F, &key),
             Registry::kSuccess);
    // One byte short on purpose: abcdef takes 7 bytes with its zero, so this catches a size check
    // that forgets the zero.
    unsigned char buffer[6] = {0, 0, 0, 0, 0, 0};
    std::uint32_t size = sizeof buffer;
    std::uint32_t type = 0;
    QCOMPARE(registry.queryValue(key, "PATH", &type, buffer, &size), Registry::kMoreData);
    // On kMoreData the size comes back as the room needed, so a caller can try again with exactly
    // that.
    QCOMPARE(size, 7u);
    // Not even the part that would have fitted is copied.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 6), QByteArray(6, '\0'));
    size = 7;
    unsigned char fits[7] = {};
    QCOMPARE(registry.queryValue(key, "PATH", &type, fits, &size), Registry::kSuccess);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(fits), 7), QByteArray("abcdef", 7));
    registry.closeKey(key);
}

void tst_Registry::sizeOnlyQuery() {
    writeFile(kHeader + kToolsKey + "\"PATH\"=dword:00000001\r\n");
    Registry registry;
    Registry::Handle key = 0;
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO",
                              0, 0x2003F, &key),
             Registry::kSuccess);
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    // With no buffer, a size of 0 is not an error: the call succeeds and reports type and length,
    // where a buffer that is too small gives kMoreData.
    QCOMPARE(registry.queryValue(key, "PATH", &type, nullptr, &size), Registry::kSuccess);
    QCOMPARE(type, 4u);
    QCOMPARE(size, 4u);
    registry.closeKey(key);
}

void tst_Registry::handlesMustBeOpenToBeUsed() {
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"x\"\r\n");
    Registry registry;
    Registry::Handle key = 0;
    // This number is neither a root key nor a handle that openKey gave out.
    QCOMPARE(registry.openKey(0x1234, "SOFTWARE", 0, 0x2003F, &key), Registry::kInvalidHandle);
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE", 0, 0x2003F, nullptr),
             Registry::kInvalidParameter);
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE", 0, 0x2003F, &key),
             Registry::kSuccess);
    // The two failed opens above left nothing behind, so only this one counts.
    QCOMPARE(registry.openKeyCount(), 1);
    QCOMPARE(registry.closeKey(key), Registry::kSuccess);
    QCOMPARE(registry.openKeyCount(), 0);
    // The variable still holds the old number, but a closed handle is refused, both for a second
    // close here and for the query below.
    QCOMPARE(registry.closeKey(key), Registry::kInvalidHandle);
    std::uint32_t size = 0;
    QCOMPARE(registry.queryValue(key, "PATH", nullptr, nullptr, &size), Registry::kInvalidHandle);
}

void tst_Registry::everyOpenIsObservedAndClosed() {
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"x\"\r\n");
    std::vector<std::pair<Registry::HandleEvent, Registry::Handle>> events;
    // Set before the Registry exists so that its first open is recorded too. The vector is held by
    // reference and has to outlive the registry, whose destructor still reports.
    Registry::setObserver([&events](Registry::HandleEvent event, Registry::Handle handle) {
        events.emplace_back(event, handle);
    });
    Registry::Handle first = 0;
    Registry::Handle second = 0;
    {
        Registry registry;
        QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE", 0, 0x2003F, &first),
                 Registry::kSuccess);
        QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE", 0, 0x2003F, &second),
                 Registry::kSuccess);
        // Opening one key twice gives two handles, each of which is closed on its own.
        QVERIFY(first != second);
        registry.closeKey(first);
    }  // the registry closes what was left open
    // Two opens and two closes. A fifth event would mean that the destructor had closed first
    // again, although it was closed by hand.
    QCOMPARE(events.size(), std::size_t(4));
    QVERIFY(events[0] == std::make_pair(Registry::HandleEvent::Opened, first));
    QVERIFY(events[1] == std::make_pair(Registry::HandleEvent::Opened, second));
    QVERIFY(events[2] == std::make_pair(Registry::HandleEvent::Closed, first));
    QVERIFY(events[3] == std::make_pair(Registry::HandleEvent::Closed, second));
}

// The machine-wide export gives the keys the user's file does not name; where both name
// the key, the user's file gives it, values and all.
void tst_Registry::machineFileServesWhatTheUsersLacks() {
    const QByteArray folderKey =
        QByteArrayLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\n");
    // This is the path init set as the machine-wide file, so the registries below find it there.
    QVERIFY(prefix_->create(QStringLiteral("etc/corvilo/system.reg"),
                            kHeader + kToolsKey + "\"PATH\"=\"/usr/bin/hardinfo\"\r\n" +
                                "\"Other\"=\"machine\"\r\n" + folderKey +
                                "\"MSINFO\"=\"/opt/tools\"\r\n"));
    {
        Registry registry;  // no user's file at all
        const Read read = readToolsValue(registry, "PATH");
        QCOMPARE(read.result, Registry::kSuccess);
        QCOMPARE(read.data, QByteArray("/usr/bin/hardinfo", 18));
    }
    writeFile(kHeader + kToolsKey + "\"PATH\"=\"/home/me/tool\"\r\n");
    Registry registry;
    QCOMPARE(readToolsValue(registry, "PATH").data, QByteArray("/home/me/tool", 14));
    // The machine's file does have Other, but the user's file names this key and so supplies it
    // whole. Values of the two files are not merged within a key.
    QCOMPARE(readToolsValue(registry, "Other").result, Registry::kFileNotFound);
    Registry::Handle key = 0;
    // The user's file does not name this key, so it still comes from the machine's file.
    QCOMPARE(registry.openKey(Registry::kLocalMachine, "SOFTWARE\\Microsoft\\Shared Tools Location",
                              0, 0x2003F, &key),
             Registry::kSuccess);
    std::uint32_t size = 0;
    QCOMPARE(registry.queryValue(key, "MSINFO", nullptr, nullptr, &size), Registry::kSuccess);
    // /opt/tools has 10 characters, and the zero makes 11.
    QCOMPARE(size, 11u);
    registry.closeKey(key);
}

// An export that is not a regular file, or too large, is not read, and neither waits nor
// runs out of memory: a link to /dev/zero, a FIFO nobody writes to, a 300 MB file (sparse,
// so the test writes nothing), for the user's file and the machine's alike.
void tst_Registry::onlyBoundedRegularFilesAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("machine");
    // Four kinds for each of the two files give eight rows, with the file's name in the row title
    // to tell them apart.
    for (const bool machine : {false, true}) {
        const char* which = machine ? "machine" : "user";
        QTest::addRow("%s: link to /dev/zero", which) << QStringLiteral("zero") << machine;
        QTest::addRow("%s: FIFO", which) << QStringLiteral("fifo") << machine;
        QTest::addRow("%s: 300 MB", which) << QStringLiteral("huge") << machine;
        QTest::addRow("%s: folder", which) << QStringLiteral("folder") << machine;
    }
}

void tst_Registry::onlyBoundedRegularFilesAreRead() {
    QFETCH(QString, kind);
    QFETCH(bool, machine);
    const QString relative =
        machine ? QStringLiteral("etc/corvilo/system.reg") : QStringLiteral("system.reg");
    const QString path = prefix_->native(relative);
    // Made for both cases, since a link or FIFO needs its parent folder to exist. The closing
    // slash is what makes create lay a folder.
    QVERIFY(prefix_->create(QStringLiteral("etc/corvilo/")));
    if (kind == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"fifo") {
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"huge") {
        // A valid export, with the key, followed by 300 MB of blanks.
        QVERIFY(prefix_->create(relative, kHeader + kToolsKey + "\"PATH\"=\"/bin/true\"\r\n"));
        // The start of the file would parse and yield PATH, so only its size can account for the
        // failure expected below.
        QVERIFY(QFile(path).resize(300LL * 1024 * 1024));
    } else {
        // The slash puts a folder at the very path where the export file should be.
        QVERIFY(prefix_->create(relative + u'/'));
    }
    // A read that blocked would never come back, and the test would time out.
    Registry registry;
    // The result is the same as for a file that does not exist: the caller sees a missing key, not
    // a separate read error.
    QCOMPARE(readToolsValue(registry, "PATH").result, Registry::kFileNotFound);
}

// A core application is enough here, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_Registry)
#include "tst_Registry.moc"
