// One sync of a data file in a process of its own, so that a test can kill it at a chosen
// point: with --pause-at it says "PAUSED" there and waits for a line on standard input.
//   sync_driver FILE BOOK USER PASSWORD FINGERPRINT [--pause-at fetched|sent]
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "CardDavBook.h"
#include "ContactStore.h"
#include "DavTransport.h"
#include "SyncEngine.h"
#include "TestCardFormat.h"

using namespace corvilo::test;
using namespace corvilo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) return 2;
    std::optional<sync::SyncEngine::Stage> pauseAt;
    if (args.size() >= 8 && args[6] == u"--pause-at") {
        pauseAt = args[7] == u"fetched" ? sync::SyncEngine::Stage::ChangesFetched
                                        : sync::SyncEngine::Stage::BatchSent;
    }
    data::ContactStore store;
    corvilo::platform::Result result = store.open(args[1]);
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error()));
        return 1;
    }
    sync::DavTransport::Settings settings;
    settings.user = args[3];
    settings.password = args[4];
    settings.acceptedFingerprint = args[5];
    sync::DavTransport transport(settings);
    sync::CardDavClient client(transport);
    sync::CardDavBook book(client, QUrl(args[2]));
    sync::SyncEngine engine(store, book, testCardFormat(), QStringLiteral("test"));
    engine.setStageHook([&](sync::SyncEngine::Stage stage) {
        if (stage != pauseAt) return;
        std::fputs("PAUSED\n", stdout);
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return;
    });
    sync::SyncSummary summary;
    result = engine.run(&summary);
    std::fprintf(stdout, "%s\n", qPrintable(summary.line()));
    if (!result) std::fprintf(stdout, "FAILED %s\n", qPrintable(result.error()));
    return result ? 0 : 1;
}
