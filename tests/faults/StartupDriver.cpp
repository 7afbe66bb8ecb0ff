// The phone book's real start-up, offscreen, for the fault tests that must run it in a
// process of its own (as another user, say). Message boxes are answered OK and printed:
//
//   message STYLE TEXT        one line per box, newlines shown as "\n"
//   ended                     start-up ended without a window
//   window COUNT STATUS       the main window is shown over COUNT rows
//   save done | save refused MESSAGE     the result of trying to store a new contact
//
// Usage: corvilo_startup_driver [PROGRAM_FOLDER]
#include <QApplication>
#include <cstdio>

#include "MessageBoxRecorder.h"
#include "ProgramFolder.h"
#include "frmmain.h"
#include "mainModule.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString oneLine(QString text) {
    return text.replace(u'\n', QStringLiteral("\\n")).remove(u'\r');
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvilo"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) corvilo::platform::ProgramFolder::setOverride(arguments.at(1));
    MessageBoxRecorder answers;
    answers.onRequest([](const corvilo::platform::MessageRequest& request) {
        print(QStringLiteral("message %1 %2").arg(request.style).arg(oneLine(request.text)));
    });
    const auto window = corvilo::mainModule::Main();
    if (!window) {
        print(QStringLiteral("ended"));
        return 0;
    }
    auto& cursor = window->Adodc1();
    print(QStringLiteral("window %1 %2").arg(cursor.recordCount()).arg(window->statusText()));
    corvilo::platform::Result saved = cursor.addNew();
    if (saved) saved = cursor.setValue(0, QStringLiteral("新朋友"));
    if (saved) saved = cursor.update();
    print(saved ? QStringLiteral("save done")
                : QStringLiteral("save refused ") + oneLine(saved.error()));
    return 0;
}
