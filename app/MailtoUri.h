#pragma once

#include <QString>

namespace corvilo {

// The mailto URI (RFC 6068) that addresses a new message to what an e-mail field holds.
class MailtoUri {
public:
    // "mailto:" followed by the address as it stands, untrimmed. Every character RFC 6068
    // does not allow unencoded in an address is percent-encoded, non-ASCII characters
    // through their UTF-8 bytes: the blank, the double quote, "%", "/", "?", "#", "[",
    // "]", "&", ";", "=", the backslash, control characters and so on. What stays is
    // letters, digits, "-._~", "@", ":" and "!$'()*+,". An empty address gives "mailto:".
    static QString forAddress(const QString& address);
};

}  // namespace corvilo
