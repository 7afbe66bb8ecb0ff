#pragma once

#include <QByteArray>

#include "Seam.h"

namespace corvilo::platform {

// Assisted telephony: asks the desktop's registered dialer to place a voice call.
// The texts are in the locale's 8-bit encoding, as the Windows call takes them.
struct CallRequest {
    QByteArray destinationAddress;  // the number to dial
    QByteArray applicationName;
    QByteArray calledParty;
    QByteArray comment;
};

// Stands in for tapiRequestMakeCall: the request goes to the desktop's handler of tel:
// URIs (`xdg-mime query default x-scheme-handler/tel`, then `xdg-open tel:NUMBER`).
class Telephony {
public:
    static constexpr int kAccepted = 0;
    static constexpr int kNoRequestRecipient = -2;  // no dialer is registered
    static constexpr int kRecipientFailed = -3;     // the dialer could not be started

    using Handler = Seam<int(const CallRequest&)>;

    // Hands the request over; kAccepted when a dialer took it, another value when not.
    static int requestMakeCall(const CallRequest& request);

    // Hands a request to the desktop's dialer; tests override it.
    static Handler& seam();

    // The tel: URI for a number (trimmed already): each blank becomes the visual separator
    // "-", and every other character than digits, letters and "+-.()*_~" is
    // percent-encoded, so a "#" or a "/" cannot change the URI's meaning.
    static QByteArray telUri(const QByteArray& number);
};

}  // namespace corvilo::platform
