/*
 * Tests MessageBox at three depths: a ScopedOverride on its seam answers in place of a box,
 * configure fills a QMessageBox that is not shown, and a real modal box is answered by simulated
 * input. The styles and answers are plain ints, so data rows list the number passed in and the
 * number that must come back. An override is in force only while its object lives, which is why
 * the tests control scopes closely: one left in place would keep the real box from appearing. The
 * real box blocks its caller, so the object that will answer it has to exist before the question
 * is asked.
 */
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <vector>

#include "MessageBox.h"
#include "TemporaryPrefix.h"

using namespace corvilo::test;

using corvilo::platform::MessageBox;
using corvilo::platform::MessageRequest;

// configure_data uses these enums as column types, and a test data column needs a type known to
// Qt's metatype system.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// The message box: the seam a test installs, and the real box for each style.
class MessageBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void handlerSeesTheResolvedRequest_data();
    void handlerSeesTheResolvedRequest();
    void overridesNestAndComeBack();
    void askedFromAnotherThread();
    void configure_data();
    void configure();
    void textIsPlain_data();
    void textIsPlain();
    void realBoxAnswers_data();
    void realBoxAnswers();

private:
    // Held by pointer so that init can make a new folder for a run and cleanup can end it at a set
    // moment, not when the test object dies.
    std::unique_ptr<TemporaryPrefix> prefix_;
};

void MessageBoxTest::initTestCase() {
    // Rows that give no title expect this name on the box. Without the call Qt would fall back to
    // the executable's name.
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
}

// QtTest calls this before each data row as well as each plain test, so no row sees files or a
// CORVILO_PREFIX left by the one before.
void MessageBoxTest::init() {
    prefix_ = std::make_unique<TemporaryPrefix>();
    QVERIFY(prefix_->isValid());
}

void MessageBoxTest::cleanup() {
    prefix_.reset();
}

void MessageBoxTest::handlerSeesTheResolvedRequest_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shownTitle");
    QTest::newRow("no title: the program's") << QString() << 64 << 1 << QStringLiteral("Corvilo");
    QTest::newRow("own title") << QStringLiteral("CorviloRemove") << 36 << 6
                               << QStringLiteral("CorviloRemove");
    // The handler's 7 has to come back from show as it is, whatever the style.
    QTest::newRow("answer passed through")
        << QStringLiteral("x") << 292 << 7 << QStringLiteral("x");
}

void MessageBoxTest::handlerSeesTheResolvedRequest() {
    QFETCH(QString, title);
    QFETCH(int, style);
    QFETCH(int, answer);
    QFETCH(QString, shownTitle);
    std::vector<MessageRequest> shown;
    // The handler holds references to shown and answer, so both are declared before it and outlive
    // it.
    const corvilo::platform::ScopedOverride recording(MessageBox::seam(),
                                                      [&](const MessageRequest& request) {
                                                          shown.push_back(request);
                                                          return answer;
                                                      });
    // The request must still hold the CR LF and the backslashes. Line breaks are converted in
    // configure, as textIsPlain checks, not on the way to the handler.
    const QString text =
        QStringLiteral("注意:本軟體資料庫存放在C:\\Corvilo\\Data\\data.mdb\r\n第二行");
    QCOMPARE(MessageBox::show(text, style, title), answer);
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown.front().text, text);
    QCOMPARE(shown.front().style, style);
    QCOMPARE(shown.front().title, shownTitle);
}

void MessageBoxTest::overridesNestAndComeBack() {
    // Checks the starting point first: with an override left over from elsewhere, the same check
    // at the end would prove nothing.
    QVERIFY(!MessageBox::seam().overriding());
    int firstCalls = 0;
    {
        const corvilo::platform::ScopedOverride first(MessageBox::seam(),
                                                      [&](const MessageRequest&) {
                                                          ++firstCalls;
                                                          return 1;
                                                      });
        {
            const corvilo::platform::ScopedOverride second(MessageBox::seam(),
                                                           [](const MessageRequest&) { return 7; });
            // The innermost override answers alone. firstCalls staying 0 shows that the outer one
            // is not consulted as well.
            QCOMPARE(MessageBox::show(QStringLiteral("x"), 36), 7);
            QCOMPARE(firstCalls, 0);
        }
        QCOMPARE(MessageBox::show(QStringLiteral("x"), 36), 1);
        QCOMPARE(firstCalls, 1);
        // An override may put another in place while it runs, and take it away again.
        {
            // The outer show runs this handler, which installs inner and asks again. Inner gives
            // 6, and 6 + 1 makes the 7 checked below. The seam therefore has to accept being
            // changed while one of its handlers is still running.
            const corvilo::platform::ScopedOverride replacing(
                MessageBox::seam(), [](const MessageRequest&) {
                    const corvilo::platform::ScopedOverride inner(
                        MessageBox::seam(), [](const MessageRequest&) { return 6; });
                    return MessageBox::show(QStringLiteral("inner"), 36) + 1;
                });
            QCOMPARE(MessageBox::show(QStringLiteral("x"), 36), 7);
        }
        QCOMPARE(MessageBox::show(QStringLiteral("x"), 36), 1);
    }
    QVERIFY(!MessageBox::seam().overriding());
}

// Work on a thread of its own has its box shown on the GUI thread, which goes on running
// its event loop, and gets the user's answer back.
void MessageBoxTest::askedFromAnotherThread() {
    QThread* shownOn = nullptr;
    const corvilo::platform::ScopedOverride answering(MessageBox::seam(),
                                                      [&](const MessageRequest& request) {
                                                          shownOn = QThread::currentThread();
                                                          // Answering 6 for style 36 and 1 otherwise makes the
                                                          // final comparison also prove that the style crossed
                                                          // the threads intact.
                                                          return request.style == 36 ? 6 : 1;
                                                      });
    int answer = 0;
    // The worker writes answer and the main thread reads it only after wait has returned, so the
    // two never touch it at once.
    std::unique_ptr<QThread> worker(
        QThread::create([&answer] { answer = MessageBox::show(QStringLiteral("繼續嗎?"), 36); }));
    QEventLoop loop;
    // Connected before start so that the signal cannot be missed. Queued delivery also covers a
    // worker that finishes before exec is entered: the quit waits in the event queue until the
    // loop runs, where a direct call would be lost.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    worker->start();
    // The handler runs on this thread, so the loop must turn while the worker waits for its
    // answer. Calling wait first would leave both threads waiting for each other.
    loop.exec();
    // The finished signal comes slightly before the thread has really ended, and a QThread must
    // not be destroyed while it runs.
    QVERIFY(worker->wait(5000));
    QCOMPARE(answer, 6);
    QCOMPARE(shownOn, QCoreApplication::instance()->thread());
}

void MessageBoxTest::configure_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
    QTest::newRow("0") << 0 << QMessageBox::NoIcon << false << QMessageBox::Ok;
    QTest::newRow("16") << 16 << QMessageBox::Critical << false << QMessageBox::Ok;
    QTest::newRow("36") << 36 << QMessageBox::Question << true << QMessageBox::Yes;
    QTest::newRow("64") << 64 << QMessageBox::Information << false << QMessageBox::Ok;
    // Differs from 36 by 256, and in this table only the default button changes with it, from Yes
    // to No.
    QTest::newRow("292") << 292 << QMessageBox::Question << true << QMessageBox::No;
}

void MessageBoxTest::configure() {
    QFETCH(int, style);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(bool, yesNo);
    QFETCH(QMessageBox::StandardButton, defaultButton);
    QMessageBox box;
    MessageBox::configure(
        box,
        MessageRequest{QStringLiteral("移除成功!"), style, QStringLiteral("CorviloRemove"), {}});

    QCOMPARE(box.windowTitle(), QStringLiteral("CorviloRemove"));
    QCOMPARE(box.text(), QStringLiteral("移除成功!"));
    QCOMPARE(box.icon(), icon);
    // Both sides are null when the button is absent, so this check relies on the standardButtons
    // comparison below to show that the button exists.
    QCOMPARE(box.defaultButton(), box.button(defaultButton));
    if (yesNo) {
        QCOMPARE(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // realBoxAnswers finds its buttons by these same captions, so a change of wording has to
        // be made in both places.
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否"));
        // Escape means No even for style 36, where Enter means Yes.
        QCOMPARE(box.escapeButton(), box.button(QMessageBox::No));
    } else {
        QCOMPARE(box.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("確定"));
        QCOMPARE(box.escapeButton(), box.button(QMessageBox::Ok));
    }
}

void MessageBoxTest::textIsPlain_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup stays text")
        << QStringLiteral("<b>王小明</b>") << QStringLiteral("<b>王小明</b>");
    // The pair counts as one break: \r\n becomes a single \n, not two.
    QTest::newRow("CR LF breaks a line")
        << QStringLiteral("注意:第一行\r\n第二行") << QStringLiteral("注意:第一行\n第二行");
    QTest::newRow("lone CR breaks a line")
        << QStringLiteral("a\rb\nc") << QStringLiteral("a\nb\nc");
}

void MessageBoxTest::textIsPlain() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QMessageBox box;
    MessageBox::configure(box, MessageRequest{text, 0, QStringLiteral("t"), {}});
    // The text alone cannot show this, since text() returns markup unchanged either way. Under
    // QMessageBox's default automatic format the <b> row would be drawn in bold.
    QCOMPARE(box.textFormat(), Qt::PlainText);
    QCOMPARE(box.text(), shown);
}

namespace {

// Once the real box is up, records its title and answers it with a key or a button.
class Answerer {
public:
    // The timer first fires inside the event loop that the modal box runs, so this object is built
    // before the blocking call and polls every 10 ms until the box is there.
    Answerer(int key, const QString& buttonText) : key_(key), buttonText_(buttonText) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tryAnswer(); });
        timer_.start();
    }
    // Empty until a box has been found, so it is read after ask has returned.
    const QString& seenTitle() const { return seenTitle_; }

private:
    void tryAnswer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaving the timer running here means another try at the next tick.
        if (box == nullptr || !box->isVisible()) return;
        // Stopped before answering, so that a later tick cannot answer a second time.
        timer_.stop();
        seenTitle_ = box->windowTitle();
        if (!buttonText_.isEmpty()) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == buttonText_) button->click();
            }
        } else {
            // Return triggers the box's default button and Escape its escape button, so the key
            // rows test what configure set up.
            QTest::keyClick(box, static_cast<Qt::Key>(key_));
        }
    }

    QTimer timer_;
    int key_;
    QString buttonText_;
    QString seenTitle_;
};

}  // namespace

void MessageBoxTest::realBoxAnswers_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");  // pressed instead of the key when given
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("captions");  // the buttons' own captions, if any
    QTest::newRow("0 Enter") << 0 << int(Qt::Key_Return) << QString() << 1 << QStringList();
    QTest::newRow("16 Escape") << 16 << int(Qt::Key_Escape) << QString() << 1 << QStringList();
    // The key is 0 because a row that names a button never uses it.
    QTest::newRow("64 OK button") << 64 << 0 << QStringLiteral("確定") << 1 << QStringList();
    QTest::newRow("36 Enter is Yes")
        << 36 << int(Qt::Key_Return) << QString() << 6 << QStringList();
    QTest::newRow("36 Escape is No")
        << 36 << int(Qt::Key_Escape) << QString() << 7 << QStringList();
    QTest::newRow("36 No button") << 36 << 0 << QStringLiteral("否") << 7 << QStringList();
    QTest::newRow("292 Enter is No")
        << 292 << int(Qt::Key_Return) << QString() << 7 << QStringList();
    QTest::newRow("292 Escape is No")
        << 292 << int(Qt::Key_Escape) << QString() << 7 << QStringList();
    QTest::newRow("292 Yes button") << 292 << 0 << QStringLiteral("是") << 6 << QStringList();
    // Yes, No and Cancel, under the usual captions or under captions of their own.
    const QStringList saveOrNot{QStringLiteral("存檔"), QStringLiteral("不存檔"),
                                QStringLiteral("取消")};
    QTest::newRow("35 Enter is Yes") << 35 << int(Qt::Key_Return) << QString() << 6 << saveOrNot;
    QTest::newRow("35 Escape is Cancel")
        << 35 << int(Qt::Key_Escape) << QString() << 2 << saveOrNot;
    // Own captions change only the wording: the first of the three still answers 6, the second 7
    // and the third 2.
    QTest::newRow("35 own Yes button") << 35 << 0 << QStringLiteral("存檔") << 6 << saveOrNot;
    QTest::newRow("35 own No button") << 35 << 0 << QStringLiteral("不存檔") << 7 << saveOrNot;
    QTest::newRow("35 own Cancel button") << 35 << 0 << QStringLiteral("取消") << 2 << saveOrNot;
    QTest::newRow("35 usual No button") << 35 << 0 << QStringLiteral("否") << 7 << QStringList();
    QTest::newRow("35 usual Cancel button")
        << 35 << 0 << QStringLiteral("取消") << 2 << QStringList();
}

void MessageBoxTest::realBoxAnswers() {
    QFETCH(int, style);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(QStringList, captions);
    {
        // Installs an override and drops it at once. If its removal were incomplete, ask would
        // return 1 without showing a box and the title check would fail.
        const corvilo::platform::ScopedOverride answering(MessageBox::seam(),
                                                          [](const MessageRequest&) { return 1; });
    }  // back to the real box
    const Answerer answerer(key, button);
    QCOMPARE(MessageBox::ask(QStringLiteral("是否移除?"), style, captions), answer);
    QCOMPARE(answerer.seenTitle(), QStringLiteral("Corvilo"));
}

// Creates a QApplication, which widgets such as QMessageBox require.
QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
