/*
 * Runs lighttpd as a digest-checking front for a backend on loopback. start() finds the program
 * and hands ServerProcess a callback that writes the htdigest file and the configuration for a
 * given port, both into the temporary folder. After that, proxied() maps backend addresses to the
 * chosen port, and accessLog() reads back the log that lighttpd fills in the same folder. Both
 * depend on start() having run, since port_ is 0 until then.
 */
#include "DigestProxy.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>

namespace corvilo::test {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

DigestProxy::DigestProxy(QUrl backend, Credentials client, Credentials backendLogin,
                         Algorithm algorithm)
    : backend_(std::move(backend)),
      client_(std::move(client)),
      backendLogin_(std::move(backendLogin)),
      algorithm_(algorithm) {}

// Only scheme, host and port are replaced; path and query stay as they were. With port_ still 0
// the result points nowhere useful, so call it after start().
QUrl DigestProxy::proxied(const QUrl& backendUrl) const {
    QUrl url = backendUrl;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    return url;
}

// Needs port_ set beforehand, because the port is written into the configuration. Both files are
// truncated and rewritten on each call.
bool DigestProxy::writeConfiguration(QString* error) const {
    // htdigest: user:realm:H(user:realm:password), with the hash the challenge names
    const QByteArray realm = kRealm.toUtf8();
    // One flag picks both the stored hash and the algorithm named in the challenge. If the two
    // differed, lighttpd could not match a correct password.
    const bool sha256 = algorithm_ == Algorithm::Sha256;
    const QByteArray ha1 =
        QCryptographicHash::hash(
            client_.user.toUtf8() + ':' + realm + ':' + client_.password.toUtf8(),
            sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5)
            .toHex();
    const QString users = dir_.filePath(QStringLiteral("htdigest"));
    if (!writeFile(users, client_.user.toUtf8() + ':' + realm + ':' + ha1 + '\n')) {
        if (error) *error = QStringLiteral("cannot write the htdigest file");
        return false;
    }
    // Built from the backend's own login, not the client's: the client's digest header means
    // nothing to the backend.
    const QByteArray backendAuthorization =
        "Basic " + (backendLogin_.user + u':' + backendLogin_.password).toUtf8().toBase64();
    QByteArray config;
    config += "server.document-root = \"" + dir_.path().toUtf8() + "\"\n";
    config += "server.bind = \"127.0.0.1\"\nserver.port = " + QByteArray::number(port_) + "\n";
    config +=
        "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_setenv\", \"mod_proxy\", "
        "\"mod_accesslog\")\n";
    // The status of each request, one a line, for the tests that count the challenges.
    // Through a pipe, which lighttpd writes to at once (a file it writes in batches).
    config += "accesslog.filename = \"|exec cat >> '" +
              dir_.filePath(QStringLiteral("access.log")).toUtf8() +
              "'\"\naccesslog.format = \"%s %m %U\"\n";
    config += "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" + users.toUtf8() +
              "\"\n";
    // The empty prefix matches every path, so no request reaches the backend without a digest
    // login.
    config += "auth.require = (\"\" => (\"method\" => \"digest\", \"realm\" => \"" + realm +
              "\", \"algorithm\" => \"" + (sha256 ? "SHA-256" : "MD5") +
              "\", \"require\" => \"valid-user\"))\n";
    // Applied after the check above, to the request that goes on to the server only.
    config +=
        "setenv.set-request-header = (\"Authorization\" => \"" + backendAuthorization + "\")\n";
    // The host is fixed to loopback and only the port comes from backend_, so the backend URL has
    // to name its port explicitly: QUrl::port() gives -1 when it is absent.
    config += "proxy.server = (\"\" => ((\"host\" => \"127.0.0.1\", \"port\" => " +
              QByteArray::number(backend_.port()) + ")))\n";
    if (!writeFile(dir_.filePath(QStringLiteral("lighttpd.conf")), config)) {
        if (error) *error = QStringLiteral("cannot write the lighttpd configuration");
        return false;
    }
    return true;
}

bool DigestProxy::start(QString* error) {
    if (!dir_.isValid()) {
        if (error) *error = QStringLiteral("no temporary folder");
        return false;
    }
    // port_ is set before the configuration is written, so the file and proxied() agree on the
    // port. Returning nullopt reports that the files could not be written; otherwise the list
    // holds lighttpd's arguments, where -D keeps it in the foreground so that process_ holds the
    // server itself and not a parent that has already exited.
    const auto prepare = [this](quint16 port, QString* error) -> std::optional<QStringList> {
        port_ = port;
        if (!writeConfiguration(error)) return std::nullopt;
        return QStringList{QStringLiteral("-D"), QStringLiteral("-f"),
                           dir_.filePath(QStringLiteral("lighttpd.conf"))};
    };
    // Debian puts it in /usr/sbin, which a user's PATH may lack.
    QString program = QStandardPaths::findExecutable(QStringLiteral("lighttpd"));
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("lighttpd"),
                                                 {QStringLiteral("/usr/sbin")});
    }
    if (program.isEmpty()) {
        if (error) *error = QStringLiteral("lighttpd is not installed (tools/deps.sh --test)");
        return false;
    }
    return process_.startOnFreePort(program, prepare, QProcessEnvironment::systemEnvironment(),
                                    &port_, error);
}

// Gives an empty list while the log does not exist yet, for instance before the first request.
QList<QByteArray> DigestProxy::accessLog() const {
    QFile file(dir_.filePath(QStringLiteral("access.log")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // The newline ending the last entry leaves an empty element after the split: "401 GET /a\n"
    // gives two parts, of which one is kept.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace corvilo::test
