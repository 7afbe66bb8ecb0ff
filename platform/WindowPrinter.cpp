#include "WindowPrinter.h"

#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <utility>

namespace platform {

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

}  // namespace

Result WindowPrinter::print(QWidget& widget) {
    return print(widget.grab());
}

Result WindowPrinter::print(const QPixmap& image) {
    if (image.isNull()) return Result::failure(QStringLiteral("沒有可以列印的畫面。"));
    QPrinter printer(QPrinter::HighResolution);
    const PrinterSetup setup = installedSetup();
    const bool ready = setup ? setup(printer) : useDefaultPrinter(printer);
    if (!ready)
        return Result::failure(QStringLiteral("找不到預設的印表機。請先在系統中設定一台印表機。"));

    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString where =
            printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName();
        return Result::failure(QStringLiteral("無法開始列印到印表機「%1」。").arg(where));
    }
    const QRect page = painter.viewport();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(placeOnPage(image.size(), page), image);
    if (!painter.end()) return Result::failure(QStringLiteral("印表機回報錯誤,列印沒有完成。"));
    return Result::success();
}

WindowPrinter::PrinterSetup WindowPrinter::setPrinterSetup(PrinterSetup setup) {
    PrinterSetup previous = std::move(installedSetup());
    installedSetup() = std::move(setup);
    return previous;
}

}  // namespace platform
