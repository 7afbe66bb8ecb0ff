// mainModule's dialing procedure.
#include "mainModuleDial.h"

#include <QCoreApplication>

#include "MessageBox.h"
#include "SpaceTrim.h"
#include "Telephony.h"

namespace corvilo::mainModule {

bool DialNumber(const QString& number, const QString& name) {
    const QString destination = TrimSpaces(number);
    // Qt falls back to the executable's name here if no application name was set before the call.
    const QString application = QCoreApplication::applicationName();
    const QString calledParty = TrimSpaces(name);

    platform::CallRequest request;
    // The request carries bytes in the system's 8-bit encoding; a character that encoding lacks,
    // say in a Chinese name, does not survive.
    request.destinationAddress = destination.toLocal8Bit();
    request.applicationName = application.toLocal8Bit();
    request.calledParty = calledParty.toLocal8Bit();
    request.comment = QByteArray("");  // an empty text, not a null one
    // Any answer but kAccepted counts as a refusal; the caller gets only false, not the reason.
    if (platform::Telephony::requestMakeCall(request) == platform::Telephony::kAccepted)
        return true;
    platform::MessageBox::show(QStringLiteral("不能撥號, 請採取其他行動"), platform::kStyleOk);
    return false;
}

}  // namespace corvilo::mainModule
