#include "CommandReport.h"

namespace corvilo::exchange::CommandReport {

int usageError(CommandStreams& streams, const QString& message) {
    if (!message.isEmpty()) streams.err << "CorviloExchange: " << message << "\n";
    streams.err << QStringLiteral("用法請看 CorviloExchange --help") << "\n";
    streams.err.flush();
    return kUsage;
}

int failed(CommandStreams& streams, const QString& message) {
    streams.err << message << "\n";
    streams.err.flush();
    return kFailed;
}

}  // namespace corvilo::exchange::CommandReport
