/*
 * Gives each test function a freshly started fixture through Qt Test's init and cleanup slots, and
 * turns a failed sync into a failed check.
 */
#include "SyncTestCase.h"

#include <QTest>

namespace corvilo::test {

void SyncTestCase::init() {
    fixture_ = std::make_unique<SyncFixture>();
    QString error;
    QVERIFY2(fixture_->start(&error), qPrintable(error));
}

void SyncTestCase::cleanup() {
    fixture_.reset();
}

void SyncTestCase::syncOk(const QString& file, corvilo::sync::SyncSummary* summary) {
    const auto result = fixture_->sync(file, summary);
    QVERIFY2(result, qPrintable(result.error()));
}

}  // namespace corvilo::test
