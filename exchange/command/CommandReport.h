#pragma once

#include <QString>

class QCommandLineParser;

#include "CommandStreams.h"

namespace corvilo::exchange::CommandReport {

// "CorviloExchange: MESSAGE" and where the usage is told, on `err`; kUsage. An empty
// message writes only the pointer to the usage.
int usageError(CommandStreams& streams, const QString& message);

// Why `parser` refused the arguments, in our words: QCommandLineParser's own text is
// English.
QString parserError(const QCommandLineParser& parser);

// MESSAGE on `err`; kFailed.
int failed(CommandStreams& streams, const QString& message);

}  // namespace corvilo::exchange::CommandReport
