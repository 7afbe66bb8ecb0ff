/*
 * Triggers menu items of a real main window and compares what reached the desktop with an expected
 * log. WindowFixture supplies the window and its data file; a DesktopScript made after it answers
 * the message boxes with Yes and stands in for the dialer, the program starter and the call-window
 * lookup, all writing to one ordered log. Two tests put real services back with empty overrides
 * declared after the script, and run them over the private desktop of DesktopHandlers. The print
 * test sends the page to a PDF and compares it with the window on screen.
 */
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopHandlers.h"
#include "DesktopScript.h"
#include "PdfTools.h"
#include "WindowFixture.h"
#include "WindowPrinter.h"
#include "frmAbout.h"

using namespace corvilo;
using namespace corvilo::test;

using namespace Qt::StringLiterals;
using corvilo::data::kCName;
using corvilo::platform::WindowFinder;

namespace {

// Fills columns 0, 1, 5 and 6 of the nine and leaves the others null.
TestDatabase::Row contact(const QString& cname, const QString& ename, const QString& tp,
                          const QString& email) {
    return {cname, ename, QString(), QString(), QString(), tp, email, QString(), QString()};
}

// How far apart two images look: the mean difference of their colour channels, 0 to 255,
// over a coarse grid of samples.
double difference(const QImage& a, const QImage& b) {
    // Scaling both to 64 x 40 without keeping the aspect ratio lets images of unequal size be
    // compared point by point.
    const QImage left = a.scaled(64, 40).convertToFormat(QImage::Format_RGB888);
    const QImage right = b.scaled(64, 40).convertToFormat(QImage::Format_RGB888);
    double total = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QColor p = left.pixelColor(x, y);
            const QColor q = right.pixelColor(x, y);
            total +=
                qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue());
        }
    }
    // Divides by 2560 samples of three channels. If one channel is 24 off in every sample, the
    // result is 24 / 3 = 8; black against white gives 255.
    return total / (64.0 * 40.0 * 3.0);
}

}  // namespace

// The main window's menu items dotp, doemail, gowebsite, printdata and about, each run
// on a real window over a real data file.
class tst_DesktopWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new fixture for each test and each data row, so no row sees records or a window left by
    // another.
    void init() { fx_ = std::make_unique<WindowFixture>(); }
    void cleanup() {
        // The About box has no parent, so destroying the main window would not take it along. It
        // is closed and its deferred delete delivered here.
        if (frmAbout* box = frmAbout::loaded()) box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The print test's setup function refers to a local of that test, so it is dropped before
        // another test could call it.
        corvilo::platform::WindowPrinter::setPrinterSetup({});
        fx_.reset();
    }

    void dialTakesTheShownContact_data() {
        QTest::addColumn<QString>("cname");
        QTest::addColumn<QString>("ename");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QByteArray>("party");
        QTest::newRow("Chinese name")
            << QStringLiteral("王小明") << QStringLiteral("Wang") << QStringLiteral("王小明")
            << QStringLiteral("王小明").toLocal8Bit();
        // With no Chinese name the English one is used. The question shows it as stored, spaces
        // included, while the called party gets it trimmed.
        QTest::newRow("English name") << QString() << QStringLiteral(" Wang ")
                                      << QStringLiteral(" Wang ") << QByteArray("Wang");
    }

    void dialTakesTheShownContact() {
        QFETCH(QString, cname);
        QFETCH(QString, ename);
        QFETCH(QString, asked);
        QFETCH(QByteArray, party);
        // Two contacts, with the second one shown, so that dialling the first row by mistake would
        // be noticed. The spaces around the number must be gone from the logged call.
        frmmain& window =
            fx_->start({contact(QStringLiteral("甲"), QString(), QStringLiteral("1"), QString()),
                        contact(cname, ename, QStringLiteral(" 02 2345 6789 "), QString())});
        fx_->click(RecordCommand::Next);  // the second contact
        DesktopScript script;
        // Lookups 1 and 2 find nothing and the third returns a handle, so the search has to be
        // repeated and must then stop, which the count of 3 below checks.
        script.callWindow = [](int lookup) { return WindowFinder::Handle(lookup == 3); };
        // The main window is active after start(), so without this box the later check that it
        // came to the front would prove nothing.
        frmAbout* box = frmAbout::showAbout();  // another window has the focus
        QVERIFY(QTest::qWaitForWindowActive(box));

        window.menuAction(u"dotp")->trigger();

        // The order counts as well as the texts: the question, then the call, and the request to
        // lift the receiver only after the call was accepted.
        QCOMPARE(script.log,
                 QStringList({QStringLiteral("box 36 [Corvilo] 是否撥電話給") + asked + u'?',
                              QStringLiteral("call 02 2345 6789"),
                              QStringLiteral("box 64 [Corvilo] 請拿起電話筒!")}));
        QCOMPARE(script.calls.at(0).calledParty, party);
        QCOMPARE(script.lookups, 3);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::activeWindow(), &window);                // brought to the front
        QCOMPARE(window.statusText(), QStringLiteral("資料: 2 of 2"));  // the cursor did not move
    }

    void refusedDialShowsOnlyTheRefusal() {
        frmmain& window = fx_->start(
            {contact(QStringLiteral("王"), QString(), QStringLiteral("02 2345 6789"), QString())});
        DesktopHandlers desktop;  // the real xdg-mime, which names no tel: handler
        QVERIFY(desktop.isValid());
        DesktopScript script;
        // The real dialer, and the real lookup, which would find this window.
        const corvilo::platform::ScopedOverride realTelephony(corvilo::platform::Telephony::seam(),
                                                              {});
        // Both empty overrides are declared after the script so that they take the place of its
        // functions, and as locals they are destroyed before it.
        const corvilo::platform::ScopedOverride realLookup(WindowFinder::seam(), {});
        // With this window already on screen, a lookup after the refusal would succeed and add the
        // message about the receiver to the log. Its absence shows that the command ended at the
        // refusal.
        QWidget callWindow;
        callWindow.setWindowTitle(QStringLiteral("通話中"));
        callWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&callWindow));

        window.menuAction(u"dotp")->trigger();

        QCOMPARE(script.log,
                 QStringList({QStringLiteral("box 36 [Corvilo] 是否撥電話給王?"),
                              QStringLiteral("box 0 [Corvilo] 不能撥號, 請採取其他行動")}));
        QCOMPARE(script.paces, 0);  // no wait at all
    }

    void contactCommandsOnAnEmptyTableDoNothing_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("dotp") << QStringLiteral("dotp");
        QTest::newRow("doemail") << QStringLiteral("doemail");
    }

    void contactCommandsOnAnEmptyTableDoNothing() {
        QFETCH(QString, item);
        frmmain& window = fx_->start({});
        DesktopScript script;
        window.menuAction(item)->trigger();
        // Not even the question may appear, since there is no contact to name in it.
        QVERIFY(script.log.isEmpty());
        // DesktopScript counts lookups without logging them, so the empty log does not cover them.
        QCOMPARE(script.lookups, 0);
    }

    void emailStartsTheMailtoOfTheShownField() {
        // The address has a space and a character outside ASCII to show the encoding: the space
        // becomes %20 and 例 its three UTF-8 bytes, %E4%BE%8B, while the @ stays.
        frmmain& window = fx_->start({contact(QStringLiteral("陳"), QString(), QString(),
                                              QStringLiteral("chen tai@例.tw"))});
        DesktopScript script;
        window.menuAction(u"doemail")->trigger();
        QCOMPARE(script.log,
                 QStringList({QStringLiteral("box 36 [Corvilo] 是否電郵給陳?"),
                              QStringLiteral("start 2 Explorer mailto:chen%20tai@%E4%BE%8B.tw")}));
    }

    void websiteWorksOnAnEmptyTable() {
        frmmain& window = fx_->start({});
        DesktopScript script;
        // This item asks no question and needs no contact, so the start is the only entry in the
        // log.
        window.menuAction(u"gowebsite")->trigger();
        QCOMPARE(script.log, QStringList{QStringLiteral("start 2 Explorer ") +
                                         QStringLiteral(CORVILO_WEBSITE)});
    }

    // E-mail and the web site through the real xdg-open and xdg-mime.
    void desktopHandlerOrItsAbsence_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<int>("handler");       // -1 none registered, else the handler's exit code
        QTest::addColumn<QString>("reported");  // the start of the message, or empty
        // Only the first line of each message is fixed here, up to its line break. Of the rest,
        // the test checks just that the scheme is named.
        const QString mail = QStringLiteral("無法開啟電子郵件程式。\n");
        const QString web = QStringLiteral("無法開啟作者網站。\n");
        QTest::newRow("e-mail, no handler") << u"doemail"_s << "mailto"_ba << -1 << mail;
        QTest::newRow("e-mail, handler fails") << u"doemail"_s << "mailto"_ba << 1 << mail;
        QTest::newRow("e-mail, handler opens it") << u"doemail"_s << "mailto"_ba << 0 << QString();
        QTest::newRow("web site, no handler") << u"gowebsite"_s << "https"_ba << -1 << web;
        QTest::newRow("web site, handler fails") << u"gowebsite"_s << "https"_ba << 1 << web;
        QTest::newRow("web site, handler opens it")
            << u"gowebsite"_s << "https"_ba << 0 << QString();
    }

    void desktopHandlerOrItsAbsence() {
        QFETCH(QString, item);
        QFETCH(QByteArray, scheme);
        QFETCH(int, handler);
        QFETCH(QString, reported);
        frmmain& window = fx_->start({contact(QStringLiteral("陳"), QString(), QString(),
                                              QStringLiteral("chen@example.tw"))});
        // Made before the command is triggered because the xdg tools are separate programs that
        // take their folders and desktop from the environment they inherit.
        DesktopHandlers desktop;
        QVERIFY(desktop.isValid());
        if (handler >= 0) QVERIFY(desktop.registerHandler(scheme, handler));
        DesktopScript script;
        // Only the program starter becomes real again; message boxes still go to the script, where
        // a failure can be read.
        const corvilo::platform::ScopedOverride realStart(corvilo::platform::ProgramStarter::seam(),
                                                          {});

        window.menuAction(item)->trigger();
        // The outcome can arrive after the trigger has returned. The openers are waited for, and a
        // round of events then lets a report reach the script; reading the log sooner could miss
        // it.
        QVERIFY(corvilo::platform::ProgramStarter::waitForOpeners(20000));
        QCoreApplication::processEvents();

        // Leaves out the question that the e-mail item asks first, which is logged as "box 36".
        QStringList boxes = script.log.filter(QStringLiteral("box 16 "));
        if (reported.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'|')));
            const QString expected = item == u"doemail" ? QStringLiteral("mailto:chen@example.tw")
                                                        : QStringLiteral(CORVILO_WEBSITE);
            // No error box is not proof enough: the handler's own record shows that the program
            // ran and got the URI unchanged.
            QCOMPARE(desktop.uriGiven(scheme), expected);
            return;
        }
        // A failure is reported exactly once, whether the handler is absent or exits with an
        // error.
        QCOMPARE(boxes.size(), 1);
        const QString prefix = QStringLiteral("box 16 [Corvilo] ");
        QVERIFY2(boxes[0].startsWith(prefix + reported), qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(u"「"_s + QString::fromLatin1(scheme) + u":」"_s),
                 qPrintable(boxes[0]));
    }

    void printPrintsTheClientArea() {
        frmmain& window = fx_->start({contact(QStringLiteral("王小明"), QStringLiteral("Wang"),
                                              QStringLiteral("123"), QStringLiteral("a@b.c"))});
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("window.pdf"));
        // Redirects the print to a file, so the test needs no printer. The function holds pdf by
        // reference, which is valid for as long as this test runs.
        corvilo::platform::WindowPrinter::setPrinterSetup([&pdf](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        DesktopScript script;
        window.menuAction(u"printdata")->trigger();
        QCOMPARE(script.log, QStringList{QStringLiteral("box 36 [Corvilo] 是否列印?")});
        // Sharp: the captions and values are text a reader can extract, and no image of
        // the window is left (the style may still paint small pieces from its caches).
        const QString text = PdfTools::text(pdf);
        // The samples cover a caption, stored values, the status line and a further caption. They
        // are UTF-8 literals, hence fromUtf8().
        for (const auto* expected : {"中文姓名", "王小明", "a@b.c", "資料: 1 of 1", "最上一筆"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        const QImage shown = window.clientArea()->grab().toImage();
        // A window 800 pixels wide allows images up to 199 wide, and the height is limited in the
        // same way. A print made as one picture of the window would exceed this.
        for (const QSize& image : PdfTools::imageSizes(pdf)) {
            QVERIFY2(image.width() < shown.width() / 4 && image.height() < shown.height() / 4,
                     qPrintable(u"%1x%2"_qs.arg(image.width()).arg(image.height())));
        }
        // And it is the window as shown: the page, drawn at the resolution that gives the
        // print the window's own pixel size, looks like the window.
        QPrinter printer(QPrinter::HighResolution);
        // Nothing is printed with this printer. It only supplies the printable area of the default
        // page, which has to be the same as that of the page printed above.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QRectF paper = printer.pageLayout().paintRect(QPageLayout::Inch);
        // A window 800 pixels wide on a printable width of 8 inches gives 100 dots per inch, at
        // which the print is 800 pixels wide too.
        const double dotsPerInch = shown.width() / paper.width();
        const QImage page = PdfTools::firstPage(pdf, qRound(dotsPerInch));
        QVERIFY(!page.isNull());
        // The rendered page includes its margins, so the window's part begins at the corner of the
        // printable area: a left margin of half an inch at 100 dots per inch puts it at x = 50.
        // Without this crop the comparison would be shifted.
        const QImage printed = page.copy(
            QRect(QPoint(qRound(paper.left() * dotsPerInch), qRound(paper.top() * dotsPerInch)),
                  shown.size()));
        // An exact match cannot be expected, as text drawn for a page and for the screen differs
        // at its edges. The limit of 8 is about 3 percent of the full range.
        QVERIFY2(difference(printed, shown) < 8.0,
                 qPrintable(QString::number(difference(printed, shown))));
    }

    void aboutOpensOneBox() {
        frmmain& window = fx_->start({});
        window.menuAction(u"about")->trigger();
        frmAbout* first = frmAbout::loaded();
        QVERIFY(first != nullptr && first->isVisible());
        // Marks the box, so that a second one, or a reload of the first, would show by its title.
        first->lblTitle()->setText(QStringLiteral("not reloaded"));
        window.menuAction(u"about")->trigger();
        QCOMPARE(frmAbout::loaded(), first);
        QCOMPARE(first->lblTitle()->text(), QStringLiteral("not reloaded"));
        QVERIFY(window.isEnabled());  // modeless: the main window stays usable
        QVERIFY(first->parentWidget() == nullptr);
    }

private:
    // Held by pointer because the test object lives through all tests, while init() and cleanup()
    // replace the fixture around each one.
    std::unique_ptr<WindowFixture> fx_;
};

QTEST_MAIN(tst_DesktopWiring)
#include "tst_DesktopWiring.moc"
