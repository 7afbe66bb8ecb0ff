/*
 * Reports a subcommand's failure on the error stream and hands back the exit status to return, and
 * rewords a QCommandLineParser's refusal in Chinese so that it can serve as the message of a usage
 * error.
 */
#include "CommandReport.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace corvilo::exchange::CommandReport {

int usageError(CommandStreams& streams, const QString& message) {
    if (!message.isEmpty()) streams.err << "CorviloExchange: " << message << "\n";
    streams.err << QStringLiteral("用法請看 CorviloExchange --help") << "\n";
    streams.err.flush();
    return kUsage;
}

QString parserError(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // The parser gives names without dashes, so they are put back by length: "x" and "colour"
        // read 「-x」「--colour」, the join closing and reopening the quotes between them.
        QStringList named;
        for (const QString& name : unknown)
            named.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        return QStringLiteral("不認得的選項「%1」").arg(named.join(QStringLiteral("」「")));
    }
    // The option a message names stands in quotes: "Missing value after '--format'."
    const QString text = parser.errorText();
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    // Empty when the text quotes nothing; a text of neither kind below is passed on whole.
    const QString option = quoted.match(text).captured(1);
    if (text.startsWith(QStringLiteral("Missing value after")))
        return QStringLiteral("選項「%1」後面要有一個值").arg(option);
    if (text.startsWith(QStringLiteral("Unexpected value after")))
        return QStringLiteral("選項「%1」不帶值").arg(option);
    return QStringLiteral("無法解讀參數(%1)").arg(text);
}

int failed(CommandStreams& streams, const QString& message) {
    streams.err << message << "\n";
    streams.err.flush();
    return kFailed;
}

}  // namespace corvilo::exchange::CommandReport
