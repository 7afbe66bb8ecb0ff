// A phone book instance without a window, for the fault tests: it opens a data file with
// the record cursor and carries out one scripted command per line of its standard input,
// answering with one line each (flushed at once, so that a test that kills it knows which
// saves it reported done).
//
//   open PATH            opened | failed MESSAGE
//   add TAG GEN          a new contact TAG at generation GEN        done | failed MESSAGE
//   edit TAG GEN         requery, find TAG, rewrite it at GEN       done | missing | failed
//   delete TAG           requery, find TAG, delete it               done | missing | failed
//   last                 move to the last row                       at POSITION CNAME
//   setname TEXT         change the current row's CNAME and save    done | failed MESSAGE
//   deletecurrent        delete the current row                     done | failed MESSAGE
//   requery              read the rows again                        count N
//   patient N            retry an add, edit or delete up to N times while the other
//                        program's lock refuses it, as a user saves again    patient
//   hold MS              hold an exclusive lock on the file for MS milliseconds   held
//   limitfile BYTES      no file may grow past BYTES (0: no limit), as on a full disk   limited
//   quit
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "ContactValues.h"
#include "RecordCursor.h"

using namespace corvilo::test;

using corvilo::data::RecordCursor;
using corvilo::platform::Result;

namespace {

void reply(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString oneLine(QString text) {
    return text.replace(u'\n', u' ');
}

// The answer to a save. A failed save leaves its edit pending; like the window's cancel,
// drop it.
QString outcome(RecordCursor& cursor, const Result& result) {
    if (result) return QStringLiteral("done");
    if (const RecordCursor::Reloaded dropped = cursor.reload(); !dropped)
        return QStringLiteral("failed ") + oneLine(dropped.reload.error());
    return QStringLiteral("failed ") + oneLine(result.error());
}

// Whether the other program held the file past the wait.
bool refusedAsBusy(const Result& result) {
    return !result && result.error().contains(u"使用中");
}
bool refusedAsBusy(const QString& answer) {
    return answer.startsWith(u"failed ") && answer.contains(u"使用中");
}

Result writeContact(RecordCursor& cursor, const QString& tag, int generation) {
    for (int column = 0; column < corvilo::data::kColumnCount; ++column) {
        if (Result set = cursor.setValue(column, ContactValues::value(tag, generation, column));
            !set)
            return set;
    }
    return cursor.update();
}

// Finds a contact by its tag after reading the rows again: nothing when it is there,
// else the answer ("missing", or the other program's lock that kept it from looking).
std::optional<QString> findTag(RecordCursor& cursor, const QString& tag) {
    if (Result read = cursor.reload().reload; refusedAsBusy(read)) return outcome(cursor, read);
    const Result found =
        cursor.find(QStringLiteral("icq='%1'").arg(tag), RecordCursor::Direction::Forward);
    if (refusedAsBusy(found)) return outcome(cursor, found);
    if (!found || cursor.eof()) return QStringLiteral("missing");
    return std::nullopt;
}

// add, edit or delete, once.
QString change(RecordCursor& cursor, const QStringList& words) {
    const QString command = words.value(0);
    const QString tag = words.value(1);
    const int generation = words.value(2).toInt();
    if (command == u"add") {
        Result started = cursor.addNew();
        return outcome(cursor, started ? writeContact(cursor, tag, generation) : started);
    }
    if (const auto notFound = findTag(cursor, tag)) return *notFound;
    return outcome(cursor, command == u"edit" ? writeContact(cursor, tag, generation)
                                              : cursor.deleteCurrent());
}

int patience = 0;  // retries of a change the other program's lock refused

QString changePatiently(RecordCursor& cursor, const QStringList& words) {
    QString answer = change(cursor, words);
    for (int left = patience; left > 0 && refusedAsBusy(answer); --left) {
        QThread::msleep(10);
        answer = change(cursor, words);
    }
    return answer;
}

void hold(const QString& path, int milliseconds) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    reply(QStringLiteral("held"));
    QThread::msleep(static_cast<unsigned long>(milliseconds));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
void limitFileSize(long long bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes > 0 ? static_cast<rlim_t>(bytes) : limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool run(RecordCursor& cursor, const QStringList& words) {
    const QString command = words.value(0);
    if (command == u"quit") return false;
    if (command == u"open") {
        const Result opened = cursor.open(words.mid(1).join(u' '));
        reply(opened ? QStringLiteral("opened")
                     : QStringLiteral("failed ") + oneLine(opened.error()));
    } else if (command == u"add" || command == u"edit" || command == u"delete") {
        reply(changePatiently(cursor, words));
    } else if (command == u"patient") {
        patience = words.value(1).toInt();
        reply(QStringLiteral("patient"));
    } else if (command == u"last") {
        const Result moved = cursor.moveLast();
        reply(
            moved
                ? QStringLiteral("at %1 %2").arg(cursor.bookmark().value_or(0)).arg(cursor.value(0))
                : QStringLiteral("failed ") + oneLine(moved.error()));
    } else if (command == u"setname") {
        Result set = cursor.setValue(0, words.mid(1).join(u' '));
        reply(outcome(cursor, set ? cursor.update() : set));
    } else if (command == u"deletecurrent") {
        reply(outcome(cursor, cursor.deleteCurrent()));
    } else if (command == u"requery") {
        const RecordCursor::Reloaded read = cursor.reload();
        reply(read ? QStringLiteral("count %1").arg(cursor.recordCount())
                   : QStringLiteral("failed ") + oneLine(read.reload.error()));
    } else if (command == u"hold") {
        hold(cursor.filePath(), words.value(1).toInt());
    } else if (command == u"limitfile") {
        limitFileSize(words.value(1).toLongLong());
        reply(QStringLiteral("limited"));
    } else {
        reply(QStringLiteral("unknown ") + command);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    RecordCursor cursor;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!run(cursor, QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts))) break;
    }
    return 0;
}
