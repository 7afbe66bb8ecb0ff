/*
 * Runs Radicale from a temporary folder that holds its users, configuration, certificate and
 * storage. The first start() makes a certificate if TLS is on, then has ServerProcess try free
 * ports, with the configuration written anew for each; later starts keep the port, the certificate
 * and the stored data. Address books are put straight into the storage folder, not requested over
 * the protocol. URLs are built from port_, so they are usable only once start() has chosen one.
 */
#include "RadicaleServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>

namespace corvilo::test {

namespace {

bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

RadicaleServer::RadicaleServer(QList<User> users, bool useTls)
    : users_(std::move(users)), useTls_(useTls), dir_(std::make_unique<QTemporaryDir>()) {}

// The server has to end while its folder still exists. The member order gives the same guarantee,
// as process_ is declared after dir_ and so destroyed before it.
RadicaleServer::~RadicaleServer() {
    stop();
}

QString RadicaleServer::storageFolder() const {
    return dir_->filePath(QStringLiteral("storage"));
}

QByteArray RadicaleServer::log() const {
    return process_.log();
}

bool RadicaleServer::isRunning() const {
    return process_.isRunning();
}

QUrl RadicaleServer::baseUrl() const {
    QUrl url;
    url.setScheme(useTls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(QStringLiteral("/"));
    return url;
}

QUrl RadicaleServer::addressBookUrl(const QString& user, const QString& book) const {
    // The relative part is resolved against the root path, so user alice and book friends give
    // /alice/friends/. The closing slash marks a collection and keeps later relative names below
    // the book.
    return baseUrl().resolved(QUrl(user + u'/' + book + u'/'));
}

QUrl RadicaleServer::createAddressBook(const QString& user, const QString& book) {
    const QString folder =
        storageFolder() + QStringLiteral("/collection-root/") + user + u'/' + book;
    // An existing folder is fine for mkpath(), so a second call keeps the stored cards and only
    // rewrites the properties. The tag in them is what makes Radicale treat the folder as an
    // address book. As this touches only the disk, it works before start() too.
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/.Radicale.props"),
              QByteArrayLiteral("{\"tag\": \"VADDRESSBOOK\", \"D:displayname\": \"") +
                  book.toUtf8() + QByteArrayLiteral("\"}"));
    return addressBookUrl(user, book);
}

bool RadicaleServer::makeCertificate(QString* error) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // Clients connect by IP address, so the address must be in subjectAltName; the common name
    // alone does not satisfy host name checks. -nodes leaves the key without a passphrase, which
    // nobody would be there to type. Both files are overwritten if they exist.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), dir_->filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), dir_->filePath(QStringLiteral("cert.pem"))});
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        return fail(error,
                    QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll()));
    }
    return true;
}

QString RadicaleServer::certificatePath() const {
    return dir_->filePath(QStringLiteral("cert.pem"));
}

bool RadicaleServer::replaceCertificate(QString* error) {
    return makeCertificate(error);
}

QString RadicaleServer::certificateFingerprint() const {
    // Reads the file at each call, so after replaceCertificate() this is already the new
    // certificate's fingerprint, before any restart. Empty when there is no certificate, as
    // without TLS or before the first start().
    const auto certificates = QSslCertificate::fromPath(dir_->filePath(QStringLiteral("cert.pem")));
    if (certificates.isEmpty()) return {};
    return QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex());
}

// Takes the port from port_, which must therefore be set before the call.
bool RadicaleServer::writeConfiguration(QString* error) {
    QByteArray users;
    for (const User& user : users_)
        users += user.name.toUtf8() + ':' + user.password.toUtf8() + '\n';
    if (!writeFile(dir_->filePath(QStringLiteral("users")), users)) {
        return fail(error, QStringLiteral("cannot write the htpasswd file"));
    }
    QByteArray config;
    config += "[server]\nhosts = 127.0.0.1:" + QByteArray::number(port_) + "\n";
    if (useTls_) {
        config +=
            "ssl = True\ncertificate = " + dir_->filePath(QStringLiteral("cert.pem")).toUtf8() +
            "\nkey = " + dir_->filePath(QStringLiteral("key.pem")).toUtf8() + "\n";
    } else {
        config += "ssl = False\n";
    }
    // The users file holds lines such as alice:wonder with the password as it is, hence the plain
    // encryption. With delay 0, tests of wrong passwords do not have to wait for the refusal.
    config += "[auth]\ntype = htpasswd\nhtpasswd_filename = " +
              dir_->filePath(QStringLiteral("users")).toUtf8() +
              "\nhtpasswd_encryption = plain\ndelay = 0\n";
    config += "[rights]\ntype = owner_only\n";
    config += "[storage]\nfilesystem_folder = " + storageFolder().toUtf8() + "\n";
    config += "[web]\ntype = none\n";
    config += "[logging]\nlevel = warning\n";
    if (!writeFile(dir_->filePath(QStringLiteral("config")), config)) {
        return fail(error, QStringLiteral("cannot write the Radicale configuration"));
    }
    return true;
}

bool RadicaleServer::start(QString* error) {
    if (!dir_->isValid()) return fail(error, QStringLiteral("no temporary folder"));
    if (isRunning()) return true;
    // Made only when missing: a restart keeps the fingerprint that clients may have pinned, and a
    // certificate from replaceCertificate() is not overwritten here.
    if (useTls_ && !QFile::exists(dir_->filePath(QStringLiteral("cert.pem"))) &&
        !makeCertificate(error)) {
        return false;
    }
    QDir().mkpath(storageFolder());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps the configuration and files of whoever runs the tests away from the server.
    environment.insert(QStringLiteral("HOME"), dir_->path());
    environment.remove(QStringLiteral("RADICALE_CONFIG"));
    const QStringList arguments{QStringLiteral("--config"),
                                dir_->filePath(QStringLiteral("config"))};
    if (port_ != 0) {
        // Started again after stop(): the same port, as the clients know it.
        return writeConfiguration(error) &&
               process_.start(QStringLiteral("radicale"), arguments, environment, port_, error);
    }
    // Holding arguments by reference is fine, as startOnFreePort() calls this only while it runs.
    // The arguments are the same for every port; just the file they name changes.
    const auto prepare = [this, &arguments](quint16 port,
                                            QString* error) -> std::optional<QStringList> {
        port_ = port;
        if (!writeConfiguration(error)) return std::nullopt;
        return arguments;
    };
    return process_.startOnFreePort(QStringLiteral("radicale"), prepare, environment, &port_,
                                    error);
}

void RadicaleServer::stop() {
    process_.stop();
}

}  // namespace corvilo::test
