// The file dialog under a Traditional Chinese locale: a folder's type in Chinese, and the
// modification times without the letter B that Qt writes for zh_TW's day period.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "FileChooser.h"
#include "QtTranslations.h"
#include "ReadableDates.h"

using namespace corvilo::exchange;

// Checks the rewriting of time formats on plain strings, then what a shown dialog lists. The first
// slot requires the zh_TW locale and installs the translations; if it fails, Qt Test runs none of
// the others. The dialog test puts one folder and one file in a temporary folder and reads their
// names, types and times back through the list's model, once for opening and once for saving.
class tst_FileChooser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QLocale::system().name() == u"zh_TW");  // set by the test's environment
        QVERIFY(corvilo::platform::QtTranslations::install(*qApp));
    }

    void dayPeriod_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("written");
        QTest::newRow("zh_TW's short format")
            << QStringLiteral("yyyy/M/d Bh:mm") << QStringLiteral("yyyy/M/d APh:mm");
        // A run of B counts as one day period: four letters become a single AP, not four.
        QTest::newRow("a long day period")
            << QStringLiteral("BBBBh:mm") << QStringLiteral("APh:mm");
        QTest::newRow("a B in quotes stays")
            << QStringLiteral("'Bei' Bh") << QStringLiteral("'Bei' APh");
        QTest::newRow("no day period") << QStringLiteral("HH:mm") << QStringLiteral("HH:mm");
    }
    void dayPeriod() {
        QFETCH(QString, format);
        QFETCH(QString, written);
        QCOMPARE(ReadableDates::withKnownDayPeriod(format), written);
    }

    // What the dialog lists: a folder as 資料夾, each time with 上午 or 下午 and no B.
    void listIsChinese_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("open") << int(QFileDialog::AcceptOpen);
        QTest::newRow("save") << int(QFileDialog::AcceptSave);
    }
    void listIsChinese() {
        QFETCH(int, mode);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("舊檔")));
        QFile file(folder.filePath(QStringLiteral("people.vcf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto dialog =
            FileChooser::dialog(nullptr, QStringLiteral("選擇檔案"), QFileDialog::AcceptMode(mode),
                                QStringLiteral("所有檔案 (*)"));
        // Only Qt's own dialog is built of widgets; with a native one the search for the tree view
        // below would find nothing.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(folder.path());
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
        QVERIFY(list != nullptr);
        QAbstractItemModel* shown = list->model();
        QVERIFY(qobject_cast<ReadableDates*>(shown) != nullptr);
        // The root index comes from the view, so it belongs to the same model that the rows are
        // asked from.
        const QModelIndex root = list->rootIndex();
        // Qt's file system model reads the folder in the background, so the rows may arrive after
        // the window shows; this waits for both.
        QTRY_COMPARE(shown->rowCount(root), 2);
        for (int row = 0; row < 2; ++row) {
            const QString name = shown->index(row, 0, root).data().toString();
            const QString type = shown->index(row, 2, root).data().toString();
            const QString time =
                shown->index(row, ReadableDates::kModifiedColumn, root).data().toString();
            if (name == u"舊檔") QCOMPARE(type, QStringLiteral("資料夾"));
            // Both entries were made just now, so the time of the run decides which half of the
            // day appears.
            QVERIFY2(!time.contains(u'B') && (time.contains(QStringLiteral("上午")) ||
                                              time.contains(QStringLiteral("下午"))),
                     qPrintable(name + u' ' + time));
        }
    }
};

// Widgets need a QApplication, which this macro creates before the first slot uses qApp.
QTEST_MAIN(tst_FileChooser)
#include "tst_FileChooser.moc"
