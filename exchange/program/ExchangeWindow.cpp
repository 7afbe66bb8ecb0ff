#include "ExchangeWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QVBoxLayout>

#include "AccessibleRoles.h"
#include "DroppedFile.h"
#include "ExportPage.h"
#include "Fonts.h"
#include "ImportPage.h"
#include "ProgramTitle.h"
#include "SyncPage.h"

namespace corvilo::exchange {

ExchangeWindow::ExchangeWindow(QWidget* parent) : QWidget(parent), pages_(new QTabWidget(this)) {
    setWindowTitle(kProgramTitle.toString());
    setObjectName(QStringLiteral("ExchangeWindow"));
    // A screen reader announces a plain top-level widget as a "filler"; this is the
    // program's main window.
    platform::AccessibleRoles::assign(staticMetaObject.className(), QAccessible::Window);
    // A fixed face and size, as the other two windows have, whatever the desktop's font.
    setFont(platform::Fonts::ming(10));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    addPage(new ImportPage, QStringLiteral("匯入(&I)"));
    addPage(new ExportPage, QStringLiteral("匯出(&E)"));
    addPage(new SyncPage, QStringLiteral("同步(&S)"));
    watchDrops(this);
    // Never smaller than the pages need: a window held smaller squeezes the lists and boxes
    // below their height and cuts their text.
    setMinimumSize(QSize(560, 380).expandedTo(minimumSizeHint()));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

void ExchangeWindow::openForImport(const QString& file) {
    if (auto* page = findChild<ImportPage*>()) {
        page->setFile(file);
        pages_->setCurrentWidget(page);
    }
}

void ExchangeWindow::addPage(QWidget* page, const QString& caption) {
    pages_->addTab(page, caption);
    watchDrops(page);
}

void ExchangeWindow::watchDrops(QWidget* widget) {
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->setAcceptDrops(true);
        child->installEventFilter(this);
    }
}

bool ExchangeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (takeDrop(event)) return true;
    return QWidget::eventFilter(watched, event);
}

bool ExchangeWindow::takeDrop(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (DroppedFile::contactFile(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString file = DroppedFile::contactFile(drop->mimeData());
            if (file.isEmpty()) return false;
            drop->acceptProposedAction();
            openForImport(file);
            activateWindow();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace corvilo::exchange
