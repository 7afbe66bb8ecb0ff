#include "Form1.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "AccessibleRoles.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "PackageOwner.h"
#include "ProgramFolder.h"
#include "RemovalList.h"
#include "WindowKit.h"
#include "WindowsPath.h"

namespace corvilo {

namespace {

using corvilo::platform::TwipsRect;

// The window's layout, in twips.
constexpr QSize kClientSize = corvilo::platform::clientSize(4620, 1305);
constexpr TwipsRect kLabel1{990, 210, 2685, 330};
constexpr TwipsRect kLabel2{1755, 465, 1125, 375};
constexpr TwipsRect kCommand1{615, 675, 810, 420};
constexpr TwipsRect kCommand2{3150, 690, 810, 420};

// The labels' Traditional Chinese Ming face; Fonts maps the name onto an installed one.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, TwipsRect place) {
    QLabel* label = corvilo::platform::WindowKit::makeLabel(parent, name, caption, place);
    label->setFont(corvilo::platform::Fonts::ming(12, QFont::Bold));
    return label;
}

}  // namespace

Form1::Form1(Remover::Operation operation, Check check, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      operation_(std::move(operation)),
      check_(std::move(check)) {
    // The program's main window, a frame to a screen reader, not an unnamed client area.
    corvilo::platform::AccessibleRoles::assign(staticMetaObject.className(), QAccessible::Window);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Corvilo移除程式"));
    setWindowIcon(QIcon(QStringLiteral(":/corvilo/corvilo-remove.svg")));
    setFont(corvilo::platform::Fonts::windowFont());  // fixed, whatever the desktop's font
    setFixedSize(kClientSize);
    corvilo::platform::WindowKit::centreWhenFirstShown(*this);
    buildControls();
}

void Form1::buildControls() {
    Label1 =
        makeLabel(this, QStringLiteral("Label1"), QStringLiteral("是否移除\"Corvilo\"?"), kLabel1);
    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("移除中..."), kLabel2);
    Label2->hide();
    // Neither button is the window's default: Enter presses the focused one (see
    // keyPressEvent), and Esc does nothing.
    Command1 = corvilo::platform::WindowKit::makeButton(this, QStringLiteral("Command1"),
                                                        QStringLiteral("是"), kCommand1);
    Command2 = corvilo::platform::WindowKit::makeButton(this, QStringLiteral("Command2"),
                                                        QStringLiteral("否"), kCommand2);
    setTabOrder(Command1, Command2);
    // "否" holds the focus from the start, also should the window system never report
    // the window as activated: Enter must not answer Yes by accident.
    Command2->setFocus();
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The program has no other window, so the form is activated once, when first shown;
    // returning from another application is not an activation of the form.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activatedOnce_) {
        activatedOnce_ = true;
        Form_Activate();
    }
}

// Enter presses whichever button has the focus, as on the desktop the program was made
// for; a button that is not a default button leaves Enter to its window.
void Form1::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void Form1::Form_Activate() {
    Command2->setFocus(Qt::ActiveWindowFocusReason);
}

void Form1::Command2_Click() {
    close();
}

// Removes the data file, its folders, the program files unless a package owns them, and
// what CorviloExchange left (its settings, its passwords in the keyring). Every step is
// checked first, as far as a look can tell: when one cannot succeed nothing is removed,
// and the message names what is in the way, so that the contacts never go while the
// program stays. Either way the window closes and the program ends.
void Form1::Command1_Click() {
    Label1->hide();
    Command2->hide();
    Label2->show();
    Command1->hide();
    repaint();  // so that "移除中..." is seen while the files go

    const QString programFolder = corvilo::platform::ProgramFolder::path();
    // Program files a package installed are the package manager's to remove: deleting them
    // would leave it a package it believes whole.
    const std::optional<QString> package = packageOfProgram(programFolder);
    const std::vector<RemovalStep> steps =
        RemovalList::forRemoval(programFolder, package.has_value());
    const QString packageNote = package ? packageRemoval(*package) : QString();
    if (const corvilo::platform::Result ready = check_(steps); !ready) {
        reportStop(QStringLiteral("沒有移除任何檔案:"), ready, packageNote);
    } else if (const auto outcome = Remover::run(steps, operation_); !outcome.finished) {
        // Something changed between the check and the step (another program at work).
        reportStop(QStringLiteral("移除沒有完成,已移除前 %1 項:").arg(outcome.completed),
                   outcome.failure, packageNote);
    } else {
        // No title of its own: the box shows the program's, "CorviloRemove".
        corvilo::platform::MessageBox::show(
            QStringLiteral("移除成功!") +
                (package ? QStringLiteral("\n\n") + packageNote : QString()),
            corvilo::platform::kStyleInformation);
    }
    close();
}

std::optional<QString> Form1::packageOfProgram(const QString& programFolder) {
    const QString program = corvilo::platform::WindowsPath::toNative(
        corvilo::platform::WindowsPath::inFolder(programFolder, QStringLiteral("Corvilo.exe")));
    return corvilo::platform::PackageOwner::packageOf(program);
}

QString Form1::packageRemoval(const QString& package) {
    return QStringLiteral(
               "Corvilo 的程式檔案屬於套件「%1」,由套件管理程式移除:\n"
               "sudo apt remove %1")
        .arg(package);
}

void Form1::reportStop(const QString& heading, const corvilo::platform::Result& failure,
                       const QString& note) {
    corvilo::platform::MessageBox::show(
        heading + u'\n' + failure.error() +
            (note.isEmpty() ? QString() : QStringLiteral("\n\n") + note),
        corvilo::platform::kStyleCritical, QStringLiteral("CorviloRemove"));
}

}  // namespace corvilo
