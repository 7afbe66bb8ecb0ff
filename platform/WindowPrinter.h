#pragma once

#include <functional>

#include "Result.h"

class QPixmap;
class QPrinter;
class QWidget;

namespace platform {

// Prints a window's image on the default printer, scaled to fit the page with its
// proportions kept.
class WindowPrinter {
public:
    // Sets up the printer a print goes to; returns false when there is none. The default
    // takes the system's default printer.
    using PrinterSetup = std::function<bool(QPrinter&)>;

    // The image of `widget` as it is shown now (QWidget::grab).
    static Result print(QWidget& widget);
    static Result print(const QPixmap& image);

    // Replaces the choice of the default printer, e.g. with a PDF file; an empty setup
    // restores it. Returns the previous setup.
    static PrinterSetup setPrinterSetup(PrinterSetup setup);
};

}  // namespace platform
