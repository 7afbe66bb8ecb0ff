// The real phone book window, offscreen, driven for the fault tests: it starts as the
// program starts (corvilo::mainModule::Main over CORVILO_PREFIX) and carries out one scripted
// command per line of its standard input through RunRecordCommand and the real field
// widgets, answering with one line each, flushed at once. A save is reported done only
// when no error was shown, the window is back in its view state and the status line was
// rewritten to the saved record's position.
//
//   open                 start up              opened | failed MESSAGE
//   add TAG GEN          add, type, save       done | failed MESSAGE
//   edit TAG GEN         find, edit, type, save            done | missing | failed MESSAGE
//   delete TAG           find, delete, answer Yes          done | missing | failed MESSAGE
//   quit
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>
#include <iostream>
#include <string>

#include "ContactValues.h"
#include "MessageBoxRecorder.h"
#include "PositionText.h"
#include "frmmain.h"
#include "mainModule.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

void reply(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString oneLine(QString text) {
    return text.replace(u'\n', u' ').remove(u'\r');
}

// Critical messages shown since the last command; every question is answered Yes.
QStringList errorsShown;

void noteErrors(MessageBoxRecorder& answers) {
    answers.onRequest([](const corvilo::platform::MessageRequest& request) {
        if (request.style == corvilo::platform::kStyleCritical)
            errorsShown += oneLine(request.text);
    });
}

// Replaces a box's text as typing does: select everything, then commit the new text as an
// input method commits a phrase.
void type(QWidget* box, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) line->selectAll();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) plain->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
}

// Done when nothing went wrong, the window is back in its view state and the status line
// shows the current position.
void answerSave(frmmain& window, qint64 expectedPosition) {
    const auto& cursor = window.Adodc1();
    if (!errorsShown.isEmpty()) {
        reply(QStringLiteral("failed ") + errorsShown.join(u" / "));
    } else if (window.isEditState()) {
        reply(QStringLiteral("failed still in the edit state"));
    } else if (cursor.bookmark() != expectedPosition ||
               window.statusText() != corvilo::mainModule::positionText(cursor)) {
        reply(QStringLiteral("failed at %1, status %2")
                  .arg(cursor.bookmark().value_or(-1))
                  .arg(window.statusText()));
    } else {
        reply(QStringLiteral("done"));
    }
}

bool typeContact(frmmain& window, const QString& tag, int generation) {
    for (int column = 0; column < corvilo::data::kColumnCount; ++column) {
        const QString value = ContactValues::value(tag, generation, column);
        type(window.field(column), value);
        if (window.fieldText(column) != value) return false;
    }
    return true;
}

// Moves to a contact by its tag, as the search dialog would, and shows the position.
bool findTag(frmmain& window, const QString& tag) {
    auto& cursor = window.Adodc1();
    if (!cursor.find(QStringLiteral("icq='%1'").arg(tag),
                     corvilo::data::RecordCursor::Direction::Forward) ||
        cursor.eof()) {
        if (!cursor.moveFirst() ||
            !cursor.find(QStringLiteral("icq='%1'").arg(tag),
                         corvilo::data::RecordCursor::Direction::Forward) ||
            cursor.eof()) {
            return false;
        }
    }
    window.ShowRecordPosition();
    return true;
}

bool run(std::unique_ptr<frmmain>& window, const QStringList& words) {
    const QString command = words.value(0);
    const QString tag = words.value(1);
    const int generation = words.value(2).toInt();
    errorsShown.clear();
    if (command == u"quit") return false;
    if (command == u"open") {
        window = corvilo::mainModule::Main();
        if (!window || !window->Adodc1().isOpen()) {
            reply(QStringLiteral("failed ") + errorsShown.join(u" / "));
        } else {
            reply(QStringLiteral("opened"));
        }
        return true;
    }
    if (!window) {
        reply(QStringLiteral("failed not open"));
        return true;
    }
    if (command == u"add") {
        window->RunRecordCommand(RecordCommand::Add);
        if (!typeContact(*window, tag, generation)) {
            reply(QStringLiteral("failed the fields did not take the text"));
            return true;
        }
        window->RunRecordCommand(RecordCommand::Save);
        answerSave(*window, window->Adodc1().recordCount());
    } else if (command == u"edit" || command == u"delete") {
        if (!findTag(*window, tag)) {
            reply(QStringLiteral("missing"));
            return true;
        }
        const qint64 position = window->Adodc1().bookmark().value_or(0);
        if (command == u"edit") {
            window->RunRecordCommand(RecordCommand::Edit);
            if (!typeContact(*window, tag, generation)) {
                reply(QStringLiteral("failed the fields did not take the text"));
                return true;
            }
            window->RunRecordCommand(RecordCommand::Save);
            answerSave(*window, position);
        } else {
            const qint64 count = window->Adodc1().recordCount();
            window->RunRecordCommand(RecordCommand::Delete);
            const bool gone = errorsShown.isEmpty() && window->Adodc1().recordCount() == count - 1;
            reply(gone ? QStringLiteral("done")
                       : QStringLiteral("failed ") + errorsShown.join(u" / "));
        }
    } else {
        reply(QStringLiteral("unknown ") + command);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvilo"));
    MessageBoxRecorder answers(MessageBoxRecorder::Questions::AnsweredYes);
    noteErrors(answers);
    std::unique_ptr<frmmain> window;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!run(window, QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts))) break;
    }
    return 0;
}
