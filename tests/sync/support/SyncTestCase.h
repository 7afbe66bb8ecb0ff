#pragma once

#include <QObject>
#include <memory>

#include "SyncFixture.h"

namespace corvilo::test {

// What the sync test cases share: each test function gets a new Radicale with an empty
// address book, gone again when the function ends, passed or not.
class SyncTestCase : public QObject {
    Q_OBJECT

protected:
    // A sync of the file in this process that must succeed.
    void syncOk(const QString& file, corvilo::sync::SyncSummary* summary = nullptr);

    std::unique_ptr<SyncFixture> fixture_;

protected Q_SLOTS:
    void init();
    void cleanup();
};

}  // namespace corvilo::test
