/*
 * Looks up windows by title and compares the handle with the window the test made itself. X11
 * tests create windows over one xcb connection, sync it so the server has handled every request,
 * point DISPLAY at that server and only then let a WindowFinder search. Other tests use a widget
 * of this process, a DISPLAY without a server, or a handler in place of the search. The Xvfb
 * server is shared by the whole run, so each helper undoes its changes when its scope ends.
 */
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "RequiredComponent.h"
#include "WindowFinder.h"
#include "XvfbDisplay.h"

using namespace corvilo::test;

using corvilo::platform::WindowFinder;

namespace {

// DISPLAY set to a value for as long as the object lives.
class DisplayVariable {
public:
    // A null string means "unset", which differs from an empty value. The old state is saved in
    // the initialisers, before the body changes the variable.
    explicit DisplayVariable(const QString& value)
        : saved_(qgetenv("DISPLAY")), hadValue_(qEnvironmentVariableIsSet("DISPLAY")) {
        if (value.isNull()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", value.toLatin1());
        }
    }
    ~DisplayVariable() {
        if (hadValue_) {
            qputenv("DISPLAY", saved_);
        } else {
            qunsetenv("DISPLAY");
        }
    }
    // A copy would restore the old value a second time, possibly over a newer one.
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    QByteArray saved_;
    // Tells a DISPLAY that was set but empty from one that was not set, since saved_ is empty in
    // both cases.
    bool hadValue_;
};

// Windows made with raw xcb on a display, as another program (the dialer) would make them.
class X11Windows {
public:
    explicit X11Windows(const QString& display)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
        // xcb_connect reports failure through the connection's error state and not by a null
        // pointer. On failure root_ stays 0 and isValid() returns false.
        if (xcb_connection_has_error(connection_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        netWmName_ = atom("_NET_WM_NAME");
        utf8String_ = atom("UTF8_STRING");
        compoundText_ = atom("COMPOUND_TEXT");
        clientList_ = atom("_NET_CLIENT_LIST");
    }
    ~X11Windows() {
        // A property on the root window is not removed when the client that set it disconnects, so
        // a list left here could name dead windows to the next row. The flush sends the deletion,
        // which would otherwise sit in the output buffer when the connection closes.
        xcb_delete_property(connection_, root_, clientList_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);  // the server destroys this client's windows
    }
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool isValid() const { return xcb_connection_has_error(connection_) == 0 && root_ != 0; }

    // A window `depth` levels below the root (1: a child of the root), mapped.
    xcb_window_t create(int depth) {
        // Builds a chain from the root down, each window the parent of the next, and returns the
        // innermost. With depth 3 the result has two untitled ancestors below the root, like a
        // client inside a window manager's frames. Depth must be at least 1, as 0 gives no window.
        xcb_window_t parent = root_;
        xcb_window_t window = 0;
        for (int level = 0; level < depth; ++level) {
            window = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 100, 50, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(connection_, window);
            parent = window;
        }
        return window;
    }
    void setNetWmName(xcb_window_t window, const QByteArray& utf8) {
        setText(window, netWmName_, utf8String_, utf8);
    }
    void setWmName(xcb_window_t window, const QByteArray& text, bool utf8) {
        // The property's type tells the reader how to decode the bytes: STRING stands for Latin-1,
        // UTF8_STRING for UTF-8.
        setText(window, XCB_ATOM_WM_NAME, utf8 ? utf8String_ : xcb_atom_t(XCB_ATOM_STRING), text);
    }
    void setCompoundTextWmName(xcb_window_t window, const QByteArray& text) {
        setText(window, XCB_ATOM_WM_NAME, compoundText_, text);
    }
    void listClients(const std::vector<xcb_window_t>& windows) {
        // With format 32 the length counts window ids, not bytes; setText uses format 8, where the
        // two are the same. Replace mode drops the earlier list.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, clientList_, XCB_ATOM_WINDOW,
                            32, static_cast<uint32_t>(windows.size()), windows.data());
    }
    // Waits until the server has done everything asked so far.
    void sync() {
        // The server handles one connection's requests in order, so a reply to this harmless query
        // proves that the earlier ones are done. The finder is not bound by this connection's
        // order and could otherwise search before the windows or titles exist. The focus itself is
        // of no interest, and the reply is freed because xcb allocates it for the caller.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_atom_t atom(const char* name) {
        const auto cookie =
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 const QByteArray& text) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                            static_cast<uint32_t>(text.size()), text.constData());
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
    xcb_atom_t compoundText_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
};

const QByteArray kCallWindow = QStringLiteral("通話中").toLocal8Bit();

}  // namespace

// The window lookup: this program's windows, every client window of a real X server
// (Xvfb, started here) read through xcb, and the seam.
class tst_WindowFinder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void x11ClientWindows_data();
    void x11ClientWindows();
    void compoundTextTitle_data();
    void compoundTextTitle();
    void realClientWithACompoundTextTitle();
    void noDisplayFindsNothing_data();
    void noDisplayFindsNothing();
    void ownWindowIsFound();
    void handlerAnswersInstead();

private:
    // Stays null when Xvfb is not installed; the X11 tests check it before they use it.
    std::unique_ptr<XvfbDisplay> display_;
};

void tst_WindowFinder::initTestCase() {
    // A missing Xvfb is no failure here, so the tests that need no server still run. One that is
    // installed but does not start fails the whole run.
    if (!XvfbDisplay::installed()) return;
    display_ = std::make_unique<XvfbDisplay>();
    QVERIFY2(display_->isRunning(), "Xvfb is installed but did not start");
}

void tst_WindowFinder::cleanupTestCase() {
    display_.reset();
}

void tst_WindowFinder::x11ClientWindows_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QByteArray>("netWmName");  // empty: not set
    QTest::addColumn<QByteArray>("wmName");     // empty: not set
    QTest::addColumn<bool>("wmNameUtf8");
    QTest::addColumn<bool>("listed");        // in the root's _NET_CLIENT_LIST
    QTest::addColumn<QByteArray>("sought");  // in the locale's encoding
    QTest::addColumn<bool>("found");
    const QByteArray call =
        QByteArrayLiteral("\xE9\x80\x9A\xE8\xA9\xB1\xE4\xB8\xAD");  // 通話中 in UTF-8
    QTest::newRow("_NET_WM_NAME") << 1 << call << QByteArray() << false << false << kCallWindow
                                  << true;
    QTest::newRow("WM_NAME as UTF8_STRING")
        << 1 << QByteArray() << call << true << false << kCallWindow << true;
    // The byte E9 is é in Latin-1, while the sought title is in the locale's encoding, C3 A9 under
    // UTF-8. A match therefore needs a conversion, not a byte comparison.
    QTest::newRow("WM_NAME as Latin-1")
        << 1 << QByteArray() << QByteArrayLiteral("Appel en cours \xE9") << false << false
        << QStringLiteral("Appel en cours é").toLocal8Bit() << true;
    // WM_NAME does hold the sought title, but it must not be consulted once _NET_WM_NAME is set.
    QTest::newRow("_NET_WM_NAME wins over WM_NAME")
        << 1 << QByteArrayLiteral("Other") << call << true << false << kCallWindow << false;
    QTest::newRow("a longer title is not equal")
        << 1 << QByteArray(call + " 1") << QByteArray() << false << false << kCallWindow << false;
    // Six bytes are the first two characters, three bytes each.
    QTest::newRow("a shorter title is not equal")
        << 1 << call.left(6) << QByteArray() << false << false << kCallWindow << false;
    // A title fetched only in part would compare unequal to these 300 bytes.
    QTest::newRow("a long title read whole") << 1 << QByteArray(300, 'x') << QByteArray() << false
                                             << false << QByteArray(300, 'x') << true;
    QTest::newRow("inside a window manager's frame")
        << 3 << call << QByteArray() << false << false << kCallWindow << true;
    // At depth 5 a titled window is out of reach of the tree search; the next row differs only in
    // being listed, and is found.
    QTest::newRow("deep in the tree, unlisted")
        << 5 << call << QByteArray() << false << false << kCallWindow << false;
    QTest::newRow("deep in the tree, in the client list")
        << 5 << call << QByteArray() << false << true << kCallWindow << true;
    // Being listed is not enough: a window without either title property must be passed over.
    QTest::newRow("no title at all")
        << 1 << QByteArray() << QByteArray() << false << true << kCallWindow << false;
}

void tst_WindowFinder::x11ClientWindows() {
    CORVILO_REQUIRE_COMPONENT(display_, QStringLiteral("Xvfb"));
    QFETCH(int, depth);
    QFETCH(QByteArray, netWmName);
    QFETCH(QByteArray, wmName);
    QFETCH(bool, wmNameUtf8);
    QFETCH(bool, listed);
    QFETCH(QByteArray, sought);
    QFETCH(bool, found);

    X11Windows windows(display_->name());
    QVERIFY(windows.isValid());
    // A second window with another title shows that the match goes by title and not by position.
    const xcb_window_t decoy = windows.create(1);
    windows.setNetWmName(decoy, QByteArrayLiteral("Corvilo"));
    const xcb_window_t window = windows.create(depth);
    if (!netWmName.isEmpty()) windows.setNetWmName(window, netWmName);
    if (!wmName.isEmpty()) windows.setWmName(window, wmName, wmNameUtf8);
    if (listed) windows.listClients({decoy, window});
    windows.sync();

    // Declared before the finder, so DISPLAY names the test server for the finder's whole life.
    const DisplayVariable variable(display_->name());
    WindowFinder finder;
    const WindowFinder::Handle handle = finder.find(sought);
    QCOMPARE(handle, found ? WindowFinder::Handle(window) : WindowFinder::Handle(0));
    QCOMPARE(finder.find(QByteArrayLiteral("Corvilo")),
             WindowFinder::Handle(decoy));  // the same connection again
}

void tst_WindowFinder::compoundTextTitle_data() {
    QTest::addColumn<QByteArray>("wmName");  // COMPOUND_TEXT bytes
    QTest::addColumn<bool>("found");
    // 通話中 in JIS X 0208 (ESC $ ( B), as xmessage sets it.
    const QByteArray jis = QByteArrayLiteral("\x1b$(BDLOCCf");
    QTest::newRow("JIS X 0208 segment") << jis << true;
    QTest::newRow("UTF-8 segment (ESC % G)")
        << QByteArrayLiteral("\x1b%G\xE9\x80\x9A\xE8\xA9\xB1\xE4\xB8\xAD\x1b%@") << true;
    QTest::newRow("a shorter title") << QByteArrayLiteral("\x1b$(BDLOC") << false;
    // ESC ( B switches back to ASCII, so the title decodes to 通話中 followed by " 1".
    QTest::newRow("a longer title, ASCII after") << QByteArray(jis + "\x1b(B 1") << false;
    QTest::newRow("Latin-1 right half (ESC - A)") << QByteArrayLiteral("\x1b-A\xE9") << false;
}

void tst_WindowFinder::compoundTextTitle() {
    CORVILO_REQUIRE_COMPONENT(display_, QStringLiteral("Xvfb"));
    QFETCH(QByteArray, wmName);
    QFETCH(bool, found);
    X11Windows windows(display_->name());
    QVERIFY(windows.isValid());
    const xcb_window_t window = windows.create(1);
    windows.setCompoundTextWmName(window, wmName);
    windows.sync();
    const DisplayVariable variable(display_->name());
    WindowFinder finder;
    QCOMPARE(finder.find(kCallWindow),
             found ? WindowFinder::Handle(window) : WindowFinder::Handle(0));
}

void tst_WindowFinder::realClientWithACompoundTextTitle() {
    CORVILO_REQUIRE_COMPONENT(display_, QStringLiteral("Xvfb"));
    CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(QStringLiteral("xmessage")),
                              QStringLiteral("xmessage (x11-utils)"));
    // An Xt program sets a title outside Latin-1 as COMPOUND_TEXT only.
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_->name());
    // The title is passed as UTF-8, and the client needs a UTF-8 locale to read it as these
    // characters.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("xmessage"),
                 {QStringLiteral("-title"), QStringLiteral("通話中"), QStringLiteral("Corvilo")});
    QVERIFY(client.waitForStarted());
    // A failed check returns from the test early; the guard still ends the client, and does so
    // before the QProcess is destroyed.
    const auto stop = qScopeGuard([&client] {
        client.kill();
        client.waitForFinished();
    });
    const DisplayVariable variable(display_->name());
    WindowFinder finder;
    WindowFinder::Handle handle = 0;
    QDeadlineTimer deadline(20000);  // until the client has mapped its window
    // A started process need not have a window yet, so the search is repeated. The state check
    // gives up at once if the client exits, and qWait runs the event loop through which QProcess
    // notices that.
    while (handle == 0 && !deadline.hasExpired() && client.state() == QProcess::Running) {
        handle = finder.find(kCallWindow);
        if (handle == 0) QTest::qWait(20);
    }
    QVERIFY2(handle != 0, "the xmessage window titled 通話中 was not found");
    // The window is still on screen, so a 0 here shows that the beginning of a title does not
    // match.
    QCOMPARE(finder.find(QStringLiteral("通話").toLocal8Bit()), WindowFinder::Handle(0));
}

void tst_WindowFinder::noDisplayFindsNothing_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("DISPLAY unset") << QString();
    // A display number at which no server is expected, so the connection attempt itself fails.
    QTest::newRow("DISPLAY names no server") << QStringLiteral(":32000");
}

void tst_WindowFinder::noDisplayFindsNothing() {
    QFETCH(QString, display);
    const DisplayVariable variable(display);
    WindowFinder finder;
    QCOMPARE(finder.find(kCallWindow), WindowFinder::Handle(0));
}

void tst_WindowFinder::ownWindowIsFound() {
    // With DISPLAY unset the lookup cannot go through an X server, so a hit has to come from this
    // program's own windows.
    const DisplayVariable variable{QString()};
    auto window = std::make_unique<QWidget>();
    // The trailing blank makes the title one character longer than the sought one.
    window->setWindowTitle(QStringLiteral("通話中 "));
    window->show();
    WindowFinder finder;
    QCOMPARE(finder.find(kCallWindow), WindowFinder::Handle(0));  // the whole title must equal
    window->setWindowTitle(QStringLiteral("通話中"));
    // The handle's value is up to the platform, so only its being non-zero is checked.
    QVERIFY(finder.find(kCallWindow) != 0);
    window.reset();
    // The destroyed window must be gone from the next lookup, with no handle remembered from the
    // last one.
    QCOMPARE(finder.find(kCallWindow), WindowFinder::Handle(0));
}

void tst_WindowFinder::handlerAnswersInstead() {
    QByteArray asked;
    const corvilo::platform::ScopedOverride answering(WindowFinder::seam(),
                                                      [&asked](const QByteArray& title) {
                                                          asked = title;
                                                          return WindowFinder::Handle(42);
                                                      });
    WindowFinder finder;
    // No window has the handle 42, so this answer can only be the lambda's.
    QCOMPARE(finder.find(kCallWindow), WindowFinder::Handle(42));
    QCOMPARE(asked, kCallWindow);
}

// A QWidget needs a full application object, which this macro creates before the tests run.
QTEST_MAIN(tst_WindowFinder)
#include "tst_WindowFinder.moc"
