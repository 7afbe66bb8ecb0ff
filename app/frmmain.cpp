#include "frmmain.h"

#include <QLabel>
#include <QStatusBar>

#include "MessageBox.h"
#include "WindowsPath.h"
#include "mainModule.h"

frmmain::frmmain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Corvilo"));
    statusPanel_ = new QLabel(this);
    statusPanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addWidget(statusPanel_, 1);
    Load();
}

frmmain::~frmmain() = default;

QString frmmain::statusText() const { return statusPanel_->text(); }

void frmmain::setStatusText(const QString& text) { statusPanel_->setText(text); }

void frmmain::Load() {
    openCursor();
    mainModule::ShowRecordPosition(*this);
}

void frmmain::openCursor() {
    const QString path = platform::WindowsPath::toNative(mainModule::kDataFile.toString());
    if (const auto opened = cursor_.open(path); !opened) {
        platform::MessageBox::show(
            opened.error() + QStringLiteral("\n\n電話簿將以空白的資料繼續執行;這個檔案不會被修改。"),
            platform::kStyleCritical, QStringLiteral("Corvilo"));
    }
}
