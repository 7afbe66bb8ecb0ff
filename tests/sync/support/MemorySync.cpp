/*
 * Runs one sync of a contact file against the in-memory book. Store and engine are built anew in
 * each sync() call, while book_ outlives it, so repeated calls act as successive syncs with the
 * same server.
 */
#include "MemorySync.h"

#include "ContactStore.h"
#include "SyncFixture.h"
#include "TestCardFormat.h"

namespace corvilo::test {

MemorySync::MemorySync() : format_(testCardFormat()) {}

QString MemorySync::newFile(const QString& name, const QList<QStringList>& contacts) {
    const QString path = dir_.filePath(name + QStringLiteral(".mdb"));
    SyncFixture::createFile(path, contacts);
    return path;
}

corvilo::platform::Result MemorySync::sync(
    const QString& file, corvilo::sync::SyncSummary* summary,
    const std::function<void(corvilo::sync::SyncEngine&)>& prepare) {
    corvilo::data::ContactStore store;
    corvilo::platform::Result result = store.open(file);
    if (!result) return result;
    corvilo::sync::SyncEngine engine(store, book_, format_, QStringLiteral("test"));
    // Runs once the store is open and before the engine starts.
    if (prepare) prepare(engine);
    corvilo::sync::SyncSummary ignored;
    return engine.run(summary ? summary : &ignored);
}

}  // namespace corvilo::test
