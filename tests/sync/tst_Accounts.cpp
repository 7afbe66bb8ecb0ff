/*
 * Checks that account settings stay private to their owner, that passwords go to the keyring and
 * not to the settings file, and that a failed save leaves neither half changed. The settings file
 * and the keyring are real and outlast each test function, so the functions depend on their order:
 * the first one needs a configuration folder that does not exist yet, and later ones clear what
 * they rely on. Two tests make the file system itself refuse, through bindfs and chattr, and skip
 * where the system does not allow that.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include "AccountService.h"
#include "AccountSettings.h"
#include "RequiredComponent.h"
#include "SecretStore.h"
#include "ToolRun.h"

using corvilo::platform::SecretStore;
using corvilo::sync::AccountService;
using corvilo::sync::AccountSettings;
using corvilo::sync::SyncAccount;

// The accounts' settings file and their passwords in a real Secret Service
// (gnome-keyring-daemon on a session bus of the test's own; see with-keyring.sh).
class tst_Accounts : public QObject {
    Q_OBJECT

    static QString modeOf(const QString& path) {
        // The mask drops the file type and keeps the permission bits, so a private file gives
        // "600" in octal; a path that cannot be looked up gives "none".
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("none");
        return QString::number(info.st_mode & 07777, 8);
    }

    static QString configFolder() {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/corvilo");
    }

    static SyncAccount officeAccount() {
        SyncAccount account;
        account.name = QStringLiteral("office");
        account.server = QUrl(QStringLiteral("https://dav.example/"));
        account.book = QUrl(QStringLiteral("https://dav.example/bob/contacts/"));
        account.user = QStringLiteral("bob");
        return account;
    }

private Q_SLOTS:
    void initTestCase() {
        // When this fails, Qt Test runs none of the test functions. Without the session of their
        // own they would write to, and delete from, the user's own settings and keyring.
        QVERIFY2(qEnvironmentVariableIsSet("CORVILO_IN_KEYRING_SESSION"),
                 "run through with-keyring.sh");
    }

    // The settings name servers and users: under umask 022 the folder made for them is
    // 0700 and the file 0600, also after the file is written again.
    void settingsAreTheOwnersAlone() {
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/corvilo");
        // Only a folder that save() makes itself shows which mode it gets, so this function has to
        // stay ahead of the others that save.
        QVERIFY(!QFileInfo::exists(folder));
        // Under 022 a folder made with the usual 0777 ends up 755 and a file made with 0666 ends
        // up 644, so 700 and 600 below cannot come from the umask. It holds for the whole process
        // and is put back at the end.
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
        // Han characters in the name and the password show that both stores keep text beyond
        // Latin-1 intact.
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
        // Shows that the account really is in the text just read; without it, an empty file would
        // pass the check for the password too.
        QVERIFY(text.contains("alice"));
        QVERIFY(!text.contains("ss-"));
        QVERIFY(!QString::fromUtf8(text).contains(QStringLiteral("秘密")));

        QVERIFY(settings.remove(account.name));
        QVERIFY(SecretStore::remove(account.name));
        QVERIFY(settings.names().isEmpty());
        QVERIFY(!settings.find(account.name));
        // Starts as a failure, so that the check below passes only if lookup() sets it to success:
        // a password that is not there is an empty answer, not an error.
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
        // A second store under the same name replaces the first password and leaves the other
        // account's alone.
        QVERIFY(SecretStore::store(QStringLiteral("one"), QStringLiteral("uno")));
        QCOMPARE(SecretStore::lookup(QStringLiteral("one")).value_or(QString()),
                 QStringLiteral("uno"));
        QCOMPARE(SecretStore::lookup(QStringLiteral("two")).value_or(QString()),
                 QStringLiteral("2"));
    }

    // A disk that refuses modes (a FAT stick, a share), a real one through bindfs: the
    // settings are not written rather than written for others to read.
    void settingsNotKeptWhereTheyCannotBePrivate() {
        // Starts from an empty folder, which serves as the mount point: once bindfs is mounted on
        // it, what the program writes there lands in `backing`, and a chmod is refused.
        QVERIFY(QDir(configFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(configFolder()));
        const QString backing = qEnvironmentVariable("HOME") + QStringLiteral("/modeless");
        QVERIFY(QDir().mkpath(backing));
        CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(QStringLiteral("bindfs")),
                                  QStringLiteral("bindfs"));
        QString why;
        if (!corvilo::test::runTool(QStringLiteral("bindfs"),
                                    {QStringLiteral("--chmod-deny"), backing, configFolder()},
                                    &why)) {
            QSKIP(qPrintable(QStringLiteral("bindfs cannot mount here: ") + why));
        }
        // Made only once the mount is there, and run on every way out, also when a check below
        // fails; a mount left behind would break the later tests that clear this folder. `file` is
        // declared after it and so is closed before the unmounting.
        auto unmount =
            qScopeGuard([] { corvilo::test::runTool(QStringLiteral("umount"), {configFolder()}); });

        const corvilo::platform::Result saved = AccountSettings().save(officeAccount());
        QVERIFY(!saved);
        // The message has to give the reason, that only the owner may read and write the file, so
        // a save that failed for some other cause does not pass.
        QVERIFY2(saved.error().contains(QStringLiteral("只有你能讀寫")), qPrintable(saved.error()));
        QVERIFY(AccountSettings().names().isEmpty());
        // Looked at in the backing folder, where a leftover would be. No file at all is fine, and
        // so is one that does not name the server.
        QFile file(backing + QStringLiteral("/CorviloExchange.conf"));
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("dav.example"));
    }

    // Settings that cannot be saved leave the keyring as it was: no password of an account
    // that does not exist, and an edited account's password as it was.
    void passwordUndoneWhenTheSettingsFail_data() {
        QTest::addColumn<QString>("before");  // the account's password until then; null: new
        QTest::newRow("new account") << QString();
        QTest::newRow("edited account") << QStringLiteral("old-秘密");
    }
    void passwordUndoneWhenTheSettingsFail() {
        QFETCH(QString, before);
        const SyncAccount account = officeAccount();
        QVERIFY(QDir(configFolder()).removeRecursively());
        QVERIFY(SecretStore::remove(account.name));
        SyncAccount other = account;
        other.name = QStringLiteral("home");
        // The settings file must exist to be made immutable. For a new account it therefore holds
        // only "home", while for an edited one it holds "office" itself.
        QVERIFY(AccountSettings().save(before.isNull() ? other : account));
        if (!before.isNull()) QVERIFY(SecretStore::store(account.name, before));
        // A settings file that refuses every change, as root cannot change it either.
        const QString file = configFolder() + QStringLiteral("/CorviloExchange.conf");
        CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(QStringLiteral("chattr")),
                                  QStringLiteral("chattr (e2fsprogs)"));
        QString why;
        if (!corvilo::test::runTool(QStringLiteral("chattr"), {QStringLiteral("+i"), file}, &why))
            QSKIP(qPrintable(QStringLiteral("this file system cannot make a file immutable: ") +
                             why));
        // Takes the flag off again when a check below returns early; with it, the next row could
        // not clear the folder.
        auto thaw = qScopeGuard([&] {
            corvilo::test::runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        });

        const corvilo::platform::Result added = AccountService::add(account, QStringLiteral("new"));
        QVERIFY(!added);
        // Tells a keyring that could not be asked from one that holds no password: both give no
        // value, but only the second sets `asked` to success.
        corvilo::platform::Result asked =
            corvilo::platform::Result::failure(QStringLiteral("unset"));
        const std::optional<QString> kept = SecretStore::lookup(account.name, &asked);
        QVERIFY2(asked, qPrintable(asked.error()));
        QCOMPARE(kept.value_or(QString()), before);
        // QCOMPARE takes a null and an empty string as equal, so the line above would accept an
        // empty password left for a new account. For the new row has_value() must be false, for
        // the edited row true with "old-秘密".
        QCOMPARE(kept.has_value(), !before.isNull());
        // The user has to learn which file could not be written and what became of the password,
        // so the message must name both.
        QVERIFY2(added.error().contains(file), qPrintable(added.error()));
        QVERIFY2(added.error().contains(QStringLiteral("密碼")), qPrintable(added.error()));
        QCOMPARE(AccountSettings().find(account.name).has_value(), !before.isNull());
        // From here the flag is taken off by hand, so that a failure to do so is reported instead
        // of passing unseen in the guard.
        thaw.dismiss();
        QVERIFY(corvilo::test::runTool(QStringLiteral("chattr"), {QStringLiteral("-i"), file}));
        QVERIFY(SecretStore::remove(account.name));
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
        // Made of a letter that is fine in a name, so only the length of 65 can be what is
        // refused.
        QTest::newRow("too long") << QString(65, u'x') << false;
    }
    void accountNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // invalidName() gives a value when something is wrong with the name, hence the negation.
        QCOMPARE(!AccountSettings::invalidName(name).has_value(), valid);
        SyncAccount account;
        account.name = name;
        // save() must come to the same answer as invalidName(), so a caller that skips the check
        // still cannot store a bad name. What was saved is removed again to leave nothing for the
        // next row.
        QCOMPARE(bool(AccountSettings().save(account)), valid);
        if (valid) QVERIFY(AccountSettings().remove(name));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_Accounts)
#include "tst_Accounts.moc"
