#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Xlib's own name for its Display, declared here so that Xlib's macros stay out of the
// header.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace corvilo::platform {

// Decodes COMPOUND_TEXT, the ISO 2022 text in which Xt programs (xmessage among them) set
// a title outside Latin-1, through Xlib, which knows its character sets. Xlib needs a
// connection of its own to the display; it is opened when first needed.
class X11CompoundText {
public:
    X11CompoundText() = default;
    ~X11CompoundText();
    X11CompoundText(const X11CompoundText&) = delete;
    X11CompoundText& operator=(const X11CompoundText&) = delete;

    // The text, or nothing when the display cannot be reached or the bytes do not decode.
    std::optional<QString> decode(const QByteArray& bytes);

private:
    _XDisplay* display_ = nullptr;
    bool opened_ = false;
};

}  // namespace corvilo::platform
