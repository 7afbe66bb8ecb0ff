// Sync at 10,000 contacts against a local Radicale and a local Xandikos, with curl's time
// for the same requests, in the same run, as the yardstick: the server's own cost, which
// no client can go below. The no-change syncs are interleaved with curl's requests and
// broken down into the sync's phases.
//   bench_sync [--contacts=N] [--up-contacts=M] [--runs=R] [--no-up] [--no-xandikos]
//   bench_sync --xandikos-first [--contacts=N]   (one first sync against Xandikos, slow)
//   bench_sync --digest [--digest-contacts=N] [--runs=R]   (small syncs through Digest)
// Not a test: it takes minutes, and its times depend on the machine.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CardDavClient.h"
#include "ContactStore.h"
#include "DavTransport.h"
#include "DigestProxy.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "SyncFixture.h"
#include "SyncPhases.h"
#include "TestDatabase.h"
#include "VCardWireFormat.h"
#include "WriteTransaction.h"
#include "XandikosServer.h"

using namespace corvilo::test;
using corvilo::sync::SyncPhases;

namespace {

struct Options {
    int count = 10000;
    int upCount = 1000;
    int runs = 7;
    bool up = true;
    bool xandikos = true;
    bool xandikosFirst = false;
    bool digest = false;
    int digestCount = 100;
};

Options parseOptions(const QStringList& arguments) {
    Options options;
    for (const QString& arg : arguments) {
        if (arg.startsWith(QStringLiteral("--contacts="))) options.count = arg.mid(11).toInt();
        if (arg.startsWith(QStringLiteral("--up-contacts="))) options.upCount = arg.mid(14).toInt();
        if (arg.startsWith(QStringLiteral("--runs="))) options.runs = arg.mid(7).toInt();
        if (arg == u"--no-up") options.up = false;
        if (arg == u"--no-xandikos") options.xandikos = false;
        if (arg == u"--xandikos-first") options.xandikosFirst = true;
        if (arg == u"--digest") options.digest = true;
        if (arg.startsWith(QStringLiteral("--digest-contacts=")))
            options.digestCount = arg.mid(18).toInt();
    }
    return options;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

QList<QStringList> realisticContacts(int count) {
    QList<QStringList> contacts;
    for (int i = 0; i < count; ++i) {
        contacts.append(
            {QStringLiteral("陳大文%1").arg(i), QStringLiteral("Chan Tai Man %1").arg(i),
             QStringLiteral("男"), QStringLiteral("1980/01/%1").arg(i % 28 + 1),
             QStringLiteral("台北市中正區重慶南路一段%1號").arg(i),
             QStringLiteral("02-2%1").arg(1000000 + i), QStringLiteral("chan%1@example.org").arg(i),
             QString::number(10000000 + i), QStringLiteral("備註 %1").arg(i)});
    }
    return contacts;
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Runs a program to its end; false when it did not exit with 0.
bool run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(program),
                 process.readAllStandardError().constData());
    return false;
}

// Seconds curl takes for the requests in `config` (a curl config file), in one process.
double curlSeconds(const QString& config, bool parallel) {
    QStringList args{QStringLiteral("--config"), config};
    if (parallel)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-max")
             << QStringLiteral("6");
    QElapsedTimer timer;
    timer.start();
    if (!run(QStringLiteral("curl"), args)) qFatal("curl failed");
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The requests curl makes against one server: their credentials, and the files in a
// scratch folder.
class Yardstick {
public:
    // `access`: the curl options for the server's user and certificate, one a line.
    explicit Yardstick(QByteArray access) : access_(std::move(access)) {}

    QString file(const QString& name) const { return scratch_.filePath(name); }

    // One request of a curl config file; `next` resets every option, so each carries all.
    QByteArray request(const QUrl& url, const QByteArray& method, const QString& bodyFile,
                       const QByteArray& headers) const {
        return "next\nurl = \"" + url.toEncoded() + "\"\nrequest = " + method + "\n" + headers +
               "data-binary = \"@" + bodyFile.toUtf8() + "\"\n" + access_ +
               "silent\nshow-error\nfail\noutput = \"/dev/null\"\n";
    }

    // A config file of one sync report since `token` (empty: everything).
    QString syncReport(const QUrl& book, const QString& token, const QString& name) const {
        write(file(name + QStringLiteral(".xml")),
              "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
                  token.toUtf8() +
                  "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
                  "</d:sync-collection>");
        write(file(name + QStringLiteral(".cfg")),
              request(book, "REPORT", file(name + QStringLiteral(".xml")),
                      "header = \"Depth: 0\"\nheader = \"Content-Type: application/xml\"\n"));
        return file(name + QStringLiteral(".cfg"));
    }

    // A config file of the full report and the multigets that fetch every card of `names`.
    QString downloads(const QUrl& book, const QStringList& names) const {
        const QString full = syncReport(book, QString(), QStringLiteral("full"));
        QByteArray config = readAll(full);
        for (qsizetype first = 0; first < names.size(); first += 250) {
            QByteArray body =
                "<?xml version=\"1.0\"?><c:addressbook-multiget xmlns:d=\"DAV:\" "
                "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/>"
                "<c:address-data/></d:prop>";
            for (const QString& name : names.mid(first, 250))
                body += "<d:href>" + book.path().toUtf8() + name.toUtf8() + "</d:href>";
            body += "</c:addressbook-multiget>";
            const QString bodyFile = file(QStringLiteral("multiget%1.xml").arg(first));
            write(bodyFile, body);
            config +=
                request(book, "REPORT", bodyFile,
                        "header = \"Depth: 1\"\nheader = \"Content-Type: application/xml\"\n");
        }
        write(file(QStringLiteral("down.cfg")), config);
        return file(QStringLiteral("down.cfg"));
    }

private:
    QByteArray access_;
    QTemporaryDir scratch_;
};

// The cards of `count` contacts, as another device would have put them, by file name.
QList<std::pair<QString, QByteArray>> seedCards(int count) {
    const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
    const QList<QStringList> contacts = realisticContacts(count);
    QList<std::pair<QString, QByteArray>> cards;
    for (int i = 0; i < count; ++i) {
        corvilo::data::ContactRecord record;
        for (int column = 0; column < 9; ++column) record[column] = contacts[i][column];
        const QString uid = QStringLiteral("seed-%1").arg(i);
        cards.append({uid + QStringLiteral(".vcf"), vcard.encode(record, uid)});
    }
    return cards;
}

// Straight into Radicale's storage; the first full report then indexes them.
void seedRadicale(SyncFixture& fixture, int count) {
    for (const auto& [name, card] : seedCards(count)) {
        if (!fixture.placeCard(name, card)) qFatal("cannot seed");
    }
}

// Committed into Xandikos's git tree, which it serves from.
void seedXandikos(const XandikosServer& server, int count) {
    const QString folder = server.addressBookFolder();
    for (const auto& [name, card] : seedCards(count)) write(folder + u'/' + name, card);
    const QStringList identity{QStringLiteral("-c"), QStringLiteral("user.name=bench"),
                               QStringLiteral("-c"), QStringLiteral("user.email=bench@localhost")};
    if (!run(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("-A")}, folder) ||
        !run(QStringLiteral("git"),
             identity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"),
                                    QStringLiteral("-m"), QStringLiteral("seed")},
             folder)) {
        qFatal("cannot seed Xandikos");
    }
}

// One sync of `file`, in seconds; the phases go to `phases` when given.
double timedSync(SyncFixture& fixture, const QString& file, SyncPhases* phases = nullptr) {
    const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
    QElapsedTimer timer;
    timer.start();
    if (phases) phases->skip();
    if (const auto r = fixture.sync(file, nullptr, QStringLiteral("wonder"), &vcard, phases); !r)
        qFatal("%s", qPrintable(r.error()));
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Each phase's median over the runs, in the order of the first run.
void printPhases(const std::vector<SyncPhases>& runs) {
    if (runs.empty()) return;
    for (const auto& entry : runs.front().phases()) {
        std::vector<double> samples;
        for (const SyncPhases& phases : runs) {
            for (const auto& [name, nanoseconds] : phases.phases()) {
                if (name == entry.first) samples.push_back(static_cast<double>(nanoseconds) / 1e6);
            }
        }
        std::printf("    %-16s %8.2f ms\n", qPrintable(entry.first), median(samples));
    }
}

// No-change syncs of `file` interleaved with curl's same report, and their medians.
struct NoChange {
    double ours = 0;
    double curl = 0;
    double pairRatio = 0;  // the median of ours/curl, run by run
};

// `challenged`, when given, times the report once more as a client that sends its
// password only after the server's 401, as Qt does.
NoChange noChangeSyncs(SyncFixture& fixture, const QString& file, const Yardstick& yardstick,
                       int runs, const char* server, const Yardstick* challenged = nullptr) {
    const QString token =
        TestDatabase::queryText(file, QStringLiteral("SELECT sync_token FROM sync_account"));
    const QString config = yardstick.syncReport(fixture.book(), token, QStringLiteral("unchanged"));
    const QString challengedConfig =
        challenged ? challenged->syncReport(fixture.book(), token, QStringLiteral("challenged"))
                   : QString();
    std::vector<double> ours;
    std::vector<double> curl;
    std::vector<double> ratios;
    std::vector<double> curlChallenged;
    std::vector<SyncPhases> phases(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        ours.push_back(timedSync(fixture, file, &phases[static_cast<size_t>(i)]));
        curl.push_back(curlSeconds(config, false));
        ratios.push_back(ours.back() / curl.back());
        if (challenged) curlChallenged.push_back(curlSeconds(challengedConfig, false));
    }
    std::printf("%s no-change sync, phases (median of %d):\n", server, runs);
    printPhases(phases);
    if (challenged) {
        std::printf("    curl, password after a 401 (--anyauth): %.1f ms\n",
                    median(curlChallenged) * 1000);
    }
    std::fflush(stdout);
    return {median(ours), median(curl), median(ratios)};
}

void printNoChange(const char* server, int count, const NoChange& result, int runs) {
    std::printf(
        "%-9s no-change, %6d cards %8.1f ms %8.1f ms  ours-curl %6.1f ms  ratio %.2f"
        " (median of %d)\n",
        server, count, result.ours * 1000, result.curl * 1000, (result.ours - result.curl) * 1000,
        result.pairRatio, runs);
    std::fflush(stdout);
}

// First syncs down, each into a new file, interleaved with curl's same downloads one at a
// time and six at a time; the yardstick of a round is the faster of the two.
struct FirstSync {
    double ours = 0;
    double curlOne = 0;
    double curlSix = 0;
    double pairRatio = 0;  // the median of ours / the round's yardstick
};

FirstSync firstSyncs(SyncFixture& fixture, const QString& downloads, int count, int runs) {
    std::vector<double> ours;
    std::vector<double> one;
    std::vector<double> six;
    std::vector<double> ratios;
    std::vector<SyncPhases> phases(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const QString file = fixture.newFile(QStringLiteral("first%1").arg(i));
        ours.push_back(timedSync(fixture, file, &phases[static_cast<size_t>(i)]));
        if (SyncFixture::contents(file).size() != count) qFatal("not every card came down");
        QFile::remove(file);
        one.push_back(curlSeconds(downloads, false));
        six.push_back(curlSeconds(downloads, true));
        ratios.push_back(ours.back() / std::min(one.back(), six.back()));
    }
    std::printf("Radicale first sync, phases (median of %d):\n", runs);
    printPhases(phases);
    return {median(ours), median(one), median(six), median(ratios)};
}

// The machine's load over the last minute, as the kernel counts it.
QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

// The server's own cost of a one-change sync, which no client can go below: curl's same
// report followed by one write, in one process, against the report alone. The write puts
// back a card exactly as the server holds it, so the server does all of a write's work and
// the book stays as it was (same etag, same sync token).
class OneWriteYardstick {
public:
    OneWriteYardstick(SyncFixture& fixture, const Yardstick& yardstick, const QString& file)
        : fixture_(fixture), yardstick_(yardstick), file_(file) {
        const QStringList names = QDir(fixture.server().storageFolder() +
                                       QStringLiteral("/collection-root/alice/contacts"))
                                      .entryList(QDir::Files);
        if (names.isEmpty()) qFatal("no card to write");
        card_ = fixture.book().resolved(QUrl(names.last()));
        held_ = yardstick.file(QStringLiteral("held.vcf"));
        if (!run(QStringLiteral("curl"), {QStringLiteral("--config"), access(),
                                          QStringLiteral("--output"), held_, card_.toString()})) {
            qFatal("cannot read %s", qPrintable(card_.toString()));
        }
    }

    // Seconds of the report since the file's token, alone and followed by the write.
    std::pair<double, double> time() const {
        const QString token =
            TestDatabase::queryText(file_, QStringLiteral("SELECT sync_token FROM sync_account"));
        const QString report =
            yardstick_.syncReport(fixture_.book(), token, QStringLiteral("one-report"));
        QByteArray config = readAll(report);
        config +=
            yardstick_.request(card_, "PUT", held_, "header = \"Content-Type: text/vcard\"\n");
        const QString both = yardstick_.file(QStringLiteral("one-write.cfg"));
        write(both, config);
        return {curlSeconds(report, false), curlSeconds(both, false)};
    }

private:
    QString access() const {
        const QString path = yardstick_.file(QStringLiteral("access.cfg"));
        write(path, "user = \"alice:wonder\"\ncacert = \"" +
                        fixture_.server().certificatePath().toUtf8() + "\"\nsilent\nfail\n");
        return path;
    }

    SyncFixture& fixture_;
    const Yardstick& yardstick_;
    QString file_;
    QUrl card_;
    QString held_;
};

// Syncs of `file` that each send one edited contact, each paired with a no-change sync once
// the file settled again (the sync right after a change still reads its card back in the
// report) and with curl's report with and without one write; prints the medians, and of the
// pairs' ratios, with the one-change sync's phases.
void oneChangeSyncs(SyncFixture& fixture, const QString& file, const Yardstick& yardstick,
                    int runs) {
    const OneWriteYardstick curl(fixture, yardstick, file);
    std::vector<double> one;
    std::vector<double> none;
    std::vector<double> ratios;
    std::vector<double> curlRatios;
    std::vector<SyncPhases> phases(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        SyncFixture::exec(
            file, QStringLiteral("UPDATE data SET TP = 'one change %1' WHERE rowid = 1").arg(i));
        one.push_back(timedSync(fixture, file, &phases[static_cast<size_t>(i)]));
        timedSync(fixture, file);
        none.push_back(timedSync(fixture, file));
        ratios.push_back(one.back() / none.back());
        const auto [report, reportAndWrite] = curl.time();
        curlRatios.push_back(reportAndWrite / report);
    }
    std::printf("Radicale one-change sync, phases (median of %d):\n", runs);
    printPhases(phases);
    std::printf(
        "Radicale  one-change %8.1f ms, no-change %8.1f ms  ratio %.2f; curl: report and one"
        " write / report alone %.2f (medians of %d, load %s)\n",
        median(one) * 1000, median(none) * 1000, median(ratios), median(curlRatios), runs,
        loadAverage().constData());
    std::fflush(stdout);
}

struct RadicaleTimes {
    FirstSync down;
    NoChange unchanged;
};

// The synced data file, kept for the next server.
QString gSyncedFile;

RadicaleTimes radicaleDownAndUnchanged(const Options& options) {
    SyncFixture fixture;
    QString error;
    if (!fixture.start(&error)) qFatal("%s", qPrintable(error));
    seedRadicale(fixture, options.count);
    const Yardstick yardstick("user = \"alice:wonder\"\ncacert = \"" +
                              fixture.server().certificatePath().toUtf8() + "\"\n");
    const QUrl book = fixture.book();
    curlSeconds(yardstick.syncReport(book, QString(), QStringLiteral("index")),
                false);  // the server indexes
    RadicaleTimes times;
    const QStringList names =
        QDir(fixture.server().storageFolder() + QStringLiteral("/collection-root/alice/contacts"))
            .entryList(QDir::Files);
    times.down = firstSyncs(fixture, yardstick.downloads(book, names), options.count, options.runs);
    const QString a = fixture.newFile(QStringLiteral("a"));
    timedSync(fixture, a);
    const Yardstick challenged("anyauth\nuser = \"alice:wonder\"\ncacert = \"" +
                               fixture.server().certificatePath().toUtf8() + "\"\n");
    times.unchanged = noChangeSyncs(fixture, a, yardstick, options.runs, "Radicale", &challenged);
    printNoChange("Radicale", options.count, times.unchanged, options.runs);
    oneChangeSyncs(fixture, a, yardstick, options.runs);
    gSyncedFile = QDir::temp().filePath(QStringLiteral("bench_sync-synced.mdb"));
    QFile::remove(gSyncedFile);
    if (!QFile::copy(a, gSyncedFile)) qFatal("cannot keep the synced file");
    return times;
}

// Moves the sync state of `file`, synced with a book holding the same cards as `book`, over
// to `book`: each link's path and etag, and the book's token, as its full report gives them.
void moveLinks(const QString& file, const QUrl& book) {
    corvilo::sync::DavTransport transport({});
    corvilo::sync::CardDavClient client(transport);
    corvilo::sync::RemoteChanges all;
    if (!client.changesSince(book, QString(), &all).ok()) qFatal("no listing from Xandikos");
    corvilo::data::ContactStore store;
    if (!store.open(file)) qFatal("cannot open %s", qPrintable(file));
    corvilo::data::SqliteDatabase& db = store.database();
    corvilo::data::WriteTransaction transaction(db);
    bool done = static_cast<bool>(transaction.begin());
    corvilo::data::SqliteStatement link(db.handle(),
                                        "UPDATE sync_card SET path = ?1, etag = ?2 WHERE uid = ?3");
    for (const corvilo::sync::CardVersion& version : all.changed) {
        link.reset();
        link.bind(1, version.path);
        link.bind(2, QString::fromLatin1(version.etag));
        link.bind(3, version.path.section(u'/', -1).chopped(4));  // seed-N.vcf
        done = done && link.step() == SQLITE_DONE;
    }
    corvilo::data::SqliteStatement account(db.handle(),
                                           "UPDATE sync_account SET book = ?1, sync_token = ?2");
    account.bind(1, book.toString(QUrl::FullyEncoded));
    account.bind(2, all.syncToken);
    done = done && account.step() == SQLITE_DONE && transaction.commit();
    if (!done) qFatal("cannot move the links: %s", qPrintable(db.lastError()));
}

// Starts Xandikos with `count` cards; `fixture` syncs with its book.
void startSeeded(XandikosServer& server, SyncFixture& fixture, int count) {
    QString error;
    if (!server.start(&error)) qFatal("%s", qPrintable(error));
    seedXandikos(server, count);
    fixture.useBook(server.addressBookUrl());
}

// Xandikos 0.2.8 takes about a minute for a multiget of 250 of 10,000 cards and a second for
// each new card, so its book is filled by a commit of the same cards, and the file synced with
// Radicale takes the links over.
NoChange xandikosUnchanged(const Options& options, const QString& syncedFile) {
    XandikosServer server;
    SyncFixture fixture(false);
    startSeeded(server, fixture, options.count);
    const QString a = fixture.newFile(QStringLiteral("x"));
    QFile::remove(a);
    if (!QFile::copy(syncedFile, a)) qFatal("cannot copy the synced file");
    moveLinks(a, server.addressBookUrl());
    timedSync(fixture, a);  // settles
    if (SyncFixture::contents(a).size() != options.count) qFatal("the contacts changed");
    const Yardstick yardstick{QByteArray()};
    return noChangeSyncs(fixture, a, yardstick, options.runs, "Xandikos");
}

// One first sync against Xandikos, a server that takes long for each card of a multiget
// (it has to be syncable at all), against curl's full report and multigets of 250 one at a
// time.
void xandikosFirstSync(const Options& options) {
    XandikosServer server;
    SyncFixture fixture(false);
    startSeeded(server, fixture, options.count);
    const QString file = fixture.newFile(QStringLiteral("xfirst"));
    const double ours = timedSync(fixture, file);
    if (SyncFixture::contents(file).size() != options.count) qFatal("not every card came down");
    const Yardstick yardstick{QByteArray()};
    QStringList names = QDir(server.addressBookFolder()).entryList(QDir::Files);
    const double curl = curlSeconds(yardstick.downloads(server.addressBookUrl(), names), false);
    std::printf(
        "Xandikos  first sync down, %6d cards %8.2f s  %8.2f s one at a time  ratio %.2f"
        " (one round, load %s)\n",
        options.count, ours, curl, ours / curl, loadAverage().constData());
    std::fflush(stdout);
}

// Up, at `upCount` contacts into an empty book: the server's writes bound it.
std::pair<double, double> radicaleUp(int upCount) {
    SyncFixture fixture;
    QString error;
    if (!fixture.start(&error)) qFatal("%s", qPrintable(error));
    const QString b = fixture.newFile(QStringLiteral("b"), realisticContacts(upCount));
    const double up = timedSync(fixture, b);
    const QUrl other =
        fixture.server().createAddressBook(QStringLiteral("alice"), QStringLiteral("curl"));
    const QString cardsFolder =
        fixture.server().storageFolder() + QStringLiteral("/collection-root/alice/contacts/");
    const Yardstick yardstick("user = \"alice:wonder\"\ncacert = \"" +
                              fixture.server().certificatePath().toUtf8() + "\"\n");
    QByteArray config;
    for (const QString& name : QDir(cardsFolder).entryList(QDir::Files)) {
        config += yardstick.request(
            other.resolved(QUrl(name)), "PUT", cardsFolder + name,
            "header = \"If-None-Match: *\"\nheader = \"Content-Type: text/vcard\"\n");
    }
    write(yardstick.file(QStringLiteral("up.cfg")), config);
    return {up, curlSeconds(yardstick.file(QStringLiteral("up.cfg")), true)};
}

// Small syncs through a Digest front server (a real lighttpd before Radicale), each paired
// with curl --digest making the same requests in the same run: no change, then one change.
void digestSmallSyncs(const Options& options) {
    SyncFixture fixture(false);
    QString error;
    if (!fixture.start(&error)) qFatal("%s", qPrintable(error));
    const QString password = QStringLiteral("through digest");
    DigestProxy proxy(fixture.server().baseUrl(), {QStringLiteral("alice"), password},
                      {QStringLiteral("alice"), QStringLiteral("wonder")});
    if (!proxy.start(&error)) qFatal("%s", qPrintable(error));
    const QUrl book = proxy.proxied(fixture.book());
    fixture.useBook(book);
    const QString file =
        fixture.newFile(QStringLiteral("digest"), realisticContacts(options.digestCount));
    const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
    const auto sync = [&] {
        QElapsedTimer timer;
        timer.start();
        if (const auto r = fixture.sync(file, nullptr, password, &vcard); !r)
            qFatal("%s", qPrintable(r.error()));
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    };
    sync();  // up
    sync();  // settles
    const Yardstick yardstick("digest\nuser = \"alice:" + password.toUtf8() + "\"\n");
    const QString cards =
        fixture.server().storageFolder() + QStringLiteral("/collection-root/alice/contacts/");
    const QString someCard = QDir(cards).entryList(QDir::Files).value(0);
    std::vector<double> none;
    std::vector<double> curlNone;
    std::vector<double> one;
    std::vector<double> curlOne;
    for (int i = 0; i < options.runs; ++i) {
        const QString token =
            TestDatabase::queryText(file, QStringLiteral("SELECT sync_token FROM sync_account"));
        const QString report = yardstick.syncReport(book, token, QStringLiteral("digest"));
        none.push_back(sync());
        curlNone.push_back(curlSeconds(report, false));
        SyncFixture::exec(
            file, QStringLiteral("UPDATE data SET TP = 'digest %1' WHERE rowid = 1").arg(i));
        one.push_back(sync());
        // The same two requests: the report, and the card put back.
        QFile config(report);
        if (!config.open(QIODevice::Append)) qFatal("cannot extend %s", qPrintable(report));
        config.write(yardstick.request(book.resolved(QUrl(someCard)), "PUT", cards + someCard,
                                       "header = \"Content-Type: text/vcard\"\n"));
        config.close();
        curlOne.push_back(curlSeconds(report, false));
        sync();  // reads its own change back
    }
    std::printf(
        "Digest    no-change, %6d cards %8.1f ms %8.1f ms  ratio %.2f (median of %d)\n"
        "Digest    one change, %5d cards %8.1f ms %8.1f ms  ratio %.2f\n",
        options.digestCount, median(none) * 1000, median(curlNone) * 1000,
        median(none) / median(curlNone), options.runs, options.digestCount, median(one) * 1000,
        median(curlOne) * 1000, median(one) / median(curlOne));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments());
    std::printf("load average at the start %s\n", loadAverage().constData());
    if (options.xandikosFirst) {
        xandikosFirstSync(options);
        return 0;
    }
    if (options.digest) {
        digestSmallSyncs(options);
        return 0;
    }
    const RadicaleTimes radicale = radicaleDownAndUnchanged(options);
    const NoChange xandikos =
        options.xandikos ? xandikosUnchanged(options, gSyncedFile) : NoChange();
    QFile::remove(gSyncedFile);
    const auto [up, curlUp] = options.up ? radicaleUp(options.upCount) : std::pair{0.0, 0.0};

    std::printf("load average %s\n", loadAverage().constData());
    std::printf("                                    sync       curl (same requests)\n");
    std::printf(
        "Radicale  first sync down, %6d cards %8.2f s  %8.2f s one at a time, %.2f s six at a "
        "time  ratio %.2f (median of %d)\n",
        options.count, radicale.down.ours, radicale.down.curlOne, radicale.down.curlSix,
        radicale.down.pairRatio, options.runs);
    printNoChange("Radicale", options.count, radicale.unchanged, options.runs);
    if (options.xandikos) printNoChange("Xandikos", options.count, xandikos, options.runs);
    if (options.up) {
        std::printf("Radicale  first sync up,   %6d cards %8.2f s  %8.2f s\n", options.upCount, up,
                    curlUp);
    }
    return 0;
}
