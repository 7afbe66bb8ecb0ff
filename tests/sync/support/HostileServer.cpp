/*
 * Serves scripted answers over loopback TCP. Each connection gets its own buffer in serve(), which
 * collects bytes until a request is whole, passes head and body to the script, and hands the reply
 * to answer(), at once or after a delay. answer() then writes it whole, drips it through
 * trickle(), or follows it with chunks. The request and byte counters are shared by all
 * connections, and everything runs from socket and timer signals, so the thread needs a running
 * event loop.
 */
#include "HostileServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace corvilo::test {

// Wraps the head-only script in one that ignores the body, so serve() has a single kind to call.
HostileServer::HostileServer(Script script)
    : HostileServer(
          BodyScript([script = std::move(script)](const QByteArray& head, const QByteArray&) {
              return script(head);
          })) {}

HostileServer::HostileServer(BodyScript script) : script_(std::move(script)) {
    // Port 0 lets the system pick a free port, which url() then reads from serverPort().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) serve(socket);
    });
}

QUrl HostileServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void HostileServer::serve(QTcpSocket* socket) {
    // Held by the readyRead lambda, so the buffer lives as long as the connection's handler and
    // partial requests survive between signals.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Requests from the client carry small bodies; wait for all of it.
        qsizetype length = 0;
        // Splitting on '\n' leaves a '\r' on the lines, which trimmed() drops: "Content-Length:
        // 12\r" from offset 15 is " 12\r", giving 12. Without the header the length stays 0.
        for (const QByteArray& line : buffer->left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer->size() < end + 4 + length) return;
        const QByteArray head = buffer->left(end);
        const QByteArray body = buffer->mid(end + 4, length);
        // Takes off just this request; bytes after it stay for the next readyRead.
        buffer->remove(0, end + 4 + length);
        ++requests_;
        const Answer reply = script_(head, body);
        if (reply.delayMs > 0) {
            // With the socket as context, the timer's call is dropped if the socket is destroyed
            // first.
            QTimer::singleShot(reply.delayMs, socket,
                               [this, socket, reply] { answer(socket, reply); });
        } else {
            answer(socket, reply);
        }
    });
}

void HostileServer::trickle(QTcpSocket* socket, const QByteArray& rest, int intervalMs) {
    // Ends the chain of timers when the bytes run out or the client has gone.
    if (rest.isEmpty() || socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write(rest.left(1));
    ++sent_;
    QTimer::singleShot(intervalMs, socket, [this, socket, rest, intervalMs] {
        trickle(socket, rest.mid(1), intervalMs);
    });
}

void HostileServer::answer(QTcpSocket* socket, const Answer& answer) {
    // Trickling wins over endlessChunks: no chunks follow a trickled answer.
    if (answer.trickleMs > 0) return trickle(socket, answer.bytes, answer.trickleMs);
    socket->write(answer.bytes);
    sent_ += answer.bytes.size();
    if (!answer.endlessChunks) return;
    const QByteArray chunk = QByteArray(qsizetype{64} * 1024, 'x');
    // Chunk sizes are in hexadecimal: 65536 bytes are announced as "10000".
    const QByteArray framed = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    auto more = [this, socket, framed] {
        // Queues another frame only while fewer than four are waiting, so a slow reader does not
        // make the buffer grow without bound. The 1 GiB stop counts sent_, which covers the whole
        // server, not this connection.
        if (socket->bytesToWrite() < 4 * framed.size() && sent_ < (1LL << 30)) {
            socket->write(framed);
            sent_ += framed.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

}  // namespace corvilo::test
