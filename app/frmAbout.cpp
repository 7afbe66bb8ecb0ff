#include "frmAbout.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "Fonts.h"
#include "WindowKit.h"

namespace corvilo {

namespace {

using corvilo::platform::TwipsPoint;
using corvilo::platform::TwipsRect;

// The box's layout, in twips.
constexpr QSize kClientSize = corvilo::platform::clientSize(5730, 3555);
constexpr TwipsRect kIcon{240, 240, 540, 540};
constexpr TwipsRect kTitle{1050, 240, 3885, 480};
constexpr TwipsRect kVersion{1050, 780, 3885, 225};
constexpr TwipsRect kCredit{1035, 1200, 3885, 285};
constexpr TwipsRect kDescription{1035, 1590, 3885, 285};
constexpr TwipsRect kDisclaimer{255, 2625, 3900, 825};
constexpr TwipsRect kOk{4245, 2625, 1260, 345};
constexpr TwipsRect kSysInfo{4260, 3075, 1245, 345};
constexpr int kIconPixels = 32;

// A horizontal line from one point to another, some pixels wide, growing downwards.
struct Line {
    TwipsPoint from;
    TwipsPoint to;
    int widthPixels;

    constexpr QRect pixels() const {
        return QRect(corvilo::platform::toPixels(from),
                     corvilo::platform::toPixels(to) + QPoint(0, widthPixels - 1));
    }
};

// The etched separator: a grey line, and a white one 2 pixels wide just below it.
constexpr Line kGreyLine{{90, 2445}, {5654, 2445}, 1};
constexpr Line kWhiteLine{{105, 2460}, {5654, 2460}, 2};

// The one About box; it clears itself when the box is unloaded.
QPointer<frmAbout>& theBox() {
    static QPointer<frmAbout> box;
    return box;
}

// The box is drawn for a light face: black labels and an etched separator of a grey and a
// white line. A dark desktop theme would put that black on a dark background, so the box
// keeps a light palette of its own whatever the theme.
QPalette lightPalette() {
    QPalette palette(QColor(240, 240, 240));  // the classic light-grey dialog face
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

QLabel* makeLabel(QWidget* parent, const char* objectName, TwipsRect place, const QString& text) {
    return corvilo::platform::WindowKit::makeLabel(parent, QString::fromLatin1(objectName), text,
                                                   place);
}

QPushButton* makeButton(QWidget* parent, const char* objectName, TwipsRect place,
                        const QString& text) {
    return corvilo::platform::WindowKit::makeButton(parent, QString::fromLatin1(objectName), text,
                                                    place);
}

}  // namespace

frmAbout* frmAbout::showAbout() {
    QPointer<frmAbout>& box = theBox();
    const bool loading = box.isNull();
    if (loading) box = new frmAbout();
    box->show();
    // Centred once shown, when the window frame around it is known.
    if (loading) corvilo::platform::WindowKit::centreOnScreen(*box);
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
    // A fixed face and size: the layout is drawn for one font, not the desktop's.
    setFont(corvilo::platform::Fonts::windowFont());
    setPalette(lightPalette());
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
    picIcon_->setAccessibleName(QStringLiteral("Corvilo 圖示"));
    const QPixmap icon =
        QIcon(QStringLiteral(":/icons/corvilo.svg")).pixmap(kIconPixels, kIconPixels);
    picIcon_->setPixmap(icon);
    // The picture box sizes itself to its picture.
    const QRect iconPlace = corvilo::platform::toPixels(kIcon);
    picIcon_->setGeometry(QRect(iconPlace.topLeft(), icon.isNull()
                                                         ? iconPlace.size()
                                                         : icon.size() / icon.devicePixelRatio()));

    lblTitle_ = makeLabel(this, "lblTitle", kTitle, QStringLiteral("應用程式標題"));
    const QFont titleFont =
        corvilo::platform::Fonts::ming(corvilo::platform::Fonts::kWindowPoints * 1.5, QFont::Bold);
    lblTitle_->setFont(titleFont);
    lblVersion_ = makeLabel(this, "lblVersion", kVersion, QStringLiteral("版本"));
    label1_ = makeLabel(this, "Label1", kCredit, QStringLiteral("由 Corvilo 開發團隊設計與撰寫"));
    lblDescription_ =
        makeLabel(this, "lblDescription", kDescription,
                  QStringLiteral("更多軟體與遊戲:") + QStringLiteral(CORVILO_WEBSITE));
    lblDisclaimer_ =
        makeLabel(this, "lblDisclaimer", kDisclaimer,
                  QStringLiteral("版權所有 (C) Corvilo 開發團隊。依 GNU GPL 第 3 版或"
                                 "更新版授權,商業使用亦須遵守;依現狀提供,不附任何擔保。"));
    lblDisclaimer_->setWordWrap(true);

    connect(cmdOK_, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdSysInfo_, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

void frmAbout::Load() {
    setWindowTitle(QStringLiteral("關於Corvilo"));
    lblVersion_->setText(versionLine());
    lblTitle_->setText(QStringLiteral("關於Corvilo"));
}

void frmAbout::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(kGreyLine.pixels(), QColor(128, 128, 128));
    painter.fillRect(kWhiteLine.pixels(), Qt::white);
}

}  // namespace corvilo
