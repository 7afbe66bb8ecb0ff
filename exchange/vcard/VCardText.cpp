/*
 * Converts vCard values between their written form and plain text, without any state between
 * calls. For reading, quoted-printable is undone on bytes, while backslash and caret escapes are
 * resolved on UTF-16 text. For writing, appendUtf8() and appendEscaped() encode straight into the
 * output and fall back on escape() and toUtf8() for invalid UTF-16, so writeUtf8() and escape()
 * must keep the same escapes. Folding works on the finished UTF-8 line and so comes last.
 */
#include "VCardText.h"

namespace corvilo::exchange::VCardText {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

QChar unescaped(QChar c) {
    if (c == u'n' || c == u'N') return u'\n';
    return c;
}

// A backslash before any other character stays in the text. The colon is accepted here although
// escape() does not write it escaped.
bool isEscapable(QChar c) {
    return c == u'n' || c == u'N' || c == u'\\' || c == u',' || c == u';' || c == u':';
}

// Each line break (CR LF, CR or LF) as `lineBreak`, each other character as `escapeOf`
// gives it, or as it is where that gives a null text.
template <typename EscapeOf>
QString escapedLines(QStringView text, QStringView lineBreak, EscapeOf escapeOf) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out.append(lineBreak);
            continue;
        }
        const QString escaped = escapeOf(c);
        if (escaped.isNull())
            out.append(c);
        else
            out.append(escaped);
    }
    return out;
}

// Writes `text` as UTF-8 at `out`, with escape()'s escapes when `escaped`; `out` has room
// for three bytes a unit, the most any unit takes. Returns the end, or null at a lone
// surrogate.
char* writeUtf8(char* out, QStringView text, bool escaped) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // U+7537 takes the three-byte branch and gives E7 94 B7. A surrogate pair gives four bytes
        // for two units, and an escape two for one, so both stay within the room of three a unit.
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            // Adds only the backslash; the character itself is written below, which the line break
            // case skips with its continue.
            if (escaped && (c == u'\\' || c == u',' || c == u';')) {
                *out++ = '\\';
            } else if (escaped && (c == u'\r' || c == u'\n')) {
                if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
                *out++ = '\\';
                *out++ = 'n';
                continue;
            }
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 == size || !text[i + 1].isLowSurrogate())
                return nullptr;
            const char32_t code = QChar::surrogateToUcs4(c, text[++i].unicode());
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A text that is not valid UTF-16 is written as Qt's toUtf8() writes it.
void appendThroughBuffer(QByteArray& out, QStringView text, bool escaped) {
    const qsizetype start = out.size();
    // Grows to the worst case, then cuts back to what was written: "a,b" reserves 9 bytes and
    // keeps the 4 of "a\,b". On a lone surrogate the partial output is cut off before the fallback
    // writes the whole text.
    out.resize(start + text.size() * 3);
    if (char* end = writeUtf8(out.data() + start, text, escaped)) {
        out.truncate(end - out.constData());
        return;
    }
    out.truncate(start);
    out.append((escaped ? escape(text.toString()) : text.toString()).toUtf8());
}

}  // namespace

void appendUtf8(QByteArray& out, QStringView text) {
    appendThroughBuffer(out, text, false);
}

void appendEscaped(QByteArray& out, QStringView text) {
    appendThroughBuffer(out, text, true);
}

QByteArray decodeQuotedPrintable(QByteArrayView encoded) {
    QByteArray out;
    out.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '=') {
            // A missing digit at the end counts as -1, like a bad one, so "=4" stays as written,
            // while "=41" gives 4 * 16 + 1 = 65, "A".
            const int high = i + 1 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? hexValue(encoded[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out.append(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString unescape(QStringView text) {
    if (!text.contains(u'\\')) return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && isEscapable(text[i + 1])) {
            // The escaped character is consumed with its backslash and not looked at again, so two
            // backslashes and an "n" give one backslash and an "n", not a line break.
            out.append(unescaped(text[++i]));
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QString unescape(const QString& text) {
    // The explicit QStringView picks the other overload; passing `text` itself would call this one
    // again without end.
    return text.contains(u'\\') ? unescape(QStringView(text)) : text;
}

QStringList splitStructured(QStringView text) {
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips whatever follows a backslash, so an escaped semicolon does not split. In "a\;b;c"
        // the one at index 2 is passed over and the one at 4 splits, giving "a;b" and "c". Parts
        // are unescaped only after the split, when the two kinds could no longer be told apart.
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u';') {
            parts.append(unescape(text.sliced(start, i - start)));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so n separators give n + 1 parts and an empty text gives
    // one.
    parts.append(unescape(text.sliced(start)));
    return parts;
}

QString escape(const QString& text) {
    // Most values need no escape at all, and are given back without a copy.
    bool plain = true;
    for (QChar c : text) {
        // Has to name each character that the pass below rewrites; one left out here would go out
        // unescaped.
        if (c == u'\\' || c == u',' || c == u';' || c == u'\r' || c == u'\n') {
            plain = false;
            break;
        }
    }
    if (plain) return text;
    return escapedLines(text, u"\\n", [](QChar c) {
        return c == u'\\' || c == u',' || c == u';' ? QString(u'\\') + c : QString();
    });
}

QString decodeCaretEscapes(QStringView text) {
    if (!text.contains(u'^')) return text.toString();
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'^' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n') {
                out.append(u'\n');
                ++i;
                continue;
            }
            // Both characters are consumed, so "^^n" gives "^n" and not a line break. A caret
            // before anything else, or at the end, is kept.
            if (next == u'\'' || next == u'^') {
                out.append(next == u'^' ? u'^' : u'"');
                ++i;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

QString encodeCaretEscapes(QStringView text) {
    return escapedLines(text, u"^n", [](QChar c) {
        // The caret is doubled so that a "^n" already in the text is not read back as a line
        // break.
        if (c == u'^') return QStringLiteral("^^");
        if (c == u'"') return QStringLiteral("^'");
        return QString();
    });
}

// `line` must not view `out`: an append may move the buffer while later pieces are still to be
// read from it.
void appendFolded(QByteArray& out, QByteArrayView line) {
    constexpr qsizetype kFirstLine = 75;
    if (line.size() <= kFirstLine) {
        out.append(line);
        out.append("\r\n");
        return;
    }
    constexpr qsizetype kContinuation = 74;  // after the leading space
    qsizetype start = 0;
    qsizetype room = kFirstLine;
    while (line.size() - start > room) {
        qsizetype end = start + room;
        while (end > start + 1 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
        out.append(line.sliced(start, end - start));
        out.append("\r\n ");
        start = end;
        room = kContinuation;
    }
    out.append(line.sliced(start));
    out.append("\r\n");
}

}  // namespace corvilo::exchange::VCardText
