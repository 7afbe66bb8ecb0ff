#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <functional>

namespace corvilo::test {

// A plain-http server on the loopback address that answers what a test tells it to: the
// broken and hostile answers (HTML, XML bombs, endless bodies, redirects elsewhere) that
// no real CardDAV server gives, to show that the client survives them.
class HostileServer : public QTcpServer {
    Q_OBJECT

public:
    // Given the request line and headers (and the body), the whole answer to write, after
    // `delayMs`; or, with `endlessChunks` set, a header after which chunks follow until the
    // client goes; or, with `trickleMs` set, the answer one byte at a time, each that long
    // after the last.
    struct Answer {
        QByteArray bytes;
        bool endlessChunks = false;
        int delayMs = 0;
        int trickleMs = 0;
    };
    using Script = std::function<Answer(const QByteArray& requestHead)>;
    using BodyScript = std::function<Answer(const QByteArray& requestHead, const QByteArray& body)>;

    explicit HostileServer(Script script);
    explicit HostileServer(BodyScript script);
    QUrl url(const QString& path = QStringLiteral("/")) const;
    int requestCount() const { return requests_; }
    qint64 bytesSent() const { return sent_; }

private:
    void serve(class QTcpSocket* socket);
    void answer(class QTcpSocket* socket, const Answer& answer);
    void trickle(class QTcpSocket* socket, const QByteArray& rest, int intervalMs);

    BodyScript script_;
    int requests_ = 0;
    qint64 sent_ = 0;
};

}  // namespace corvilo::test
