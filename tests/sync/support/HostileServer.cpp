/*
 * Listens on a loopback port chosen by the system and answers complete requests with whatever the
 * script returns for their head. serve() keeps one buffer per connection, so a request may arrive
 * in pieces, while the counters run over all connections. Everything is driven by signals, so the
 * thread's event loop has to run.
 */
#include "HostileServer.h"

#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace corvilo::test {

HostileServer::HostileServer(Script script) : script_(std::move(script)) {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) serve(socket);
    });
}

QUrl HostileServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void HostileServer::serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Requests from the client carry small bodies; wait for all of it.
        qsizetype length = 0;
        // For "Content-Length: 12" the 15 characters of name and colon are cut, trimming drops the
        // space and the trailing CR, and length becomes 12. Without the header it stays 0.
        for (const QByteArray& line : buffer->left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer->size() < end + 4 + length) return;
        const QByteArray head = buffer->left(end);
        buffer->remove(0, end + 4 + length);
        ++requests_;
        const Answer answer = script_(head);
        socket->write(answer.bytes);
        sent_ += answer.bytes.size();
        if (!answer.endlessChunks) return;
        const QByteArray chunk = QByteArray(qsizetype{64} * 1024, 'x');
        const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        // A frame is 65536 bytes of data plus 9 of framing. bytesWritten calls this as the socket
        // drains, and a frame is added only while less than four wait, so memory stays bounded.
        // The 1 GiB limit counts all answers of this server.
        auto more = [this, socket, framed] {
            if (socket->bytesToWrite() < 4 * framed.size() && sent_ < (1LL << 30)) {
                socket->write(framed);
                sent_ += framed.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    });
}

}  // namespace corvilo::test
