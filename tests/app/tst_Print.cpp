/*
 * Runs the print command on client areas built here and checks what it asks, how often it sets up
 * a printer and what lands in the PDF. Before each test row, init() installs a printer setup that
 * writes to pdf_ and answers printerThere_; a test changes those two members first and then calls
 * print(). DesktopScript logs the message boxes in order, so one string list checks both the
 * question and a failure report. cleanup() takes the setup away again.
 */
#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "DesktopScript.h"
#include "PdfTools.h"
#include "WindowPrinter.h"

using namespace corvilo::test;

using corvilo::platform::WindowPrinter;

namespace {

// The page has no parent; the QStackedWidget it is added to takes ownership. Without
// autoFillBackground the palette colour would not be painted and the two pages would look alike.
QWidget* colouredPage(const QColor& colour) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    page->setPalette(palette);
    return page;
}

// Allows each channel to be off by up to 23, for scaling and PDF rendering. The two page colours
// differ by 180 in red alone (220 against 40), so one can't pass for the other.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 &&
           qAbs(a.blue() - b.blue()) < 24;
}

}  // namespace

// The print command: the question, the client area as shown at that moment printed to a
// PDF file through the printer seam, and a failed print reported.
class tst_Print : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void answerNoPrintsNothing();
    void printsWhatTheClientAreaShows_data();
    void printsWhatTheClientAreaShows();
    void failedPrintIsReported_data();
    void failedPrintIsReported();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Read by the setup when a print starts, not when it is installed, so a test may still change
    // it after init().
    QString pdf_;
    // Counts calls of the setup; 0 proves that a print answered with No never got as far as a
    // printer.
    int setups_ = 0;
    bool printerThere_ = true;
};

void tst_Print::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    pdf_ = dir_->filePath(QStringLiteral("window.pdf"));
    setups_ = 0;
    printerThere_ = true;
    // The callback captures this test object and outlives init(), which is why cleanup() must
    // replace it.
    WindowPrinter::setPrinterSetup([this](QPrinter& printer) {
        ++setups_;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf_);
        return printerThere_;
    });
}

void tst_Print::cleanup() {
    WindowPrinter::setPrinterSetup({});
    dir_.reset();
}

void tst_Print::answerNoPrintsNothing() {
    DesktopScript script;
    QWidget area;
    script.clientArea = &area;
    script.messages.setNextAnswer(7);
    script.commands().print();
    QCOMPARE(script.log, QStringList{QStringLiteral("box 36 [Corvilo] 是否列印?")});
    QCOMPARE(setups_, 0);
    QVERIFY(!QFile::exists(pdf_));
}

void tst_Print::printsWhatTheClientAreaShows_data() {
    QTest::addColumn<int>("shown");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("record view") << 0 << QColor(220, 40, 40);
    QTest::newRow("browse grid") << 1 << QColor(40, 60, 220);
}

void tst_Print::printsWhatTheClientAreaShows() {
    QFETCH(int, shown);
    QFETCH(QColor, colour);
    QStackedWidget area;
    area.addWidget(colouredPage(QColor(220, 40, 40)));
    area.addWidget(colouredPage(QColor(40, 60, 220)));
    // Scaled to a page width W, 480 by 300 becomes 0.625 W tall, with its middle near 0.31 W. On
    // an A4 page, about 1.41 W tall, the sample at a fifth of the height falls at 0.28 W, well
    // inside the area.
    area.resize(480, 300);
    area.setCurrentIndex(shown);
    area.show();
    DesktopScript script;
    script.clientArea = &area;
    script.commands().print();

    QCOMPARE(script.log, QStringList{QStringLiteral("box 36 [Corvilo] 是否列印?")});
    QCOMPARE(setups_, 1);
    // The area fills the page's width from its top; its middle lies a fifth of the way
    // down the page.
    const QImage printed = PdfTools::firstPage(pdf_, 20);
    QVERIFY2(!printed.isNull(), "the PDF has no page");
    const QColor middle = printed.pixelColor(printed.width() / 2, printed.height() / 5);
    QVERIFY2(near(middle, colour), qPrintable(middle.name()));
}

void tst_Print::failedPrintIsReported_data() {
    QTest::addColumn<bool>("printerThere");
    QTest::addColumn<QString>("pdfPath");  // empty: the usual one
    QTest::addColumn<QString>("message");
    QTest::newRow("no printer")
        << false << QString()
        << QStringLiteral("列印失敗。\n找不到預設的印表機。請先在系統中設定一台印表機。");
    QTest::newRow("printer cannot start")
        << true << QStringLiteral("/nonexistent-folder/x.pdf")
        << QStringLiteral("列印失敗。\n無法開始列印到印表機「/nonexistent-folder/x.pdf」。");
}

void tst_Print::failedPrintIsReported() {
    QFETCH(bool, printerThere);
    QFETCH(QString, pdfPath);
    QFETCH(QString, message);
    printerThere_ = printerThere;
    // Replaces the path init() chose, before print() makes the setup read it.
    if (!pdfPath.isEmpty()) pdf_ = pdfPath;
    QWidget area;
    area.resize(100, 80);
    area.show();
    DesktopScript script;
    script.clientArea = &area;
    script.commands().print();
    // The question comes first in both rows, so the failure shows only after the user agreed to
    // print.
    QCOMPARE(script.log, QStringList({QStringLiteral("box 36 [Corvilo] 是否列印?"),
                                      QStringLiteral("box 16 [Corvilo] ") + message}));
}

QTEST_MAIN(tst_Print)
#include "tst_Print.moc"
