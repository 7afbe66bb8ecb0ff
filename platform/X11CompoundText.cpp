#include "X11CompoundText.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvilo::platform {

X11CompoundText::~X11CompoundText() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<QString> X11CompoundText::decode(const QByteArray& bytes) {
    if (!opened_) {
        opened_ = true;
        display_ = XOpenDisplay(nullptr);
    }
    if (display_ == nullptr) return std::nullopt;
    XTextProperty property{};
    // Xlib only reads the bytes.
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    property.encoding = XInternAtom(display_, "COMPOUND_TEXT", False);
    property.format = 8;
    property.nitems = static_cast<unsigned long>(bytes.size());
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters without a Unicode equivalent; they come out as
    // a replacement and simply make the text differ.
    const int result = Xutf8TextPropertyToTextList(display_, &property, &list, &count);
    if (result < 0 || list == nullptr) return std::nullopt;
    QString text;
    for (int i = 0; i < count; ++i) text += QString::fromUtf8(list[i]);
    XFreeStringList(list);
    return text;
}

}  // namespace corvilo::platform
