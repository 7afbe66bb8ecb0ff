#include "frmAbout.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

// Places and sizes in pixels: the layout's twips divided by 15.
constexpr QSize kClientSize(382, 237);
constexpr QRect kIcon(16, 16, 36, 36);
constexpr QRect kTitle(70, 16, 259, 32);
constexpr QRect kVersion(70, 52, 259, 15);
constexpr QRect kCredit(69, 80, 259, 19);
constexpr QRect kDescription(69, 106, 259, 19);
constexpr QRect kDisclaimer(17, 175, 260, 55);
constexpr QRect kOk(283, 175, 84, 23);
constexpr QRect kSysInfo(284, 205, 83, 23);
constexpr int kIconPixels = 32;
// The etched separator: a grey line, and a white one 2 pixels wide just below it.
constexpr QRect kGreyLine(QPoint(6, 163), QPoint(376, 163));
constexpr QRect kWhiteLine(QPoint(7, 164), QPoint(376, 165));

// The one About box; it clears itself when the box is unloaded.
QPointer<frmAbout>& theBox() {
    static QPointer<frmAbout> box;
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* objectName, const QRect& place,
                  const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(place);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QRect& place,
                        const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(place);
    return button;
}

}  // namespace

frmAbout* frmAbout::showAbout() {
    QPointer<frmAbout>& box = theBox();
    const bool loading = box.isNull();
    if (loading) box = new frmAbout();
    box->show();
    // Centred once shown, when the window frame around it is known.
    if (loading) box->centreOnScreen();
    box->raise();
    box->activateWindow();
    return box.data();
}

frmAbout* frmAbout::loaded() {
    return theBox().data();
}

QString frmAbout::versionLine() {
    return QStringLiteral("版本 ") + QString::number(CORVILO_VERSION_MAJOR) + u'.' +
           QString::number(CORVILO_VERSION_MINOR) + u'.' + QString::number(CORVILO_VERSION_PATCH);
}

frmAbout::frmAbout()
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);  // closing unloads: the next About loads afresh
    setModal(false);
    setFixedSize(kClientSize);
    setWindowIcon(QIcon(QStringLiteral(":/icons/corvilo.svg")));
    buildControls();
    Load();
}

void frmAbout::buildControls() {
    // cmdOK comes first in the tab order, so it has the focus when the box opens.
    cmdOK_ = makeButton(this, "cmdOK", kOk, QStringLiteral("確定"));
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdSysInfo_ = makeButton(this, "cmdSysInfo", kSysInfo, QStringLiteral("系統資訊(&S)..."));
    // While it has the focus it takes Enter from cmdOK; Esc still presses cmdOK.
    cmdSysInfo_->setAutoDefault(true);
    setTabOrder(cmdOK_, cmdSysInfo_);

    picIcon_ = new QLabel(this);
    picIcon_->setObjectName(QStringLiteral("picIcon"));
    const QPixmap icon =
        QIcon(QStringLiteral(":/icons/corvilo.svg")).pixmap(kIconPixels, kIconPixels);
    picIcon_->setPixmap(icon);
    // The picture box sizes itself to its picture.
    picIcon_->setGeometry(QRect(
        kIcon.topLeft(), icon.isNull() ? kIcon.size() : icon.size() / icon.devicePixelRatio()));

    lblTitle_ = makeLabel(this, "lblTitle", kTitle, QStringLiteral("應用程式標題"));
    QFont titleFont = lblTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle_->setFont(titleFont);
    lblVersion_ = makeLabel(this, "lblVersion", kVersion, QStringLiteral("版本"));
    label1_ = makeLabel(this, "Label1", kCredit, QStringLiteral("由 Corvilo 開發團隊設計與撰寫"));
    lblDescription_ =
        makeLabel(this, "lblDescription", kDescription,
                  QStringLiteral("更多軟體與遊戲:") + QStringLiteral(CORVILO_WEBSITE));
    lblDisclaimer_ = makeLabel(this, "lblDisclaimer", kDisclaimer,
                               QStringLiteral("版權所有 (C) Corvilo 開發團隊。本軟體供個人免費使用,"
                                              "未經書面許可,不得用於任何商業用途。本軟體依現狀提供,"
                                              "不附任何明示或默示的擔保。"));
    lblDisclaimer_->setWordWrap(true);

    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdSysInfo_, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

void frmAbout::Load() {
    setWindowTitle(QStringLiteral("關於Corvilo"));
    lblVersion_->setText(versionLine());
    lblTitle_->setText(QStringLiteral("關於Corvilo"));
}

void frmAbout::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void frmAbout::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(kGreyLine, QColor(128, 128, 128));
    painter.fillRect(kWhiteLine, Qt::white);
}
