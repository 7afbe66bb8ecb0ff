#include "X11WindowTitles.h"

#include <xcb/xcb.h>

#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "X11CompoundText.h"

namespace corvilo::platform {

namespace {

// How deep below each root the tree walk looks: a client window sits directly below the
// root, or one or two frame windows down when a window manager reparents it.
constexpr int kTreeDepth = 3;

template <typename Reply>
struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> roots(xcb_connection_t* connection) {
    std::vector<xcb_window_t> found;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0;
         xcb_screen_next(&it)) {
        found.push_back(it.data->root);
    }
    return found;
}

// The root's _NET_CLIENT_LIST, or nothing when no window manager keeps one.
std::optional<std::vector<xcb_window_t>> clientList(xcb_connection_t* connection, xcb_window_t root,
                                                    xcb_atom_t list) {
    if (list == XCB_ATOM_NONE) return std::nullopt;
    constexpr uint32_t kMostWindows = 1u << 16;
    const auto cookie =
        xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, kMostWindows);
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(windows, windows + count);
}

// The windows below `root`, `levels` deep; each level's queries go out together.
std::vector<xcb_window_t> treeBelow(xcb_connection_t* connection, xcb_window_t root, int levels) {
    std::vector<xcb_window_t> found;
    std::vector<xcb_window_t> level{root};
    for (int depth = 0; depth < levels && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(level.size());
        for (const xcb_window_t window : level)
            cookies.push_back(xcb_query_tree(connection, window));
        std::vector<xcb_window_t> next;
        for (const auto cookie : cookies) {
            const ReplyPtr<xcb_query_tree_reply_t> reply(
                xcb_query_tree_reply(connection, cookie, nullptr));
            if (!reply) continue;
            const xcb_window_t* children = xcb_query_tree_children(reply.get());
            next.insert(next.end(), children,
                        children + xcb_query_tree_children_length(reply.get()));
        }
        found.insert(found.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return found;
}

struct Title {
    QString text;
    bool complete = true;  // false when the window's title goes on beyond what was read
};

enum class TextEncoding { Utf8, Latin1, CompoundText, Locale };

// A window's title from a property reply; nothing when the window lacks the property.
std::optional<Title> titleOf(const xcb_get_property_reply_t* reply, TextEncoding encoding,
                             X11CompoundText& compoundText) {
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    Title title;
    title.complete = reply->bytes_after == 0;
    switch (encoding) {
        case TextEncoding::Utf8:
            title.text = QString::fromUtf8(bytes, length);
            break;
        case TextEncoding::Latin1:
            title.text = QString::fromLatin1(bytes, length);
            break;
        case TextEncoding::CompoundText: {
            const std::optional<QString> text = compoundText.decode(QByteArray(bytes, length));
            if (!text) return Title{QString(), false};  // unreadable: matches nothing
            title.text = *text;
            break;
        }
        case TextEncoding::Locale:
            title.text = QString::fromLocal8Bit(bytes, length);
            break;
    }
    return title;
}

// WM_NAME is Latin-1 (type STRING) or COMPOUND_TEXT by the ICCCM; some programs set it as
// UTF8_STRING. Any other type is read in the locale's encoding, the nearest thing at hand.
TextEncoding encodingOf(const xcb_get_property_reply_t* reply, xcb_atom_t utf8String,
                        xcb_atom_t compoundText) {
    if (reply == nullptr || reply->type == XCB_ATOM_STRING) return TextEncoding::Latin1;
    if (utf8String != XCB_ATOM_NONE && reply->type == utf8String) return TextEncoding::Utf8;
    if (compoundText != XCB_ATOM_NONE && reply->type == compoundText)
        return TextEncoding::CompoundText;
    return TextEncoding::Locale;
}

// Property units (4 bytes) to read for a title: one more byte than the longest encoding of
// `title` takes tells a longer title from an equal one. COMPOUND_TEXT spends up to four
// bytes on each switch of character set, so WM_NAME is read more generously.
uint32_t unitsToRead(const QString& title, bool wmName) {
    const auto utf8 = static_cast<uint32_t>(title.toUtf8().size());
    return (wmName ? utf8 * 3 + 8 : utf8) / 4 + 2;
}

}  // namespace

struct X11WindowTitles::Atoms {
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
};

std::unique_ptr<X11WindowTitles> X11WindowTitles::connect() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11WindowTitles>(new X11WindowTitles(connection));
}

X11WindowTitles::X11WindowTitles(xcb_connection_t* connection)
    : connection_(connection),
      atoms_(std::make_unique<Atoms>()),
      compoundText_(std::make_unique<X11CompoundText>()) {
    atoms_->clientList = existingAtom(connection_, "_NET_CLIENT_LIST");
    atoms_->netWmName = existingAtom(connection_, "_NET_WM_NAME");
    atoms_->utf8String = existingAtom(connection_, "UTF8_STRING");
    atoms_->compoundText = existingAtom(connection_, "COMPOUND_TEXT");
}

X11WindowTitles::~X11WindowTitles() {
    xcb_disconnect(connection_);
}

std::uint32_t X11WindowTitles::find(const QString& title) {
    if (xcb_connection_has_error(connection_) != 0) return 0;
    std::vector<xcb_window_t> windows;
    for (const xcb_window_t root : roots(connection_)) {
        // With a window manager's client list the managed windows are all in it, and the
        // others (override-redirect ones) are the root's children; without one a client
        // may still sit inside a frame, so the tree is walked deeper.
        const auto listed = clientList(connection_, root, atoms_->clientList);
        if (listed) windows.insert(windows.end(), listed->begin(), listed->end());
        const auto tree = treeBelow(connection_, root, listed ? 1 : kTreeDepth);
        windows.insert(windows.end(), tree.begin(), tree.end());
    }

    // The titles are read in two rounds, each sent as one batch: _NET_WM_NAME of every
    // window, then WM_NAME of those without it.
    std::vector<xcb_window_t> untitled;
    if (atoms_->netWmName != XCB_ATOM_NONE) {
        if (const auto match = windowTitled(title, windows, atoms_->netWmName, &untitled))
            return match;
    } else {
        untitled = windows;
    }
    return windowTitled(title, untitled, XCB_ATOM_WM_NAME, nullptr);
}

std::uint32_t X11WindowTitles::windowTitled(const QString& title,
                                            const std::vector<xcb_window_t>& windows,
                                            xcb_atom_t property,
                                            std::vector<xcb_window_t>* untitled) {
    const uint32_t units = unitsToRead(title, property == XCB_ATOM_WM_NAME);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        cookies.push_back(xcb_get_property(connection_, 0, window, property,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, units));
    }
    std::uint32_t match = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const ReplyPtr<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_, cookies[i], nullptr));
        const TextEncoding encoding =
            property == XCB_ATOM_WM_NAME
                ? encodingOf(reply.get(), atoms_->utf8String, atoms_->compoundText)
                : TextEncoding::Utf8;
        const std::optional<Title> shown = titleOf(reply.get(), encoding, *compoundText_);
        if (!shown) {
            if (untitled != nullptr) untitled->push_back(windows[i]);
        } else if (match == 0 && shown->complete && shown->text == title) {
            match = windows[i];
        }
    }
    return match;
}

}  // namespace corvilo::platform
