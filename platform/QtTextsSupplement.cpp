/*
 * Looks a text up in a small fixed table by its context and source, and gives way to the other
 * translators when the pair is not there.
 */
#include "QtTextsSupplement.h"

#include <cstring>

namespace corvilo::platform {

namespace {

struct Supplied {
    const char* context;
    const char* source;
    const char16_t* text;
};

constexpr Supplied kSupplied[] = {
    {"QAbstractFileIconProvider", "Folder", u"資料夾"},
    {"QAbstractFileIconProvider", "Drive", u"磁碟機"},
    {"QAbstractFileIconProvider", "File", u"檔案"},
    {"QAbstractFileIconProvider", "%1 File", u"%1 檔案"},
    {"QAbstractFileIconProvider", "Shortcut", u"捷徑"},
    {"QFileDialog", "Files of type", u"檔案型態"},
    {"QFileDialog", "Look in", u"尋找於"},
    {"QFileDialog", "File name", u"檔名"},
};

}  // namespace

QString QtTextsSupplement::translate(const char* context, const char* sourceText,
                                     const char* /*disambiguation*/, int /*n*/) const {
    if (context == nullptr || sourceText == nullptr) return {};
    for (const Supplied& supplied : kSupplied) {
        // Both parts must match exactly, letter case included; "%1 File" is matched and returned
        // with its placeholder unfilled.
        if (std::strcmp(context, supplied.context) == 0 &&
            std::strcmp(sourceText, supplied.source) == 0)
            return QString::fromUtf16(supplied.text);
    }
    // A null string makes Qt ask the translator installed before this one.
    return {};
}

}  // namespace corvilo::platform
