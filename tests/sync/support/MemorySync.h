#pragma once

#include <QTemporaryDir>
#include <functional>

#include "CardFormat.h"
#include "MemoryBook.h"
#include "Result.h"
#include "SyncEngine.h"
#include "SyncSummary.h"

namespace corvilo::test {

// Data files synced in this process with one address book in memory: the sync's rules
// without a server.
class MemorySync {
public:
    MemorySync();

    MemoryBook& book() { return book_; }
    // A new data file in the fixture's folder, holding these contacts.
    QString newFile(const QString& name, const QList<QStringList>& contacts = {});

    // One sync of the file with the tests' own card format unless told; `prepare` sets the
    // engine up further (a stage hook, options) before it runs.
    corvilo::platform::Result sync(
        const QString& file, corvilo::sync::SyncSummary* summary = nullptr,
        const std::function<void(corvilo::sync::SyncEngine&)>& prepare = {});
    void setFormat(corvilo::sync::CardFormat format) { format_ = std::move(format); }

private:
    QTemporaryDir dir_;
    MemoryBook book_;
    corvilo::sync::CardFormat format_;
};

}  // namespace corvilo::test
