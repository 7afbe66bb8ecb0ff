/*
 * Starts the command-line program as a separate process and reads back what it stored. Each object
 * has one temporary folder holding the data prefix, so successive runs on the same object see each
 * other's data, while separate objects share nothing. contacts() opens the data file directly,
 * without the program.
 */
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

#include "ContactRecord.h"
#include "ContactStore.h"

namespace corvilo::test {

// Runs the real CorviloExchange on a data prefix of its own, as a script would.
class ExchangeProgram {
public:
    // The exit code stays -1 and both texts stay empty if the program did not start, crashed or
    // ran out of time.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    ExchangeProgram() { QDir().mkpath(prefix()); }

    QString prefix() const { return folder_.filePath(QStringLiteral("prefix")); }
    QString dataFile() const { return prefix() + QStringLiteral("/drive_c/Corvilo/Data/data.mdb"); }
    QString path(const QString& name) const { return folder_.filePath(name); }

    // `input`, when given, is the program's standard input, through a pipe.
    Run run(const QStringList& arguments, int timeoutMs = 60000,
            const std::optional<QByteArray>& input = std::nullopt) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVILO_PREFIX"), prefix());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORVILO_PROGRAM_DIR "/CorviloExchange"), arguments);
        if (input) {
            process.write(*input);
            // Closing the channel gives the program an end of input once the bytes are written; a
            // reader waiting for the end would otherwise hang until the timeout.
            process.closeWriteChannel();
        }
        Run result;
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Every stored contact, in rowid order.
    std::vector<corvilo::data::ContactRecord> contacts() const {
        std::vector<corvilo::data::ContactRecord> rows;
        corvilo::data::ContactStore store;
        // A file that cannot be opened gives an empty list, just as a store without contacts does.
        if (!store.open(dataFile())) return rows;
        (void)store.readAll([&](corvilo::data::RowId, const corvilo::data::ContactRecord& record) {
            rows.push_back(record);
            return true;
        });
        return rows;
    }

private:
    // Deleted with the object, so paths taken from it are valid only during its lifetime.
    QTemporaryDir folder_;
};

}  // namespace corvilo::test
