#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "AppSetup.h"
#include "MessageBoxRecorder.h"
#include "TestDatabase.h"
#include "WindowsPath.h"
#include "frmmain.h"

namespace corvilo::test {

// A main window over a data file of the test's making, in a drive of its own, with every
// message box recorded and answered from a queue (OK, or No for a question, when the
// queue is empty).
class WindowFixture {
public:
    WindowFixture() {
        corvilo::AppSetup::configure(*qApp);
        prefix_ = std::make_unique<QTemporaryDir>();
        qputenv("CORVILO_PREFIX", prefix_->path().toUtf8());
        QDir().mkpath(QFileInfo(dataFile()).absolutePath());
    }
    ~WindowFixture() {
        window.reset();
        corvilo::test::TestDatabase::makeWritable(dataFile());
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    QString dataFile() const {
        return corvilo::platform::WindowsPath::toNative(
            QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
    }

    // Makes the data file with these rows and opens the window on it, shown and active.
    // A read-only file is made so before the window opens it; false when this system
    // cannot stop writes to it.
    frmmain& start(const std::vector<corvilo::test::TestDatabase::Row>& rows) {
        corvilo::test::TestDatabase::create(dataFile(), rows);
        return open();
    }
    bool startReadOnly(const std::vector<corvilo::test::TestDatabase::Row>& rows) {
        corvilo::test::TestDatabase::create(dataFile(), rows);
        if (!corvilo::test::TestDatabase::makeReadOnly(dataFile())) return false;
        open();
        return true;
    }

    frmmain& open() {
        window = std::make_unique<frmmain>();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the main window did not become active");
        return *window;
    }

    void click(int index) const { QTest::mouseClick(window->cmdcontrol(index), Qt::LeftButton); }
    void click(RecordCommand command) const { click(indexOf(command)); }
    void clickAll(const QList<int>& indices) const {
        for (const int index : indices) click(index);
    }

    // Types text into a box as the user does: ASCII from the keyboard, other characters
    // through the input method, as a Chinese input method commits them.
    static void type(QWidget* box, const QString& text) {
        for (const QChar character : text) {
            if (character.unicode() < 0x80) {
                QTest::keyClicks(box, QString(character));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(character));
                QApplication::sendEvent(box, &commit);
            }
        }
    }

    QString name() const { return window->fieldText(0); }

    // The CNAME of every stored row, in table order, read past the code under test.
    QStringList storedNames() const {
        QStringList names;
        const long long count = corvilo::test::TestDatabase::countRows(dataFile());
        for (long long offset = 0; offset < count; ++offset) {
            names << corvilo::test::TestDatabase::queryText(
                dataFile(),
                QStringLiteral("SELECT CNAME FROM data ORDER BY rowid LIMIT 1 OFFSET %1")
                    .arg(offset));
        }
        return names;
    }

    MessageBoxRecorder messages;
    std::unique_ptr<frmmain> window;

private:
    std::unique_ptr<QTemporaryDir> prefix_;
};

}  // namespace corvilo::test
