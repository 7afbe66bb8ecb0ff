#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "Result.h"

namespace corvilo::platform {

// Passwords in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret,
// each under the name of the account it belongs to; never in a file of ours.
class SecretStore {
public:
    enum class Operation { Store, Lookup, Remove, RemoveAll };
    // A stand-in for the Secret Service: given the operation, the account and (for Store)
    // the password, it answers as the service would.
    using Handler = std::function<Result(Operation, const QString& account, QString* password)>;

    static Result store(const QString& account, const QString& password);
    // The password, or nothing when none is stored for the account (`error` says whether
    // the service could not be asked).
    static std::optional<QString> lookup(const QString& account, Result* error = nullptr);
    // Removing a password that is not there succeeds.
    static Result remove(const QString& account);
    // Every password of ours, whatever its account (the account is empty for the handler).
    static Result removeAll();

    // Replaces the Secret Service; an empty handler restores it. Returns the previous one.
    static Handler setHandler(Handler handler);
};

}  // namespace corvilo::platform
