/*
 * Drives vdirsyncer and khard as child processes over one temporary folder. The constructor writes
 * a configuration for each, both pointing at the same cards/ folder, so a card that vdirsyncer
 * fetches is the one khard shows and edits. cards() and addCard() go to that folder directly,
 * edit() and show() through khard, and none of them talks to the server: what they change gets
 * there with the next sync().
 */
#include "OtherDevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace corvilo::test {

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A TOML string for vdirsyncer's configuration.
QByteArray quoted(const QString& text) {
    QString escaped = text;
    // Backslashes go first, or the ones put before quotes would be doubled in turn: a"b\c comes
    // out as "a\"b\\c".
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

}  // namespace

OtherDevice::OtherDevice(const QUrl& book, const QString& user, const QString& password) {
    QDir(dir_.path()).mkpath(QStringLiteral("cards"));
    QDir(dir_.path()).mkpath(QStringLiteral("status"));
    const QString cards = dir_.filePath(QStringLiteral("cards/"));
    // With "b wins" a card changed on both sides ends up as the server has it.
    writeFile(dir_.filePath(QStringLiteral("vdirsyncer.conf")),
              "[general]\nstatus_path = " + quoted(dir_.filePath(QStringLiteral("status/"))) +
                  "\n\n[pair book]\na = \"here\"\nb = \"server\"\ncollections = null\n"
                  "conflict_resolution = \"b wins\"\n\n[storage here]\ntype = \"filesystem\"\n"
                  "path = " +
                  quoted(cards) + "\nfileext = \".vcf\"\n\n[storage server]\ntype = \"carddav\"\n" +
                  "url = " + quoted(book.toString()) + "\nusername = " + quoted(user) +
                  "\npassword = " + quoted(password) + "\n");
    writeFile(dir_.filePath(QStringLiteral("khard.conf")),
              "[addressbooks]\n[[book]]\npath = " + cards.toUtf8() +
                  "\n[general]\ndefault_action = list\neditor = " +
                  dir_.filePath(QStringLiteral("edit")).toUtf8() +
                  "\nmerge_editor = /bin/true\n[vcard]\npreferred_version = 3.0\n");
}

bool OtherDevice::run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // End of input at once: a program that asks something reads end of file instead of holding the
    // test until the minute below is over.
    process.closeWriteChannel();
    // Also false when the program could not be started, so a missing tool fails like a bad exit.
    const bool finished = process.waitForFinished(60000);
    if (output) *output = QString::fromUtf8(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool OtherDevice::sync(QString* error) {
    const QString config = dir_.filePath(QStringLiteral("vdirsyncer.conf"));
    if (!discovered_) {
        if (!run(QStringLiteral("vdirsyncer"),
                 {QStringLiteral("-c"), config, QStringLiteral("discover")}, error))
            return false;
        // Set only after a discovery that worked, so a failed one is tried again at the next call.
        discovered_ = true;
    }
    return run(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), config, QStringLiteral("sync")},
               error);
}

QMap<QString, QByteArray> OtherDevice::cards() const {
    QMap<QString, QByteArray> cards;
    const QDir folder(dir_.filePath(QStringLiteral("cards")));
    for (const QString& name : folder.entryList({QStringLiteral("*.vcf")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) cards.insert(name, file.readAll());
    }
    return cards;
}

bool OtherDevice::addCard(const QString& name, const QByteArray& card) {
    return writeFile(dir_.filePath(QStringLiteral("cards/") + name), card);
}

bool OtherDevice::edit(const QString& search, const QString& from, const QString& to,
                       QString* error) {
    // khard's editor: a script of ours that edits the file khard hands it.
    const QString editor = dir_.filePath(QStringLiteral("edit"));
    // quoted() writes TOML, but its two escapes mean the same in a Python string, so a quote or
    // backslash in `from` or `to` arrives as it was given. Neither may hold a line break, which
    // would end the literal.
    const QByteArray script =
        "#!/usr/bin/python3\nimport sys\npath = sys.argv[-1]\n"
        "text = open(path, encoding='utf-8').read()\n"
        "open(path, 'w', encoding='utf-8').write(text.replace(" +
        quoted(from) + ", " + quoted(to) + "))\n";
    // khard starts the editor as a program, hence the execute bit.
    if (!writeFile(editor, script) ||
        !QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    return run(QStringLiteral("khard"),
               {QStringLiteral("-c"), dir_.filePath(QStringLiteral("khard.conf")),
                QStringLiteral("edit"), QStringLiteral("--format"), QStringLiteral("yaml"), search},
               error);
}

QString OtherDevice::show(const QString& search) {
    QString output;
    if (!run(QStringLiteral("khard"),
             {QStringLiteral("-c"), dir_.filePath(QStringLiteral("khard.conf")),
              QStringLiteral("show"), search},
             &output))
        return QString();
    return output;
}

}  // namespace corvilo::test
