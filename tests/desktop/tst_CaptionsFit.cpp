// Every caption of every window of both programs fits its control whatever the desktop's
// font: run under a real X server with Qt's KDE platform theme set to the font size in
// CORVILO_TEST_THEME_POINTS, and with QT_FONT_DPI or QT_SCALE_FACTOR from the test's
// environment.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "CaptionCheck.h"
#include "Fonts.h"
#include "Form1.h"
#include "SampleWindows.h"
#include "XvfbDisplay.h"
#include "frmAbout.h"
#include "frmmain.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

namespace {

int requestedThemePoints() {
    return qEnvironmentVariableIntValue("CORVILO_TEST_THEME_POINTS");
}

// The desktop's font as the theme handed it to Qt, before the programs' own set-up.
QFont& themeFont() {
    static QFont font;
    return font;
}

// Qt's KDE theme reads the desktop font from kdeglobals in XDG_CONFIG_HOME.
bool configureTheme(const QTemporaryDir& config, int points) {
    QFile globals(config.filePath(QStringLiteral("kdeglobals")));
    if (!globals.open(QIODevice::WriteOnly)) return false;
    const QByteArray font = "Noto Sans," + QByteArray::number(points) + ",-1,5,50,0,0,0,0,0";
    globals.write("[General]\nfont=" + font + "\nmenuFont=" + font + "\ntoolBarFont=" + font +
                  "\n");
    globals.close();
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("KDE_SESSION_VERSION", "5");
    qputenv("KDE_FULL_SESSION", "true");
    qputenv("QT_QPA_PLATFORMTHEME", "kde");
    return true;
}

}  // namespace

class tst_CaptionsFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDesktopFontIsTheRequestedOne() {
        // Without this the test would measure the programs under Qt's default font only.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_qs);
        QCOMPARE(themeFont().pointSize(), requestedThemePoints());
    }

    // Without any face of the list the programs still start, in a face the system has.
    void aMissingFaceFallsBackToAnInstalledOne() {
        if (!qEnvironmentVariableIsSet("CORVILO_TEST_WITHOUT_MING_FACES"))
            QSKIP("the Ming faces are installed here");
        const QStringList installed = QFontDatabase::families();
        for (const QString& face : corvilo::platform::Fonts::mingFamilies())
            QVERIFY2(!installed.contains(face), qPrintable(face));
        const QFontInfo shown(windows_.mainWindow().font());
        QVERIFY2(installed.contains(shown.family()), qPrintable(shown.family()));
        QVERIFY(QFontMetrics(windows_.mainWindow().font()).horizontalAdvance(u"Corvilo"_qs) > 0);
    }

    void everyCaptionFits_data() {
        QTest::addColumn<QString>("window");
        for (const char* name : {"main window", "grid", "search", "about", "uninstaller",
                                 "message box", "context menu"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyCaptionFits() {
        QFETCH(QString, window);
        QWidget* shown = open(window);
        QVERIFY(shown != nullptr);
        // The programs' fixed face and size, not the desktop's.
        QCOMPARE(shown->font().pixelSize(), 12);
        const QStringList clipped = clippedCaptions(*shown);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
    }

    // The browse grid covers the record view whole, also at scale 2: none of the labels or
    // buttons beneath may show through. The grid's area looks the same with and without
    // them.
    void gridHidesTheRecordView() {
        frmmain& window = windows_.mainWindow();
        windows_.showGrid(true);
        QWidget* grid = window.findChild<QWidget*>(QStringLiteral("DG1"));
        QVERIFY(grid != nullptr && grid->isVisible());
        const QRect area = grid->geometry();
        const QImage withRecordView = window.clientArea()->grab(area).toImage();
        QList<QWidget*> hidden;
        for (QWidget* child :
             window.clientArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child != grid && child->isVisible()) {
                child->hide();
                hidden << child;
            }
        }
        const QImage alone = window.clientArea()->grab(area).toImage();
        for (QWidget* child : hidden) child->show();
        windows_.showGrid(false);
        QVERIFY(!hidden.isEmpty());
        QCOMPARE(withRecordView, alone);
    }

private:
    QWidget* open(const QString& window) {
        if (window == u"main window") {
            windows_.showGrid(false);
            return &windows_.mainWindow();
        }
        if (window == u"grid") {
            windows_.showGrid(true);
            return &windows_.mainWindow();
        }
        if (window == u"search") return windows_.openSearch();
        if (window == u"about") return windows_.openAbout();
        if (window == u"uninstaller") return &windows_.uninstaller();
        if (window == u"message box") return &windows_.messageBox();
        if (window == u"context menu") {
            // A text box's context menu is a window of its own; it must not fall back on
            // the desktop's font.
            contextMenu_.reset(windows_.mainWindow()
                                   .findChild<QLineEdit*>(QStringLiteral("txtcname"))
                                   ->createStandardContextMenu());
            contextMenu_->popup(QPoint(10, 10));
            SampleWindows::settle(*contextMenu_);
            return contextMenu_.get();
        }
        return nullptr;
    }

    SampleWindows windows_;
    std::unique_ptr<QMenu> contextMenu_;
};

int main(int argc, char** argv) {
    XvfbDisplay display;
    QTemporaryDir config;
    if (!display.isRunning() || !config.isValid() ||
        !configureTheme(config, requestedThemePoints())) {
        qCritical("cannot start Xvfb with a platform theme");
        return 1;
    }
    qputenv("DISPLAY", display.name().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    themeFont() = QApplication::font();
    tst_CaptionsFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CaptionsFit.moc"
