/*
 * Exercises FileLock against a real file in a temporary folder that init() builds anew for each
 * case. A lock is taken by constructing the object and given up by release(), by destruction or by
 * assigning another lock over it. The static isLocked() is the probe that tells whether some
 * holder is left. The last case brings in a second process, so that the probe does not merely
 * reflect what this process knows.
 */
#include <QTest>
#include <memory>

#include "ChildLock.h"
#include "FileLock.h"
#include "RequiredComponent.h"
#include "TemporaryPrefix.h"

using namespace corvilo::test;

using corvilo::platform::FileLock;

// The "in use" marks: a FileLock held in this process or by another process.
class FileLockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void heldUntilReleased();
    void heldUntilDestroyed();
    void missingFileIsNeverLocked();
    void probeLeavesNoLock();
    void holdersShare();
    void moveKeepsTheLock();
    void moveAssignmentReleasesTheOldLock();
    void lockedByAnotherProcess();

private:
    // A plain path into the folder of prefix_, usable only between init() and cleanup().
    QString file_;
    std::unique_ptr<TemporaryPrefix> prefix_;
};

void FileLockTest::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
    QVERIFY(prefix_->create(QStringLiteral("data.mdb"), "contents"));
    file_ = prefix_->native(QStringLiteral("data.mdb"));
}

void FileLockTest::cleanup() {
    prefix_.reset();
}

void FileLockTest::heldUntilReleased() {
    QVERIFY(!FileLock::isLocked(file_));
    FileLock lock(file_);
    QVERIFY(lock.isHeld());
    QVERIFY(FileLock::isLocked(file_));
    lock.release();
    QVERIFY(!lock.isHeld());
    QVERIFY(!FileLock::isLocked(file_));
    lock.release();  // a second release is harmless
    QVERIFY(!lock.isHeld());
}

void FileLockTest::heldUntilDestroyed() {
    {
        const FileLock lock(file_);
        QVERIFY(FileLock::isLocked(file_));
    }
    QVERIFY(!FileLock::isLocked(file_));
}

void FileLockTest::missingFileIsNeverLocked() {
    const QString missing = prefix_->native(QStringLiteral("missing.mdb"));
    const FileLock lock(missing);
    QVERIFY(!lock.isHeld());
    QVERIFY(!FileLock::isLocked(missing));
    // An empty path and a default-constructed object hold nothing either.
    QVERIFY(!FileLock(QString()).isHeld());
    QVERIFY(!FileLock().isHeld());
}

void FileLockTest::probeLeavesNoLock() {
    QVERIFY(!FileLock::isLocked(file_));
    // If the first probe kept the lock it takes to find out, this second one would report the file
    // as in use.
    QVERIFY(!FileLock::isLocked(file_));
    const FileLock lock(file_);
    QVERIFY(lock.isHeld());
}

void FileLockTest::holdersShare() {
    FileLock first(file_);
    const FileLock second(file_);
    QVERIFY(first.isHeld());
    QVERIFY(second.isHeld());
    // Each object needs a hold of its own. With process-wide record locks, this one release would
    // drop both.
    first.release();
    QVERIFY(FileLock::isLocked(file_));  // the second still holds it
}

void FileLockTest::moveKeepsTheLock() {
    FileLock original(file_);
    FileLock moved(std::move(original));
    QVERIFY(!original.isHeld());  // NOLINT(bugprone-use-after-move): checking the moved-from state
    QVERIFY(moved.isHeld());
    QVERIFY(FileLock::isLocked(file_));
    // One release is enough, so the moved-from object kept no second hold.
    moved.release();
    QVERIFY(!FileLock::isLocked(file_));
}

void FileLockTest::moveAssignmentReleasesTheOldLock() {
    QVERIFY(prefix_->create(QStringLiteral("other.mdb"), "other"));
    const QString other = prefix_->native(QStringLiteral("other.mdb"));
    FileLock target(other);
    QVERIFY(FileLock::isLocked(other));
    // The temporary dies at the end of this statement; that file_ stays locked afterwards shows
    // that ownership really passed to target.
    target = FileLock(file_);
    QVERIFY(target.isHeld());
    QVERIFY(!FileLock::isLocked(other));
    QVERIFY(FileLock::isLocked(file_));
}

void FileLockTest::lockedByAnotherProcess() {
    CORVILO_REQUIRE_COMPONENT(ChildLock::toolAvailable(),
                              QStringLiteral("flock(1) from util-linux"));
    ChildLock child(file_);
    // Starting the child returns before it has the lock, so probing without this wait would be a
    // race.
    QVERIFY(child.waitUntilHeld());
    QVERIFY(FileLock::isLocked(file_));
    FileLock ours(file_);
    QVERIFY(ours.isHeld());  // shared with the child's
    ours.release();
    QVERIFY(FileLock::isLocked(file_));  // the child's is left
    // stop() waits for the child to end, so its lock is gone before the last probe.
    QVERIFY(child.stop());
    QVERIFY(!FileLock::isLocked(file_));
}

QTEST_APPLESS_MAIN(FileLockTest)
#include "FileLockTest.moc"
