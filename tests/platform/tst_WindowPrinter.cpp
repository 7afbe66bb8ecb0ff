#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "WindowPrinter.h"

using platform::WindowPrinter;

namespace {

// The pixel sizes of the images a PDF file draws, read from its image objects.
QList<QSize> imagesIn(const QByteArray& pdf) {
    QList<QSize> sizes;
    static const QRegularExpression image(
        QStringLiteral("/Subtype\\s*/Image[^>]*?/Width\\s+(\\d+)[^>]*?/Height\\s+(\\d+)"));
    static const QRegularExpression flipped(
        QStringLiteral("/Subtype\\s*/Image[^>]*?/Height\\s+(\\d+)[^>]*?/Width\\s+(\\d+)"));
    const QString text = QString::fromLatin1(pdf);
    for (auto it = image.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        sizes.append(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
    }
    for (auto it = flipped.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        sizes.append(QSize(match.captured(2).toInt(), match.captured(1).toInt()));
    }
    return sizes;
}

}  // namespace

// Printing a window's image: through the seam into a real PDF file, and the failures a
// user can meet.
class tst_WindowPrinter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void widgetImageGoesIntoThePdf();
    void failures_data();
    void failures();
};

void tst_WindowPrinter::cleanup() {
    WindowPrinter::setPrinterSetup({});
}

void tst_WindowPrinter::widgetImageGoesIntoThePdf() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("window.pdf"));
    WindowPrinter::setPrinterSetup([&file](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    QLabel window(QStringLiteral("電話簿"));
    window.resize(381, 237);
    window.show();
    const platform::Result printed = WindowPrinter::print(window);
    QVERIFY2(printed.ok(), qPrintable(printed.error()));

    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray contents = pdf.readAll();
    QVERIFY(contents.startsWith("%PDF-"));
    const QList<QSize> images = imagesIn(contents);
    QVERIFY2(!images.isEmpty(), "the PDF holds no image");
    QVERIFY2(images.contains(window.grab().size()), "no image of the window's size in the PDF");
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
    const platform::Result printed =
        kind == 2 ? WindowPrinter::print(QPixmap()) : WindowPrinter::print(QPixmap(10, 10));
    QVERIFY(!printed.ok());
    QVERIFY2(printed.error().contains(says), qPrintable(printed.error()));
}

QTEST_MAIN(tst_WindowPrinter)
#include "tst_WindowPrinter.moc"
