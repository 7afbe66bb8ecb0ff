#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "WindowFixture.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;

// A megabyte pasted into 備註: the box takes it, the window stays usable, and the save is
// refused at once with the one save-failure message, whatever the text is made of.
class tst_LargePaste : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void megabytePasteIsRefusedPromptly_data() {
        QTest::addColumn<QString>("text");
        // One "word" of a million letters: no place to break a line.
        QTest::newRow("one long word") << QString(1'000'000, u'x');
        QTest::newRow("Chinese") << QString(1'000'000, u'長');
        QTest::newRow("many short lines") << QString(u"0912 345 678\n"_s).repeated(80'000);
    }

    void megabytePasteIsRefusedPromptly() {
        QFETCH(QString, text);
        WindowFixture fixture;
        frmmain& window = fixture.start(TestDatabase::numbered(2));
        fixture.click(5);  // add
        auto* remark = window.findChild<QPlainTextEdit*>(u"txtremark"_s);
        QVERIFY(remark);
        QApplication::clipboard()->setText(text);
        remark->setFocus();

        QElapsedTimer clock;
        clock.start();
        remark->paste();
        QCoreApplication::processEvents();
        const qint64 pasted = clock.restart();
        QCOMPARE(remark->toPlainText().size(), text.size());
        // Typing goes on as usual in a box this full.
        QTest::keyClicks(remark, u"end"_s);
        QCOMPARE(remark->toPlainText().size(), text.size() + 3);
        fixture.click(8);  // save
        const qint64 refused = clock.elapsed();
        qInfo("paste and layout %lld ms, typing and refused save %lld ms", pasted, refused);

        QCOMPARE(fixture.messages.requests().size(), std::size_t(1));
        QCOMPARE(fixture.messages.requests()[0].text, u"發生錯誤!請檢查輸入的數據!"_s);
        QCOMPARE(TestDatabase::countRows(fixture.dataFile()), 2LL);
        // Minutes before; a bound that a loaded machine meets many times over.
        QVERIFY2(pasted + refused < 30000, "the window froze");
        // Cancelled, the box shows the record again, wrapped at its width as before.
        clock.restart();
        fixture.click(9);
        QCOMPARE(remark->toPlainText(), window.Adodc1().value(corvilo::data::kRemark));
        QCOMPARE(remark->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY2(clock.elapsed() < 30000, "the cancel froze");
        QApplication::clipboard()->clear();
    }

    // Once the long line is gone, the box wraps its lines at its width again.
    void wrappingComesBackWithoutTheLongLine() {
        WindowFixture fixture;
        frmmain& window = fixture.start(TestDatabase::numbered(1));
        fixture.click(5);
        auto* remark = window.findChild<QPlainTextEdit*>(u"txtremark"_s);
        QApplication::clipboard()->setText(QString(50'000, u'x'));
        remark->setFocus();
        remark->paste();
        QCOMPARE(remark->lineWrapMode(), QPlainTextEdit::NoWrap);
        remark->selectAll();
        QTest::keyClicks(remark, u"short"_s);
        QCOMPARE(remark->toPlainText(), u"short"_s);
        QCOMPARE(remark->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QApplication::clipboard()->clear();
    }
};

QTEST_MAIN(tst_LargePaste)
#include "tst_LargePaste.moc"
