// Sync against a local Radicale at 10,000 contacts, with curl's time for the same requests
// as the yardstick: the server's own cost, which no client can go below.
//   bench_sync [--contacts=N] [--up-contacts=M] [--runs=R]
// Not a test: it takes minutes, and its times depend on the machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "SyncFixture.h"
#include "TestDatabase.h"
#include "VCardWireFormat.h"

using namespace corvilo::test;

namespace {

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

// Seconds curl takes for the requests in `config` (a curl config file), in one process.
double curlSeconds(const RadicaleServer& server, const QString& config, bool parallel) {
    (void)server;
    QStringList args{QStringLiteral("--config"), config};
    if (parallel)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-max")
             << QStringLiteral("6");
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), args);
    curl.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
    return seconds;
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString gCertificate;

// One request of a curl config file; `next` resets every option, so each carries all.
QByteArray curlRequest(const QUrl& url, const QByteArray& method, const QByteArray& bodyFile,
                       const QByteArray& headers) {
    return "next\nurl = \"" + url.toEncoded() + "\"\nrequest = " + method + "\n" + headers +
           "data-binary = \"@" + bodyFile + "\"\nuser = \"alice:wonder\"\ncacert = \"" +
           gCertificate.toUtf8() + "\"\nsilent\nshow-error\nfail\noutput = \"/dev/null\"\n";
}

// Writes `count` cards straight into the server's storage, as another device would have
// filled the address book, and lets the server index them once.
void seedServer(SyncFixture& fixture, int count) {
    const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
    const QList<QStringList> contacts = realisticContacts(count);
    for (int i = 0; i < count; ++i) {
        corvilo::data::ContactRecord record;
        for (int column = 0; column < 9; ++column) record[column] = contacts[i][column];
        const QString uid = QStringLiteral("seed-%1").arg(i);
        if (!fixture.placeCard(uid + QStringLiteral(".vcf"), vcard.encode(record, uid)))
            qFatal("cannot seed");
    }
}

QByteArray reportConfig(const QUrl& book, const QString& bodyFile) {
    return curlRequest(book, "REPORT", bodyFile.toUtf8(),
                       "header = \"Depth: 0\"\nheader = \"Content-Type: application/xml\"\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 10000;
    int upCount = 1000;
    int runs = 7;
    for (const QString& arg : app.arguments()) {
        if (arg.startsWith(QStringLiteral("--contacts="))) count = arg.mid(11).toInt();
        if (arg.startsWith(QStringLiteral("--up-contacts="))) upCount = arg.mid(14).toInt();
        if (arg.startsWith(QStringLiteral("--runs="))) runs = arg.mid(7).toInt();
    }
    const corvilo::sync::CardFormat vcard = corvilo::sync::vcardWireFormat();
    QTemporaryDir scratch;
    QElapsedTimer timer;

    // Down and unchanged, at `count` cards that another device put on the server.
    SyncFixture fixture;
    QString error;
    if (!fixture.start(&error)) qFatal("%s", qPrintable(error));
    gCertificate = fixture.server().certificatePath();
    seedServer(fixture, count);
    const QUrl book = fixture.book();
    write(
        scratch.filePath(QStringLiteral("full.xml")),
        "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token/><d:sync-level>1"
        "</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>");
    write(scratch.filePath(QStringLiteral("full.cfg")),
          reportConfig(book, scratch.filePath(QStringLiteral("full.xml"))));
    curlSeconds(fixture.server(), scratch.filePath(QStringLiteral("full.cfg")),
                false);  // the server indexes

    const QString a = fixture.newFile(QStringLiteral("a"));
    timer.start();
    if (const auto r = fixture.sync(a, nullptr, QStringLiteral("wonder"), &vcard); !r)
        qFatal("%s", qPrintable(r.error()));
    const double down = timer.nsecsElapsed() / 1e9;
    if (SyncFixture::contents(a).size() != count) qFatal("not every card came down");
    std::vector<double> unchanged;
    for (int i = 0; i < runs; ++i) {
        timer.restart();
        if (const auto r = fixture.sync(a, nullptr, QStringLiteral("wonder"), &vcard); !r)
            qFatal("%s", qPrintable(r.error()));
        unchanged.push_back(timer.nsecsElapsed() / 1e9);
    }
    std::printf("sync: down %.2f s, unchanged %.1f ms\n", down, median(unchanged) * 1000);
    std::fflush(stdout);

    const QString token =
        TestDatabase::queryText(a, QStringLiteral("SELECT sync_token FROM sync_account"));
    write(scratch.filePath(QStringLiteral("report.xml")),
          "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
              token.toUtf8() +
              "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></"
              "d:sync-collection>");
    write(scratch.filePath(QStringLiteral("unchanged.cfg")),
          reportConfig(book, scratch.filePath(QStringLiteral("report.xml"))));
    std::vector<double> curlUnchanged;
    for (int i = 0; i < runs; ++i) {
        curlUnchanged.push_back(curlSeconds(
            fixture.server(), scratch.filePath(QStringLiteral("unchanged.cfg")), false));
    }
    QStringList paths;
    for (const QString& name :
         QDir(fixture.server().storageFolder() + QStringLiteral("/collection-root/alice/contacts"))
             .entryList(QDir::Files)) {
        paths.append(book.path() + name);
    }
    QByteArray downConfig = reportConfig(book, scratch.filePath(QStringLiteral("full.xml")));
    for (qsizetype first = 0; first < paths.size(); first += 250) {
        QByteArray body =
            "<?xml version=\"1.0\"?><c:addressbook-multiget xmlns:d=\"DAV:\" "
            "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/><c:address-data/>"
            "</d:prop>";
        for (const QString& path : paths.mid(first, 250))
            body += "<d:href>" + path.toUtf8() + "</d:href>";
        body += "</c:addressbook-multiget>";
        const QString file = scratch.filePath(QStringLiteral("multiget%1.xml").arg(first));
        write(file, body);
        downConfig +=
            curlRequest(book, "REPORT", file.toUtf8(),
                        "header = \"Depth: 1\"\nheader = \"Content-Type: application/xml\"\n");
    }
    write(scratch.filePath(QStringLiteral("down.cfg")), downConfig);
    const double curlDown =
        curlSeconds(fixture.server(), scratch.filePath(QStringLiteral("down.cfg")), true);

    // Up, at `upCount` contacts into an empty book: the server's writes bound it.
    SyncFixture upFixture;
    if (!upFixture.start(&error)) qFatal("%s", qPrintable(error));
    gCertificate = upFixture.server().certificatePath();
    const QString b = upFixture.newFile(QStringLiteral("b"), realisticContacts(upCount));
    timer.restart();
    if (const auto r = upFixture.sync(b, nullptr, QStringLiteral("wonder"), &vcard); !r)
        qFatal("%s", qPrintable(r.error()));
    const double up = timer.nsecsElapsed() / 1e9;
    const QUrl other =
        upFixture.server().createAddressBook(QStringLiteral("alice"), QStringLiteral("curl"));
    const QString cardsFolder =
        upFixture.server().storageFolder() + QStringLiteral("/collection-root/alice/contacts/");
    QByteArray upConfig;
    for (const QString& name : QDir(cardsFolder).entryList(QDir::Files)) {
        upConfig +=
            curlRequest(other.resolved(QUrl(name)), "PUT", (cardsFolder + name).toUtf8(),
                        "header = \"If-None-Match: *\"\nheader = \"Content-Type: text/vcard\"\n");
    }
    write(scratch.filePath(QStringLiteral("up.cfg")), upConfig);
    const double curlUp =
        curlSeconds(upFixture.server(), scratch.filePath(QStringLiteral("up.cfg")), true);

    std::printf("                                  sync       curl (same requests)\n");
    std::printf("first sync down, %6d cards %8.2f s  %8.2f s\n", count, down, curlDown);
    std::printf("no-change sync,  %6d cards %8.1f ms %8.1f ms (median of %d)\n", count,
                median(unchanged) * 1000, median(curlUnchanged) * 1000, runs);
    std::printf("first sync up,   %6d cards %8.2f s  %8.2f s\n", upCount, up, curlUp);
    return 0;
}
