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
    // Given the request line and headers, the whole answer to write; or, with
    // `endlessChunks` set, a header after which chunks follow until the client goes.
    struct Answer {
        QByteArray bytes;
        bool endlessChunks = false;
    };
    using Script = std::function<Answer(const QByteArray& requestHead)>;

    explicit HostileServer(Script script);
    QUrl url(const QString& path = QStringLiteral("/")) const;
    int requestCount() const { return requests_; }
    qint64 bytesSent() const { return sent_; }

private:
    void serve(class QTcpSocket* socket);

    Script script_;
    int requests_ = 0;
    qint64 sent_ = 0;
};

}  // namespace corvilo::test
