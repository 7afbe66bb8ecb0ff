#include "WindowPrinter.h"

#include <QPainter>
#include <QPicture>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <utility>

namespace corvilo::platform {

namespace {

// The one piece of global state: the seam a test installs.
WindowPrinter::PrinterSetup& installedSetup() {
    static WindowPrinter::PrinterSetup setup;
    return setup;
}

bool useDefaultPrinter(QPrinter& printer) {
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) return false;
    printer.setPrinterName(printerInfo.printerName());
    return true;
}

// The image's place on the page: as large as fits, proportions kept, centred at the top.
QRect placeOnPage(const QSize& image, const QRect& page) {
    const QSize scaled = image.scaled(page.size(), Qt::KeepAspectRatio);
    return QRect(QPoint(page.x() + (page.width() - scaled.width()) / 2, page.y()), scaled);
}

// Opens the printer, lets `draw` paint the page in the place that fits `size`, and ends
// the print: every failure becomes a message in the user's words.
Result printPage(const QSize& size, const std::function<void(QPainter&, const QRect&)>& draw) {
    // The page is described in units of the screen's resolution, so that a widget's fonts
    // keep their size when its recorded painting is played onto the page (see print());
    // what goes to the printer stays vector text and lines, which the printer draws at its
    // own resolution.
    QPrinter printer(QPrinter::ScreenResolution);
    const WindowPrinter::PrinterSetup setup = installedSetup();
    const bool ready = setup ? setup(printer) : useDefaultPrinter(printer);
    if (!ready)
        return Result::failure(QStringLiteral("找不到預設的印表機。請先在系統中設定一台印表機。"));

    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString where =
            printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName();
        return Result::failure(QStringLiteral("無法開始列印到印表機「%1」。").arg(where));
    }
    draw(painter, placeOnPage(size, painter.viewport()));
    if (!painter.end()) return Result::failure(QStringLiteral("印表機回報錯誤,列印沒有完成。"));
    return Result::success();
}

Result nothingToPrint() {
    return Result::failure(QStringLiteral("沒有可以列印的畫面。"));
}

}  // namespace

Result WindowPrinter::print(QWidget& widget) {
    const QSize size = widget.size();
    if (size.isEmpty()) return nothingToPrint();
    // QWidget::render straight onto a printer paints into a page-sized bitmap first; a
    // QPicture records the widget's own drawing (text, lines, fills) instead, which then
    // plays onto the page as vectors.
    QPicture drawing;
    widget.render(&drawing, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return printPage(size, [&drawing, size](QPainter& painter, const QRect& place) {
        // The widget's pixels are mapped onto the page, so the print has the size a
        // stretched screen image would have had.
        painter.translate(place.topLeft());
        painter.scale(qreal(place.width()) / size.width(), qreal(place.height()) / size.height());
        painter.drawPicture(0, 0, drawing);
    });
}

Result WindowPrinter::print(const QPixmap& image) {
    if (image.isNull()) return nothingToPrint();
    return printPage(image.size(), [&image](QPainter& painter, const QRect& place) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(place, image);
    });
}

WindowPrinter::PrinterSetup WindowPrinter::setPrinterSetup(PrinterSetup setup) {
    PrinterSetup previous = std::move(installedSetup());
    installedSetup() = std::move(setup);
    return previous;
}

}  // namespace corvilo::platform
