#include "JetHeader.h"

#include <QByteArray>
#include <QtEndian>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace corvilo::exchange {

namespace {

constexpr qsizetype kObfuscatedStart = 0x18;
constexpr qsizetype kVersionOffset = 0x14;
constexpr qsizetype kPasswordOffset = 0x42;
constexpr qsizetype kCreationDateOffset = 0x72;
constexpr std::uint32_t kHeaderKey = 0x6b39dac7;

// RC4's key stream XORed over `data`: the header's obfuscation, which is its own inverse.
void rc4(QByteArray& data, std::uint32_t key) {
    std::array<unsigned char, 4> keyBytes{};
    qToLittleEndian(key, keyBytes.data());
    std::array<unsigned char, 256> state{};
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<unsigned char>(i);
    size_t j = 0;
    for (size_t i = 0; i < state.size(); ++i) {
        j = (j + state[i] + keyBytes[i % keyBytes.size()]) & 0xFFU;
        std::swap(state[i], state[j]);
    }
    size_t x = 0;
    size_t y = 0;
    for (char& byte : data) {
        x = (x + 1) & 0xFFU;
        y = (y + state[x]) & 0xFFU;
        std::swap(state[x], state[y]);
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^
                                 state[(state[x] + state[y]) & 0xFFU]);
    }
}

}  // namespace

bool JetHeader::isAccessFile() const {
    const QByteArrayView engine = page_.size() >= 19 ? page_.sliced(4, 15) : QByteArrayView();
    return engine == "Standard Jet DB" || engine == "Standard ACE DB";
}

bool JetHeader::hasPassword() const {
    if (!isAccessFile() || page_.size() <= kVersionOffset) return false;
    const bool jet3 = page_[kVersionOffset] == 0;
    const qsizetype obfuscated = jet3 ? 126 : 128;
    if (page_.size() < kObfuscatedStart + obfuscated) return false;
    QByteArray header = page_.sliced(kObfuscatedStart, obfuscated).toByteArray();
    rc4(header, kHeaderKey);
    QByteArray password = header.sliced(kPasswordOffset - kObfuscatedStart, jet3 ? 20 : 40);
    if (!jet3) {
        // The mask is the creation date (an OLE date, days since 1899-12-30) cut to a
        // whole number, as four little-endian bytes.
        const double date = std::bit_cast<double>(qFromLittleEndian<std::uint64_t>(
            header.constData() + (kCreationDateOffset - kObfuscatedStart)));
        const bool fits = date > std::numeric_limits<std::int32_t>::min() &&
                          date < std::numeric_limits<std::int32_t>::max();
        std::array<unsigned char, 4> mask{};
        qToLittleEndian(fits ? static_cast<std::int32_t>(date) : 0, mask.data());
        for (qsizetype i = 0; i < password.size(); ++i)
            password[i] = static_cast<char>(password[i] ^ mask[static_cast<size_t>(i % 4)]);
    }
    return password.count('\0') != password.size();
}

}  // namespace corvilo::exchange
