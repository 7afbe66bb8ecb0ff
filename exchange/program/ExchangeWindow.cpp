#include "ExchangeWindow.h"

#include <QVBoxLayout>

#include "ExportPage.h"
#include "Fonts.h"
#include "ImportPage.h"
#include "ProgramTitle.h"
#include "SyncPage.h"

namespace corvilo::exchange {

ExchangeWindow::ExchangeWindow(QWidget* parent) : QWidget(parent), pages_(new QTabWidget(this)) {
    setWindowTitle(kProgramTitle.toString());
    setObjectName(QStringLiteral("ExchangeWindow"));
    // A fixed face and size, as the other two windows have, whatever the desktop's font.
    setFont(platform::Fonts::ming(10));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    addPage(new ImportPage, QStringLiteral("匯入"));
    addPage(new ExportPage, QStringLiteral("匯出"));
    addPage(new SyncPage, QStringLiteral("同步"));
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
}

}  // namespace corvilo::exchange
