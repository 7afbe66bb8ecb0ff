#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "AccountSettings.h"
#include "SecretStore.h"

using corvilo::platform::SecretStore;
using corvilo::sync::AccountSettings;
using corvilo::sync::SyncAccount;

// The accounts' settings file and their passwords in a real Secret Service
// (gnome-keyring-daemon on a session bus of the test's own; see with-keyring.sh).
class tst_Accounts : public QObject {
    Q_OBJECT

    static QString modeOf(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("none");
        return QString::number(info.st_mode & 07777, 8);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("CORVILO_IN_KEYRING_SESSION"),
                 "run through with-keyring.sh");
    }

    // The settings name servers and users: under umask 022 the folder made for them is
    // 0700 and the file 0600, also after the file is written again.
    void settingsAreTheOwnersAlone() {
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/corvilo");
        QVERIFY(!QFileInfo::exists(folder));
        const mode_t before = ::umask(022);
        AccountSettings settings;
        SyncAccount account;
        account.name = QStringLiteral("office");
        account.server = QUrl(QStringLiteral("https://dav.example/"));
        QVERIFY(settings.save(account));
        QCOMPARE(modeOf(folder), QStringLiteral("700"));
        QCOMPARE(modeOf(folder + QStringLiteral("/CorviloExchange.conf")), QStringLiteral("600"));
        QVERIFY(settings.remove(account.name));
        QCOMPARE(modeOf(folder + QStringLiteral("/CorviloExchange.conf")), QStringLiteral("600"));
        ::umask(before);
    }

    void accountsAreKeptWithoutTheirPassword() {
        AccountSettings settings;
        SyncAccount account;
        account.name = QStringLiteral("家裡");
        account.server = QUrl(QStringLiteral("https://dav.example/"));
        account.book = QUrl(QStringLiteral("https://dav.example/alice/contacts/"));
        account.user = QStringLiteral("alice");
        account.fingerprint = QStringLiteral("ab12");
        QVERIFY(settings.save(account));
        QVERIFY(SecretStore::store(account.name, QStringLiteral("pässwörd-秘密")));
        QCOMPARE(settings.names(), QStringList{account.name});
        const auto found = settings.find(account.name);
        QVERIFY(found);
        QCOMPARE(found->book, account.book);
        QCOMPARE(found->user, account.user);
        QCOMPARE(found->fingerprint, account.fingerprint);
        QCOMPARE(SecretStore::lookup(account.name).value_or(QString()),
                 QStringLiteral("pässwörd-秘密"));

        // No password anywhere in the configuration folder.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QFile file(config + QStringLiteral("/corvilo/CorviloExchange.conf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("alice"));
        QVERIFY(!text.contains("ss-"));
        QVERIFY(!QString::fromUtf8(text).contains(QStringLiteral("秘密")));

        QVERIFY(settings.remove(account.name));
        QVERIFY(SecretStore::remove(account.name));
        QVERIFY(settings.names().isEmpty());
        QVERIFY(!settings.find(account.name));
        corvilo::platform::Result error =
            corvilo::platform::Result::failure(QStringLiteral("unset"));
        QVERIFY(!SecretStore::lookup(account.name, &error));
        QVERIFY2(error, qPrintable(error.error()));
        // Removing what is gone is no failure.
        QVERIFY(SecretStore::remove(account.name));
    }

    void passwordsAreKeptPerAccount() {
        QVERIFY(SecretStore::store(QStringLiteral("one"), QStringLiteral("1")));
        QVERIFY(SecretStore::store(QStringLiteral("two"), QStringLiteral("2")));
        QVERIFY(SecretStore::store(QStringLiteral("one"), QStringLiteral("uno")));
        QCOMPARE(SecretStore::lookup(QStringLiteral("one")).value_or(QString()),
                 QStringLiteral("uno"));
        QCOMPARE(SecretStore::lookup(QStringLiteral("two")).value_or(QString()),
                 QStringLiteral("2"));
    }

    void accountNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("latin") << "home" << true;
        QTest::newRow("han") << "公司-2" << true;
        QTest::newRow("dots inside") << "a.b_c" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("space") << "a b" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("equals") << "a=b" << false;
        QTest::newRow("too long") << QString(65, u'x') << false;
    }
    void accountNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(!AccountSettings::invalidName(name).has_value(), valid);
        SyncAccount account;
        account.name = name;
        QCOMPARE(bool(AccountSettings().save(account)), valid);
        if (valid) QVERIFY(AccountSettings().remove(name));
    }
};

QTEST_GUILESS_MAIN(tst_Accounts)
#include "tst_Accounts.moc"
