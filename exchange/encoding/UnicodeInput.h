#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace corvilo::exchange {

// The bytes of a text file as the readers take them, a chunk at a time: UTF-16 (little or
// big endian, told by its byte-order mark or, without one, by the zero bytes of its ASCII
// characters, as Windows' Notepad and Outlook write it) comes out as UTF-8; a UTF-8
// byte-order mark is dropped; any other bytes pass as they are.
class UnicodeInput {
public:
    using Sink = std::function<bool(QByteArrayView)>;
    // What UTF-16 text can hold that is no character.
    enum class Flaw {
        UnpairedSurrogate,  // half of a surrogate pair without the other half
        CutShort,           // the file ends inside a character
    };
    // Told of a flaw once the text before it has gone to the sink; an unpaired surrogate
    // goes on as U+FFFD, a character cut short by the end of the file is dropped.
    using FlawHandler = std::function<bool(Flaw)>;

    explicit UnicodeInput(Sink sink, FlawHandler onFlaw = {})
        : sink_(std::move(sink)), onFlaw_(std::move(onFlaw)) {}

    // Each returns what the sink or the flaw handler returned last (true while nothing
    // was passed).
    bool feed(QByteArrayView chunk);
    bool finish();

    // The first bytes of a file as text: for telling a file's format from its start.
    static QByteArray converted(QByteArrayView bytes);

private:
    enum class Form { Unknown, Bytes, Utf16LE, Utf16BE };
    bool decide();
    bool pass(QByteArrayView bytes);
    bool passUtf16(QByteArrayView bytes);
    bool takeUnit(char16_t unit, QString& text);
    bool flaw(Flaw kind, QString& text);

    Sink sink_;
    FlawHandler onFlaw_;
    Form form_ = Form::Unknown;
    QByteArray start_;  // the first bytes, until they tell the form
    // UTF-16 that a chunk's end cut: the first byte of a code unit, and a high surrogate
    // waiting for its low one.
    QByteArray oddByte_;
    char16_t highSurrogate_ = 0;
};

}  // namespace corvilo::exchange
