/*
 * Runs xandikos on a free loopback port with its store in a temporary folder, and tells where its
 * address book is found. start fills port_, so the URL is to be asked for after it.
 */
#include "XandikosServer.h"

namespace corvilo::test {

bool XandikosServer::start(QString* error) {
    if (!dir_.isValid()) {
        if (error) *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString store = dir_.filePath(QStringLiteral("store"));
    // startOnFreePort may try several ports, so the arguments are built for each one, while the
    // store folder stays the same.
    const auto arguments = [&store](quint16 port, QString*) -> std::optional<QStringList> {
        return QStringList{QStringLiteral("-d"),         store,
                           QStringLiteral("--defaults"), QStringLiteral("-l"),
                           QStringLiteral("127.0.0.1"),  QStringLiteral("-p"),
                           QString::number(port)};
    };
    return process_.startOnFreePort(QStringLiteral("xandikos"), arguments,
                                    QProcessEnvironment::systemEnvironment(), &port_, error);
}

QUrl XandikosServer::addressBookUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(QStringLiteral("/user/contacts/addressbook/"));
    return url;
}

QString XandikosServer::addressBookFolder() const {
    // The same path below the store as in addressBookUrl; the two have to agree.
    return dir_.filePath(QStringLiteral("store/user/contacts/addressbook"));
}

}  // namespace corvilo::test
