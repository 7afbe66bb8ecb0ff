/*
 * Checks that ProgramFolder::path() gives the folder of the test binary with and without a
 * QCoreApplication, and that an override replaces it until an empty string is set. The expected
 * folder is compiled in by the build. The override outlives a single test, so cleanup() drops it
 * after each one.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include "ProgramFolder.h"

using corvilo::platform::ProgramFolder;

namespace {

// The folder the build puts this test in, known to CMake independently of the code tested.
QString expectedFolder() {
    return QFileInfo(QStringLiteral(CORVILO_TEST_PROGRAM_DIR)).canonicalFilePath();
}

}  // namespace

// The folder of the running executable, with and without an application object.
class ProgramFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void withoutApplication();
    void withApplication();
    void override_data();
    void override();

private:
    // QCoreApplication keeps references to argc and argv, so both must outlive it; members of the
    // test object do.
    int argc_ = 1;
    char programName_[8] = "test";
    char* argv_[2] = {programName_, nullptr};
};

void ProgramFolderTest::cleanup() {
    ProgramFolder::setOverride(QString());
}

void ProgramFolderTest::withoutApplication() {
    // Holds because QTEST_APPLESS_MAIN creates no application object.
    QVERIFY(QCoreApplication::instance() == nullptr);
    QCOMPARE(ProgramFolder::path(), expectedFolder());
}

void ProgramFolderTest::withApplication() {
    const QCoreApplication application(argc_, argv_);
    QCOMPARE(ProgramFolder::path(), expectedFolder());
}

void ProgramFolderTest::override_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as given") << QStringLiteral("/opt/corvilo") << QStringLiteral("/opt/corvilo");
    QTest::newRow("trailing slash dropped")
        << QStringLiteral("/opt/corvilo/") << QStringLiteral("/opt/corvilo");
    // Dropping this slash would leave an empty string, which means no override.
    QTest::newRow("root folder kept") << QStringLiteral("/") << QStringLiteral("/");
}

void ProgramFolderTest::override() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    ProgramFolder::setOverride(folder);
    QCOMPARE(ProgramFolder::path(), expected);
    ProgramFolder::setOverride(QString());
    QCOMPARE(ProgramFolder::path(), expectedFolder());
}

QTEST_APPLESS_MAIN(ProgramFolderTest)
#include "ProgramFolderTest.moc"
