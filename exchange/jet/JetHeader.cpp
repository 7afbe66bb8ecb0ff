/*
 * Tells from a database file's first page whether it carries a password or is encrypted, so that
 * JetDatabase can refuse it before libmdb opens it. Both questions first check the engine name,
 * then take an unmasked copy of the header and read their fields from that copy. The encryption
 * block lies beyond the masked part and is read from the page itself. A page too short for a field
 * gives false, not a read past its end.
 */
#include "JetHeader.h"

#include <QByteArray>
#include <QtEndian>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace corvilo::exchange {

namespace {

// Offsets count from the start of the page; an index into the unmasked copy is the offset less
// this one, so the password at 0x42 is at 66 - 24 = 42.
constexpr qsizetype kObfuscatedStart = 0x18;
constexpr qsizetype kVersionOffset = 0x14;
constexpr qsizetype kPasswordOffset = 0x42;
constexpr qsizetype kCreationDateOffset = 0x72;
constexpr qsizetype kDatabaseKeyOffset = 0x3E;
constexpr qsizetype kEncryptionOffset = 0x299;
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

// Empty when the page ends before the masked part does: it needs 150 bytes when the version byte
// is 0, else 152.
QByteArray JetHeader::unmaskedHeader() const {
    if (page_.size() <= kVersionOffset) return {};
    const qsizetype obfuscated = page_[kVersionOffset] == 0 ? 126 : 128;
    if (page_.size() < kObfuscatedStart + obfuscated) return {};
    QByteArray header = page_.sliced(kObfuscatedStart, obfuscated).toByteArray();
    rc4(header, kHeaderKey);
    return header;
}

bool JetHeader::hasPassword() const {
    if (!isAccessFile()) return false;
    const QByteArray header = unmaskedHeader();
    if (header.isEmpty()) return false;
    const bool jet3 = page_[kVersionOffset] == 0;
    QByteArray password = header.sliced(kPasswordOffset - kObfuscatedStart, jet3 ? 20 : 40);
    if (!jet3) {
        // The mask is the creation date (an OLE date, days since 1899-12-30) cut to a
        // whole number, as four little-endian bytes.
        const double date = std::bit_cast<double>(qFromLittleEndian<std::uint64_t>(
            header.constData() + (kCreationDateOffset - kObfuscatedStart)));
        // Converting a double outside the target's range is undefined, and NaN fails both
        // comparisons; either way the mask becomes 0 and the XOR changes nothing.
        const bool fits = date > std::numeric_limits<std::int32_t>::min() &&
                          date < std::numeric_limits<std::int32_t>::max();
        std::array<unsigned char, 4> mask{};
        qToLittleEndian(fits ? static_cast<std::int32_t>(date) : 0, mask.data());
        // The four mask bytes repeat: a date of 36526.25 is cut to 36526 (0x8EAE), giving AE 8E 00
        // 00.
        for (qsizetype i = 0; i < password.size(); ++i)
            password[i] = static_cast<char>(password[i] ^ mask[static_cast<size_t>(i % 4)]);
    }
    // A password is set when at least one byte is not zero.
    return password.count('\0') != password.size();
}

bool JetHeader::isEncrypted() const {
    // The slice is within bounds because isAccessFile() has already required 19 bytes.
    if (!isAccessFile() || page_.sliced(4, 15) != "Standard ACE DB") return false;
    const QByteArray header = unmaskedHeader();
    if (header.isEmpty() || page_.size() < kEncryptionOffset + 6) return false;
    const auto key = qFromLittleEndian<std::uint32_t>(header.constData() +
                                                      (kDatabaseKeyOffset - kObfuscatedStart));
    const auto length = qFromLittleEndian<std::uint16_t>(page_.data() + kEncryptionOffset);
    const auto major = qFromLittleEndian<std::uint16_t>(page_.data() + kEncryptionOffset + 2);
    const auto minor = qFromLittleEndian<std::uint16_t>(page_.data() + kEncryptionOffset + 4);
    // 1.1, and 2.2, 3.2, 4.2, 3.3, 4.3, 4.4.
    const bool knownVersion =
        (major == 1 && minor == 1) || (minor >= 2 && minor <= major && major <= 4);
    // The length comes from the file, so it must fit the page: with 4096 bytes, at most 4096 - 667
    // = 3429.
    return key != 0 && length >= 4 && kEncryptionOffset + 2 + length <= page_.size() &&
           knownVersion;
}

}  // namespace corvilo::exchange
