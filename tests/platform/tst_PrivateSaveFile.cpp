#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateSaveFile.h"

using corvilo::platform::PrivateSaveFile;

using namespace Qt::StringLiterals;

// A file written beside its target is its owner's alone until it is renamed into place,
// whatever the umask; then it has the mode a new file gets, or the replaced file's.
class tst_PrivateSaveFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    mode_t umask_ = 0;

    static QString modeOf(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return u"none"_s;
        return QString::number(info.st_mode & 07777, 8);
    }

    // The one file beside the target while it is written: a hidden name in the folder, or,
    // where the file system makes it without a name (O_TMPFILE), our descriptor of it.
    QString temporaryFile() const {
        QStringList found;
        for (const QString& name :
             QDir(folder_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name != u"out.vcf"_s) found << folder_->filePath(name);
        }
        const QDir descriptors(u"/proc/self/fd"_s);
        for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
            const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
            if (target.startsWith(folder_->path() + u'/') && !target.endsWith(u"/out.vcf"_s))
                found << descriptors.filePath(fd);
        }
        return found.size() == 1 ? found.first() : QString();
    }

private Q_SLOTS:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
    }

    void cleanup() { ::umask(umask_); }

    void privateUntilCommitted_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existing");  // the target's mode before, 0 for none
        QTest::addColumn<QString>("final");
        QTest::newRow("new, umask 022") << 022 << 0 << u"644"_s;
        QTest::newRow("new, umask 002") << 002 << 0 << u"664"_s;
        QTest::newRow("new, umask 077") << 077 << 0 << u"600"_s;
        QTest::newRow("new, umask 000") << 000 << 0 << u"666"_s;
        QTest::newRow("replacing 0640") << 022 << 0640 << u"640"_s;
        QTest::newRow("replacing 0604") << 077 << 0604 << u"604"_s;
    }

    void privateUntilCommitted() {
        QFETCH(int, umask);
        QFETCH(int, existing);
        QFETCH(QString, final);
        const QString target = folder_->filePath(u"out.vcf"_s);
        if (existing != 0) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(target).constData(), existing) == 0);
        }
        umask_ = ::umask(static_cast<mode_t>(umask));
        PrivateSaveFile file(target);
        QVERIFY(file.open());
        QCOMPARE(file.write("BEGIN:VCARD\r\n"), qint64{13});
        const QString temporary = temporaryFile();
        QVERIFY(!temporary.isEmpty());
        QCOMPARE(modeOf(temporary), u"600"_s);
        QVERIFY(file.commit());
        QCOMPARE(modeOf(target), final);
        QVERIFY(temporaryFile().isEmpty());
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("BEGIN:VCARD\r\n"));
    }
};

QTEST_MAIN(tst_PrivateSaveFile)
#include "tst_PrivateSaveFile.moc"
