#include "RadicaleServer.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>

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

// A slow, shared machine: the server may need a while to load Python.
constexpr int kStartSeconds = 60;

}  // namespace

RadicaleServer::RadicaleServer(QList<User> users, bool useTls)
    : users_(std::move(users)), useTls_(useTls), dir_(std::make_unique<QTemporaryDir>()) {}

RadicaleServer::~RadicaleServer() {
    stop();
}

QString RadicaleServer::storageFolder() const {
    return dir_->filePath(QStringLiteral("storage"));
}

QByteArray RadicaleServer::log() const {
    if (process_) log_ += process_->readAllStandardError();
    return log_;
}

bool RadicaleServer::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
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
    return baseUrl().resolved(QUrl(user + u'/' + book + u'/'));
}

QUrl RadicaleServer::createAddressBook(const QString& user, const QString& book) {
    const QString folder =
        storageFolder() + QStringLiteral("/collection-root/") + user + u'/' + book;
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/.Radicale.props"),
              QByteArrayLiteral("{\"tag\": \"VADDRESSBOOK\", \"D:displayname\": \"") +
                  book.toUtf8() + QByteArrayLiteral("\"}"));
    return addressBookUrl(user, book);
}

quint16 RadicaleServer::freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool RadicaleServer::makeCertificate(QString* error) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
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
    const auto certificates = QSslCertificate::fromPath(dir_->filePath(QStringLiteral("cert.pem")));
    if (certificates.isEmpty()) return {};
    return QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex());
}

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

bool RadicaleServer::waitUntilAnswering(QString* error) {
    const QDeadlineTimer deadline(qint64{kStartSeconds} * 1000);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) {
            return fail(error, QStringLiteral("radicale ended: ") + QString::fromLocal8Bit(log()));
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200)) return true;
        process_->waitForFinished(50);
    }
    return fail(error, QStringLiteral("radicale did not answer within %1 s").arg(kStartSeconds));
}

bool RadicaleServer::start(QString* error) {
    if (!dir_->isValid()) return fail(error, QStringLiteral("no temporary folder"));
    if (isRunning()) return true;
    if (useTls_ && !QFile::exists(dir_->filePath(QStringLiteral("cert.pem"))) &&
        !makeCertificate(error)) {
        return false;
    }
    QDir().mkpath(storageFolder());
    const bool keepPort = port_ != 0;
    // Another program may take the free port before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!keepPort) port_ = freePort();
        if (port_ == 0) return fail(error, QStringLiteral("no free port"));
        if (!writeConfiguration(error)) return false;
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir_->path());
        environment.remove(QStringLiteral("RADICALE_CONFIG"));
        process_->setProcessEnvironment(environment);
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_->start(QStringLiteral("radicale"),
                        {QStringLiteral("--config"), dir_->filePath(QStringLiteral("config"))});
        if (!process_->waitForStarted(kStartSeconds * 1000)) {
            return fail(error, QStringLiteral("cannot start radicale: ") + process_->errorString());
        }
        if (waitUntilAnswering(error)) return true;
        stop();
        if (keepPort) return false;
    }
    return false;
}

void RadicaleServer::stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    log_ += process_->readAllStandardError();
    process_.reset();
}

}  // namespace corvilo::test
