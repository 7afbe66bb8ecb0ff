// CorviloExchange's window for the keyboard and screen readers: Tab follows the layout,
// every control has a name and every box the caption beside it as its label, each caption
// a mnemonic of its own; a contact file dragged onto the window opens on the import page;
// a list box too narrow for its choice ends the text with an ellipsis.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "ElidingComboBox.h"
#include "ExchangeWindow.h"
#include "ImportPage.h"
#include "JobProgress.h"
#include "MessageBoxRecorder.h"
#include "SyncPage.h"

using namespace corvilo::exchange;
using namespace corvilo::test;

namespace {

// The controls Tab stops at on `page`, from its first one, in the order Tab visits them.
QList<QWidget*> tabStops(QWidget& page) {
    QList<QWidget*> stops;
    QWidget* first = nullptr;
    for (QWidget* widget = page.nextInFocusChain(); widget != &page;
         widget = widget->nextInFocusChain()) {
        // What Tab skips: hidden or disabled controls, and the parts of one (an editable
        // list box's text field passes its focus on to the box).
        if (!page.isAncestorOf(widget) || !widget->isVisibleTo(&page) || !widget->isEnabled() ||
            widget->focusProxy() != nullptr || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        if (widget == first) break;
        if (first == nullptr) first = widget;
        stops.append(widget);
    }
    return stops;
}

QString describe(const QWidget& widget) {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(widget.metaObject()->className()),
                                       widget.objectName());
}

QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// What a control says it is: a caption, a button's text, a tab's.
QString captionOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    return {};
}

// The key of the mnemonic in `caption` ("檔案(&F):" has F), or nothing.
std::optional<QChar> mnemonicOf(const QString& caption) {
    for (qsizetype at = caption.indexOf(u'&'); at >= 0 && at + 1 < caption.size();
         at = caption.indexOf(u'&', at + 2)) {
        if (caption[at + 1] != u'&') return caption[at + 1].toUpper();
    }
    return std::nullopt;
}

QMimeData* filesDragged(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setText(urls.isEmpty() ? QString() : urls.first().toString());
    return data;
}

// Drags `data` onto `target` and drops it there, as the window system delivers a drag;
// whether the drop was taken.
bool drop(QWidget& target, QMimeData* data) {
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropped);
    return dropped.isAccepted();
}

}  // namespace

class tst_ExchangeKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { messages_.emplace(); }
    void cleanup() { messages_.reset(); }

    void tabFollowsTheLayout_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("import") << 0;
        QTest::newRow("export") << 1;
        QTest::newRow("sync") << 2;
    }
    // Each stop stands below the one before it, or on its row to its right.
    void tabFollowsTheLayout() {
        QFETCH(int, page);
        ExchangeWindow window;
        window.pages()->setCurrentIndex(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget& shown = *window.pages()->currentWidget();
        const QList<QWidget*> stops = tabStops(shown);
        QVERIFY(stops.size() >= 4);
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QRect before(stops[i - 1]->mapTo(&shown, QPoint()), stops[i - 1]->size());
            const QRect after(stops[i]->mapTo(&shown, QPoint()), stops[i]->size());
            const bool sameRow =
                after.center().y() > before.top() && after.center().y() < before.bottom();
            const bool onward =
                sameRow ? after.left() > before.left() : after.center().y() > before.center().y();
            QVERIFY2(onward, qPrintable(QStringLiteral("%1 at %2,%3 comes after %4 at %5,%6")
                                            .arg(describe(*stops[i]))
                                            .arg(after.x())
                                            .arg(after.y())
                                            .arg(describe(*stops[i - 1]))
                                            .arg(before.x())
                                            .arg(before.y())));
        }
    }

    // Every control Tab reaches has a name; every text box and list box is labelled by
    // the caption beside it.
    void everyControlNamedAndLabelled() {
        ExchangeWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int index = 0; index < window.pages()->count(); ++index) {
            window.pages()->setCurrentIndex(index);
            for (QWidget* control : tabStops(*window.pages()->currentWidget())) {
                QAccessibleInterface* reader = accessible(control);
                QVERIFY(reader != nullptr);
                QVERIFY2(!reader->text(QAccessible::Name).isEmpty(),
                         qPrintable(describe(*control)));
                if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control))
                    continue;
                // The caption beside it; Qt adds a group box around it as a second label.
                // On Linux Qt names a list box by its choice, as AT-SPI readers expect, so
                // only a text box's name is its caption's words.
                const bool textBox = qobject_cast<QLineEdit*>(control) != nullptr;
                bool captioned = false;
                for (const auto& [label, relation] : reader->relations(QAccessible::Label)) {
                    captioned = captioned ||
                                (label->role() == QAccessible::StaticText &&
                                 (!textBox || label->text(QAccessible::Name)
                                                  .startsWith(reader->text(QAccessible::Name))));
                }
                QVERIFY2(captioned,
                         qPrintable(describe(*control) + u' ' + reader->text(QAccessible::Name)));
            }
        }
        QCOMPARE(accessible(&window)->role(), QAccessible::Window);
    }

    // Each page's captions and buttons, and the tabs, have a mnemonic, none the same as
    // another's on that page or a tab's.
    void mnemonicsOfTheirOwn() {
        ExchangeWindow window;
        QSet<QChar> tabs;
        for (int index = 0; index < window.pages()->count(); ++index) {
            const auto key = mnemonicOf(window.pages()->tabText(index));
            QVERIFY2(key && !tabs.contains(*key), qPrintable(window.pages()->tabText(index)));
            tabs.insert(*key);
        }
        for (int index = 0; index < window.pages()->count(); ++index) {
            QSet<QChar> taken = tabs;
            for (QWidget* widget : window.pages()->widget(index)->findChildren<QWidget*>()) {
                const QString caption = captionOf(*widget);
                const auto* label = qobject_cast<QLabel*>(widget);
                // Only a caption that moves the focus, and any button, has one.
                if (caption.isEmpty() ||
                    (label != nullptr && label->buddy() == nullptr && !caption.contains(u'&')))
                    continue;
                if (label != nullptr && label->parentWidget() != nullptr &&
                    label->parentWidget()->objectName() == u"columnPicker")
                    continue;  // nine field captions: Tab reaches them in a row
                const auto key = mnemonicOf(caption);
                QVERIFY2(key, qPrintable(caption));
                QVERIFY2(!taken.contains(*key), qPrintable(caption));
                taken.insert(*key);
            }
        }
    }

    void contactFileDropped_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("vCard") << QStringLiteral("people.vcf") << true;
        QTest::newRow("vCard, upper case") << QStringLiteral("PEOPLE.VCF") << true;
        QTest::newRow("CSV") << QStringLiteral("export.csv") << true;
        QTest::newRow("Access") << QStringLiteral("book.mdb") << true;
        QTest::newRow("Access 2007") << QStringLiteral("book.accdb") << true;
        QTest::newRow("text") << QStringLiteral("notes.txt") << false;
    }
    // Dropped even on the export page's file box, a contact file opens on the import page;
    // any other file the window refuses.
    void contactFileDropped() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王小明\r\nEND:VCARD\r\n");
        file.close();
        ExchangeWindow window;
        window.pages()->setCurrentIndex(1);
        auto* exportFile = window.findChild<QLineEdit*>(QStringLiteral("exportFile"));
        QVERIFY(exportFile);
        QMimeData* data = filesDragged({QUrl::fromLocalFile(path)});
        // A text box takes any other file's address as text, as text boxes do.
        QCOMPARE(drop(taken ? static_cast<QWidget&>(*exportFile) : *window.pages(), data), taken);
        delete data;
        QVERIFY(exportFile->text().isEmpty());
        auto* page = window.findChild<ImportPage*>();
        QCOMPARE(window.pages()->currentWidget() == page, taken);
        QCOMPARE(page->request().file, taken ? path : QString());
    }

    void moreThanOneFileOrAFolderRefused() {
        QTemporaryDir folder;
        const QString a = folder.filePath(QStringLiteral("a.vcf"));
        const QString b = folder.filePath(QStringLiteral("b.vcf"));
        for (const QString& path : {a, b}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("cards.vcf")));
        ExchangeWindow window;
        QWidget& page = *window.pages()->currentWidget();
        for (const QList<QUrl>& urls :
             {QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)},
              QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("cards.vcf")))},
              QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.vcf"))}}) {
            QMimeData* data = filesDragged(urls);
            QVERIFY(!drop(page, data));
            delete data;
        }
        QVERIFY(window.findChild<ImportPage*>()->request().file.isEmpty());
    }

    // At the window's narrowest, every line of a sync's summary fits the page: none wraps,
    // so no word is broken between its characters.
    void syncSummaryLinesFit() {
        ExchangeWindow window;
        window.pages()->setCurrentIndex(2);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(window.minimumSize());
        QApplication::processEvents();
        auto* summary = window.findChild<QLabel*>(QStringLiteral("summary"));
        QVERIFY(summary);
        for (const QString& text : {SyncPage::summaryText(12345, 67890, 1234, 5678, 0),
                                    SyncPage::summaryText(12345, 67890, 1234, 5678, 4321)}) {
            for (const QString& line : text.split(u'\n')) {
                QVERIFY2(summary->fontMetrics().horizontalAdvance(line) <= summary->width(),
                         qPrintable(QStringLiteral("%1: %2 > %3")
                                        .arg(line)
                                        .arg(summary->fontMetrics().horizontalAdvance(line))
                                        .arg(summary->width())));
            }
        }
    }

    // Esc in a job's progress dialog cancels the job, as its 取消 button does.
    void escapeCancelsAJob() {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        JobProgress progress(&owner, QStringLiteral("匯入中…"));
        const auto handler = progress.handler();
        QVERIFY(handler(1, 1000));
        QProgressDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = owner.findChild<QProgressDialog*>()) != nullptr &&
                    (handler(2, 1000), dialog->isVisible()));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!handler(3, 1000));
    }

    // A choice too long for the box ends in an ellipsis; one that fits is shown whole.
    void longChoiceEndsWithAnEllipsis() {
        ElidingComboBox box;
        const QString longChoice = QStringLiteral("姓名取自 First Name、Middle Name、Last Name");
        box.addItems({QStringLiteral("(不對應)"), longChoice});
        box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box.setMinimumContentsLength(8);
        box.resize(box.sizeHint());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.shownText(), QStringLiteral("(不對應)"));
        box.setCurrentIndex(1);
        QVERIFY2(box.shownText().endsWith(u'…'), qPrintable(box.shownText()));
        QVERIFY(longChoice.startsWith(box.shownText().chopped(1)));
        box.resize(box.fontMetrics().horizontalAdvance(longChoice) * 2, box.height());
        QCOMPARE(box.shownText(), longChoice);
    }

private:
    std::optional<MessageBoxRecorder> messages_;
};

QTEST_MAIN(tst_ExchangeKeyboard)
#include "tst_ExchangeKeyboard.moc"
