/*
 * Turns a WWW-Authenticate header into Authorization headers for HTTP Digest. parse() runs a small
 * scanner over the header text and splits it into challenges; pick() drops those that answer()
 * could not satisfy and copies the parameters of the best one left. answer() then hashes these
 * with the user's credentials, the method and the target. It raises the use count kept in the
 * object, so one object has to serve every request made with its nonce; two copies would send the
 * same counts.
 */
#include "DigestChallenge.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvilo::sync {

namespace {

// Leaves out '=', ',', the double quote and blanks, so token() stops at each separator the parser
// looks for.
bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Reads the header a piece at a time: tokens, quoted strings, and the separators between.
class HeaderScanner {
public:
    explicit HeaderScanner(const QByteArray& text) : text_(text) {}

    bool atEnd() { return skipSpace() >= text_.size(); }
    // Skips blanks first, so at_ is on the character returned and skip() drops that one. A null
    // character stands for the end.
    char peek() { return atEnd() ? '\0' : text_[at_]; }
    void skip() { ++at_; }
    qsizetype position() const { return at_; }
    void rewind(qsizetype position) { at_ = position; }

    QByteArray token() {
        skipSpace();
        const qsizetype start = at_;
        while (at_ < text_.size() && isTokenChar(text_[at_])) ++at_;
        return text_.mid(start, at_ - start);
    }

    // A quoted string (its escapes undone) or a token.
    QByteArray value() {
        if (peek() != '"') return token();
        ++at_;
        QByteArray out;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
            out += text_[at_++];
        }
        // Past the closing quote. When it is missing, at_ ends one beyond the size, which atEnd()
        // still reports as the end.
        ++at_;
        return out;
    }

    // Past a token68 (base64-like credentials data), up to the next comma.
    void skipToComma() {
        while (at_ < text_.size() && text_[at_] != ',') ++at_;
    }

private:
    qsizetype skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
        return at_;
    }

    const QByteArray& text_;
    qsizetype at_ = 0;
};

// One auth-param of a challenge, or false (the scanner where it was) at the next scheme.
bool readParameter(HeaderScanner& scanner, DigestChallenge::Challenge& challenge) {
    const qsizetype start = scanner.position();
    const QByteArray name = scanner.token();
    // In 'Digest realm="a", Basic realm="b"' the word Basic has no '=' after it, so it is put back
    // for parse() to read as the next scheme.
    if (name.isEmpty() || scanner.peek() != '=') {
        scanner.rewind(start);
        return false;
    }
    scanner.skip();
    challenge.parameters.insert(name.toLower(), scanner.value());
    return true;
}

QByteArray quoted(const QByteArray& text) {
    QByteArray out = text;
    // Backslashes go first; the other way round, those added before quotes would be doubled too.
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

}  // namespace

QList<DigestChallenge::Challenge> DigestChallenge::parse(const QByteArray& wwwAuthenticate) {
    QList<Challenge> challenges;
    HeaderScanner scanner(wwwAuthenticate);
    while (!scanner.atEnd()) {
        if (scanner.peek() == ',') {
            scanner.skip();
            continue;
        }
        Challenge challenge;
        challenge.scheme = scanner.token().toLower();
        // An empty token moves the scanner nowhere, so going on would loop forever; the challenges
        // read before it are still returned.
        if (challenge.scheme.isEmpty()) break;  // not a header we can read
        bool any = false;
        while (readParameter(scanner, challenge)) {
            any = true;
            while (scanner.peek() == ',') scanner.skip();
        }
        if (!any && !scanner.atEnd() && scanner.peek() != ',') scanner.skipToComma();
        challenges.append(std::move(challenge));
    }
    return challenges;
}

std::optional<DigestChallenge> DigestChallenge::pick(const QByteArray& wwwAuthenticate) {
    std::optional<DigestChallenge> best;
    for (const Challenge& offered : parse(wwwAuthenticate)) {
        if (offered.scheme != "digest") continue;
        DigestChallenge digest;
        digest.realm_ = offered.parameters.value("realm");
        digest.nonce_ = offered.parameters.value("nonce");
        digest.opaque_ = offered.parameters.value("opaque");
        digest.algorithm_ = offered.parameters.value("algorithm");
        const QByteArray algorithm = digest.algorithm_.toUpper();
        digest.sha256_ = algorithm.startsWith("SHA-256");
        digest.session_ = algorithm.endsWith("-SESS");
        // No algorithm counts as MD5. This list also drops names that only share the prefix or
        // suffix tested above, such as SHA-256-X.
        if (!algorithm.isEmpty() && algorithm != "MD5" && algorithm != "MD5-SESS" &&
            algorithm != "SHA-256" && algorithm != "SHA-256-SESS")
            continue;
        const QList<QByteArray> qops = offered.parameters.value("qop").toLower().split(',');
        digest.qopAuth_ = std::any_of(qops.cbegin(), qops.cend(), [](const QByteArray& qop) {
            return qop.trimmed() == "auth";
        });
        if (!digest.qopAuth_ && offered.parameters.contains("qop")) continue;  // auth-int only
        // answer() sends the user name unhashed.
        if (offered.parameters.value("userhash").toLower() == "true") continue;
        digest.stale_ = offered.parameters.value("stale").toLower() == "true";
        if (digest.nonce_.isEmpty()) continue;
        // One for the nonce's life: with -sess the session key is made from it, and the
        // count keeps each answer apart.
        digest.clientNonce_ = QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                  .rightJustified(16, '0');
        // SHA-256 replaces MD5, never the reverse; between two of the same hash the first offered
        // stays.
        if (!best || (digest.sha256_ && !best->sha256_)) best = std::move(digest);
    }
    return best;
}

QByteArray DigestChallenge::hash(const QByteArray& text) const {
    return QCryptographicHash::hash(text,
                                    sha256_ ? QCryptographicHash::Sha256 : QCryptographicHash::Md5)
        .toHex();
}

QByteArray DigestChallenge::answer(const QString& user, const QString& password,
                                   const QByteArray& method, const QByteArray& target) {
    const QByteArray name = user.toUtf8();
    // Raised before use, so the first answer carries 00000001 and the tenth 0000000a.
    const QByteArray count = QByteArray::number(++count_, 16).rightJustified(8, '0');
    QByteArray secret = hash(name + ':' + realm_ + ':' + password.toUtf8());
    if (session_) secret = hash(secret + ':' + nonce_ + ':' + clientNonce_);
    const QByteArray request = hash(method + ':' + target);
    // The count and client nonce hashed here must be the ones written to the header below, or the
    // server computes another response.
    const QByteArray response =
        qopAuth_
            ? hash(secret + ':' + nonce_ + ':' + count + ':' + clientNonce_ + ":auth:" + request)
            : hash(secret + ':' + nonce_ + ':' + request);
    QByteArray header = "Digest username=" + quoted(name) + ", realm=" + quoted(realm_) +
                        ", nonce=" + quoted(nonce_) + ", uri=" + quoted(target) +
                        ", response=" + quoted(response);
    // Unquoted, and only when the server named one; pick() lets through none but the four known
    // names.
    if (!algorithm_.isEmpty()) header += ", algorithm=" + algorithm_;
    if (!opaque_.isEmpty()) header += ", opaque=" + quoted(opaque_);
    if (qopAuth_) header += ", qop=auth, nc=" + count + ", cnonce=" + quoted(clientNonce_);
    return header;
}

}  // namespace corvilo::sync
