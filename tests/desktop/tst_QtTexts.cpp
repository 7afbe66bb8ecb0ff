// Qt's own texts are Traditional Chinese under any locale, in both programs: run with
// LANG=C, once after the phone book's set-up and once after the uninstaller's
// (CORVILO_TEST_PROGRAM=phonebook or uninstaller).
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>

#include "AppSetup.h"
#include "QtTranslations.h"
#include "SampleWindows.h"
#include "UninstallerSetup.h"
#include "frmmain.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

QStringList captionsOf(QMenu& menu) {
    QStringList captions;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) captions << action->text().section(u'\t', 0, 0);
    }
    return captions;
}

}  // namespace

class tst_QtTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLocaleIsNotChinese() { QCOMPARE(QLocale::system().name(), u"C"_qs); }

    void textBoxContextMenuIsChinese() {
        std::unique_ptr<SampleWindows> windows;
        QLineEdit* box = nullptr;
        QLineEdit plainBox;
        if (qEnvironmentVariable("CORVILO_TEST_PROGRAM") == u"phonebook") {
            // A text box of the real main window.
            windows = std::make_unique<SampleWindows>();
            box = windows->mainWindow().findChild<QLineEdit*>(QStringLiteral("txtcname"));
        } else {
            corvilo::UninstallerSetup::configure();
            box = &plainBox;
        }
        QVERIFY(box != nullptr);
        const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
        const QStringList captions = captionsOf(*menu);
        QVERIFY2(captions.contains(u"全部選擇"_qs), qPrintable(captions.join(u", ")));
        QVERIFY2(!captions.contains(u"Select All"_qs), qPrintable(captions.join(u", ")));
    }

    void aMissingCatalogueFolderLoadsNothing() {
        // The program then runs with Qt's English texts; nothing fails.
        QVERIFY(!corvilo::platform::QtTranslations::install(*qApp, QStringLiteral("/nonexistent")));
    }
};

QTEST_MAIN(tst_QtTexts)
#include "tst_QtTexts.moc"
