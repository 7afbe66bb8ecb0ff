#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>
#include <functional>
#include <optional>

namespace corvilo::exchange {

// The bytes of a text file as the readers take them, a chunk at a time: UTF-16 (little or
// big endian, told by its byte-order mark or, without one, by the zero bytes of its ASCII
// characters, as Windows' Notepad and Outlook write it) comes out as UTF-8; a UTF-8
// byte-order mark is dropped; any other bytes pass as they are.
class UnicodeInput {
public:
    using Sink = std::function<bool(QByteArrayView)>;

    explicit UnicodeInput(Sink sink) : sink_(std::move(sink)) {}

    // Each returns what the sink returned last (true while nothing was passed).
    bool feed(QByteArrayView chunk);
    bool finish();

    // The first bytes of a file as text: for telling a file's format from its start.
    static QByteArray converted(QByteArrayView bytes);

private:
    enum class Form { Unknown, Bytes, Utf16 };
    bool decide();
    bool pass(QByteArrayView bytes);

    Sink sink_;
    Form form_ = Form::Unknown;
    QByteArray start_;  // the first bytes, until they tell the form
    std::optional<QStringDecoder> decoder_;
};

}  // namespace corvilo::exchange
