// The yardstick for the whole program's start-up: a window of Qt's own widgets alone, with
// the main window's widgets (menus, labels, text boxes, buttons, status bar and a hidden
// grid), its fonts and Qt's translations, but no data file. Run by bench_startup with
// CORVILO_PAINT_STAMP set, it says when its first paint is done and quits.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include "ContactForm.h"
#include "Fonts.h"
#include "PaintStamp.h"
#include "QtTranslations.h"
#include "WindowKit.h"
#include "frmmainLayout.h"
#include "frmmainMenus.h"

namespace {

using namespace corvilo;
using data::kColumnCount;
using data::kRemark;

// Creates the menus in the order of kMenus first, because each item finds its parent by using its
// menu value as an index into that array; the value must stay below kMenus.size().
void addMenus(QMainWindow& window) {
    std::array<QMenu*, frmmainMenus::kMenus.size()> menus{};
    for (size_t index = 0; index < menus.size(); ++index)
        menus[index] = window.menuBar()->addMenu(frmmainMenus::kMenus[index].caption.toString());
    for (const auto& item : frmmainMenus::kMenuItems) {
        QMenu* menu = menus[static_cast<size_t>(item.menu)];
        // A caption of "-" marks a separator; any other caption becomes an ordinary action.
        QAction* action =
            item.caption == u"-" ? menu->addSeparator() : menu->addAction(item.caption.toString());
        if (item.shortcut != frmmainMenus::kNoShortcut) action->setShortcut(item.shortcut);
    }
}

// One column number picks the caption, the label's place and the box's place, so the three tables
// must keep the same column order and cover kColumnCount entries.
void addFields(QWidget& area) {
    const QFont labelFont = platform::Fonts::ming(frmmainLayout::kLabelFontPoints, QFont::Bold);
    for (int column = 0; column < kColumnCount; ++column) {
        const auto index = static_cast<size_t>(column);
        QLabel* label =
            platform::WindowKit::makeLabel(&area, QString(), kContactFields[index].label.toString(),
                                           frmmainLayout::kLabels[index]);
        label->setFont(labelFont);
        // Must follow setFont: the size is worked out from the text in the bold font.
        label->adjustSize();
        // The casts give both branches one type, as neither box class derives from the other.
        QWidget* box = column == kRemark ? static_cast<QWidget*>(new QPlainTextEdit(&area))
                                         : static_cast<QWidget*>(new QLineEdit(&area));
        box->setGeometry(frmmainLayout::toPixels(frmmainLayout::kTextBoxes[index]));
    }
}

void addButtonsAndStatus(QWidget& area, QLabel*& panel) {
    for (const auto& button : frmmainLayout::kCommandButtons)
        platform::WindowKit::makeButton(&area, QString(), button.caption.toString(), button.place);
    // A plain child of the area, not the window's own status bar, so its place comes from the
    // layout table.
    auto* bar = new QStatusBar(&area);
    bar->setSizeGripEnabled(false);
    bar->setGeometry(frmmainLayout::toPixels(frmmainLayout::kStatusBar));
    // bench_startup expects 1 row for this window and counts the run as failed unless exactly this
    // text comes back.
    panel = new QLabel(QStringLiteral("資料: 1 of 1"), bar);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Reads the bar's size, so the bar's geometry has to be set first.
    panel->setGeometry(0, 0, bar->width(), bar->height());
    auto* grid = new QTableView(&area);
    grid->setGeometry(frmmainLayout::toPixels(frmmainLayout::kGrid));
    // Without this, showing the window would show the grid too.
    grid->hide();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::Fonts::installForProgram();
    platform::QtTranslations::install(application);
    QMainWindow window;
    addMenus(window);
    auto* area = new QWidget(&window);
    area->setFixedSize(frmmainLayout::toPixels(frmmainLayout::kClientArea).size());
    window.setCentralWidget(area);
    addFields(*area);
    QLabel* panel = nullptr;
    addButtonsAndStatus(*area, panel);
    // Installed before show() so that the first paint is not missed. The pointer is captured by
    // value, after addButtonsAndStatus has set it.
    platform::PaintStamp::installIfAsked(
        window, [panel] { return panel->text(); }, [] { return true; });
    window.show();
    return application.exec();
}
