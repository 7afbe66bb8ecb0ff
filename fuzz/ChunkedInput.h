#pragma once

#include <QByteArrayView>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace corvilo::test {

// A fuzzer input for a streaming reader: the first byte picks the chunk size (1 to 64),
// the rest is the text, fed to the reader in chunks of that size and then finished.
struct ChunkedInput {
    qsizetype chunk = 0;
    QByteArrayView text;

    static ChunkedInput from(const std::uint8_t* data, std::size_t size) {
        if (size == 0) return {};
        return {1 + data[0] % 64, QByteArrayView(reinterpret_cast<const char*>(data) + 1,
                                                 static_cast<qsizetype>(size - 1))};
    }

    template <typename Reader>
    void feed(Reader& reader) const {
        for (qsizetype at = 0; at < text.size(); at += chunk) {
            if (!reader.feed(text.sliced(at, std::min(chunk, text.size() - at)))) return;
        }
        reader.finish();
    }
};

}  // namespace corvilo::test
