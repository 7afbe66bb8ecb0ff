#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace corvilo::test {

// A server program the tests start on a loopback port: killed with the test process should
// that die first, waited for until it accepts connections, stopped when the object goes.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `program` and waits until it accepts connections on `port` of 127.0.0.1.
    // False, with the reason in `error` and the program stopped, when it does not.
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment, quint16 port, QString* error);
    // The arguments for a start on `port`, after writing what the program needs for it;
    // nothing, with the reason in `error`, when that cannot be done.
    using Prepare = std::function<std::optional<QStringList>(quint16 port, QString* error)>;
    // Starts `program` on a free port, trying a few: another program may take the port
    // before the server binds it. The port it answers on goes to `port`.
    bool startOnFreePort(const QString& program, const Prepare& prepare,
                         const QProcessEnvironment& environment, quint16* port, QString* error);
    void stop();
    bool isRunning() const;
    // What the program wrote to its standard error so far.
    QByteArray log() const;

    // A port no one listens on right now.
    static quint16 freePort();

private:
    bool waitUntilAnswering(const QString& program, quint16 port, QString* error);

    std::unique_ptr<QProcess> process_;
    mutable QByteArray log_;
};

}  // namespace corvilo::test
