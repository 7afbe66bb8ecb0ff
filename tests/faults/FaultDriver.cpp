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

// A failed save leaves its edit pending; like the window's cancel, drop it.
void answer(RecordCursor& cursor, const Result& result) {
    if (result) {
        reply(QStringLiteral("done"));
        return;
    }
    reply(QStringLiteral("failed ") + oneLine(result.error()));
    cursor.refresh();
}

Result writeContact(RecordCursor& cursor, const QString& tag, int generation) {
    for (int column = 0; column < corvilo::data::kColumnCount; ++column) {
        if (Result set = cursor.setValue(column, ContactValues::value(tag, generation, column));
            !set)
            return set;
    }
    return cursor.update();
}

// Finds a contact by its tag after reading the rows again; false when it is not there.
bool findTag(RecordCursor& cursor, const QString& tag) {
    cursor.requery();
    if (!cursor.find(QStringLiteral("icq='%1'").arg(tag), RecordCursor::Direction::Forward))
        return false;
    return !cursor.eof();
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
    const QString tag = words.value(1);
    if (command == u"quit") return false;
    if (command == u"open") {
        const Result opened = cursor.open(words.mid(1).join(u' '));
        reply(opened ? QStringLiteral("opened")
                     : QStringLiteral("failed ") + oneLine(opened.error()));
    } else if (command == u"add") {
        Result started = cursor.addNew();
        answer(cursor, started ? writeContact(cursor, tag, words.value(2).toInt()) : started);
    } else if (command == u"edit" || command == u"delete") {
        if (!findTag(cursor, tag)) {
            reply(QStringLiteral("missing"));
        } else {
            answer(cursor, command == u"edit" ? writeContact(cursor, tag, words.value(2).toInt())
                                              : cursor.deleteCurrent());
        }
    } else if (command == u"last") {
        cursor.moveLast();
        reply(QStringLiteral("at %1 %2").arg(cursor.bookmark().value_or(0)).arg(cursor.value(0)));
    } else if (command == u"setname") {
        Result set = cursor.setValue(0, words.mid(1).join(u' '));
        answer(cursor, set ? cursor.update() : set);
    } else if (command == u"deletecurrent") {
        answer(cursor, cursor.deleteCurrent());
    } else if (command == u"requery") {
        cursor.requery();
        reply(QStringLiteral("count %1").arg(cursor.recordCount()));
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
