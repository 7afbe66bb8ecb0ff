#pragma once

#include <functional>

#include "Result.h"

class QPixmap;
class QPrinter;
class QWidget;

namespace corvilo::platform {

// Prints a window on the default printer, scaled to fit the page with its proportions
// kept, at the top of the page.
class WindowPrinter {
public:
    // Sets up the printer a print goes to; returns false when there is none. The default
    // takes the system's default printer.
    using PrinterSetup = std::function<bool(QPrinter&)>;

    // `widget` as it is shown now, painted again at the printer's resolution
    // (QWidget::render): text and lines stay sharp, as vectors, where a screen image
    // stretched to the page would be blurred.
    static Result print(QWidget& widget);
    // An image, as it is.
    static Result print(const QPixmap& image);

    // Replaces the choice of the default printer, e.g. with a PDF file; an empty setup
    // restores it. Returns the previous setup.
    static PrinterSetup setPrinterSetup(PrinterSetup setup);
};

}  // namespace corvilo::platform
