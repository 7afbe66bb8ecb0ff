/*
 * Prints a label and a pixmap through WindowPrinter into a PDF in a temporary folder, then reads
 * the file back with PdfTools to see what it holds. The printer is redirected by a setup callback
 * kept in WindowPrinter's static state, so a test installs its callback before printing. A
 * callback that returns false or names an impossible path produces the failures.
 */
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include "Fonts.h"
#include "PdfTools.h"
#include "WindowPrinter.h"

using namespace corvilo::test;

using corvilo::platform::WindowPrinter;

// Printing a window: through the seam into a real PDF file, and the failures a user can
// meet.
class tst_WindowPrinter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void widgetIsPrintedAsText();
    void imageGoesIntoThePdf();
    void failures_data();
    void failures();
};

// Qt Test calls this after each test function and each data row, so no callback leaks into the
// next one.
void tst_WindowPrinter::cleanup() {
    WindowPrinter::setPrinterSetup({});
}

namespace {

QString printToPdf(const QTemporaryDir& dir) {
    const QString file = dir.filePath(QStringLiteral("window.pdf"));
    // The path is captured by value because the callback runs during print(), after this function
    // has returned.
    WindowPrinter::setPrinterSetup([file](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    return file;
}

}  // namespace

void tst_WindowPrinter::widgetIsPrintedAsText() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = printToPdf(dir);
    QLabel window(QStringLiteral("中文姓名 電話簿 Chan Tai Man"));
    // The programs' own face: a Japanese fallback face would map 文 to a Kangxi radical.
    window.setFont(corvilo::platform::Fonts::windowFont());
    window.resize(381, 237);
    window.show();
    const corvilo::platform::Result printed = WindowPrinter::print(window);
    QVERIFY2(printed.ok(), qPrintable(printed.error()));
    const QString text = PdfTools::text(file);
    QVERIFY2(text.contains(u"中文姓名 電話簿 Chan Tai Man"_qs), qPrintable(text));
    // No embedded image means the label was not printed as a picture of itself.
    QCOMPARE(PdfTools::imageSizes(file), QList<QSize>());
}

void tst_WindowPrinter::imageGoesIntoThePdf() {
    QTemporaryDir dir;
    const QString file = printToPdf(dir);
    // Unequal sides make a swapped width and height show up.
    QPixmap image(120, 80);
    image.fill(Qt::darkGreen);
    QVERIFY(WindowPrinter::print(image).ok());
    QCOMPARE(PdfTools::imageSizes(file), QList<QSize>{QSize(120, 80)});
}

void tst_WindowPrinter::failures_data() {
    QTest::addColumn<int>("kind");  // 0 no printer, 1 cannot begin, 2 nothing to print
    QTest::addColumn<QString>("says");
    QTest::newRow("no default printer") << 0 << QStringLiteral("印表機");
    QTest::newRow("printer cannot begin") << 1 << QStringLiteral("無法開始列印");
    QTest::newRow("empty image") << 2 << QStringLiteral("沒有可以列印");
}

void tst_WindowPrinter::failures() {
    QFETCH(int, kind);
    QFETCH(QString, says);
    WindowPrinter::setPrinterSetup([kind](QPrinter& printer) {
        if (kind == 0) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QStringLiteral("/nonexistent-folder/for/print.pdf"));
        return true;
    });
    // Row 2 gets the same unusable path as row 1, so it passes only if the empty image is what
    // gets reported.
    const corvilo::platform::Result printed =
        kind == 2 ? WindowPrinter::print(QPixmap()) : WindowPrinter::print(QPixmap(10, 10));
    QVERIFY(!printed.ok());
    QVERIFY2(printed.error().contains(says), qPrintable(printed.error()));
}

QTEST_MAIN(tst_WindowPrinter)
#include "tst_WindowPrinter.moc"
