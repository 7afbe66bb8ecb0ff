/*
 * Each operation first asks for an installed handler and, if there is one, returns its answer
 * without touching libsecret. Otherwise it makes a blocking libsecret call under one shared
 * schema, with texts passed as UTF-8, and turns a GError into a failed Result. The handler is
 * process-wide and has no lock, so replace it only while no other thread is inside an operation.
 */
#include "SecretStore.h"

#include <libsecret/secret.h>

namespace corvilo::platform {

namespace {

SecretStore::Handler& handler() {
    static SecretStore::Handler installed;
    return installed;
}

// Items are matched by the schema's name as well as by account, so renaming it would leave
// passwords already stored out of reach. The null entry ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema accountSchema = {
        "org.corvilo.CorviloExchange.Account",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &accountSchema;
}

// Takes ownership of `error`: the message is copied before the free, so callers must not use it
// afterwards. A null error gives a message without a reason.
Result serviceFailure(GError* error) {
    const QString reason = error ? QString::fromUtf8(error->message) : QString();
    if (error) g_error_free(error);
    return Result::failure(QStringLiteral("無法使用桌面的密碼保管服務（Secret Service）：") +
                           reason);
}

}  // namespace

SecretStore::Handler SecretStore::setHandler(Handler replacement) {
    Handler previous = std::move(handler());
    handler() = std::move(replacement);
    return previous;
}

Result SecretStore::store(const QString& account, const QString& password) {
    if (handler()) {
        // The handler takes a writable pointer, so it gets a copy and the caller's password stays
        // as it was.
        QString copy = password;
        return handler()(Operation::Store, account, &copy);
    }
    // These arrays are named so that the constData() pointers stay valid throughout the call.
    const QByteArray name = account.toUtf8();
    const QByteArray secret = password.toUtf8();
    const QByteArray label = QStringLiteral("Corvilo 同步帳號 %1").arg(account).toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr, &error,
        "account", name.constData(), nullptr);
    if (!stored || error) return serviceFailure(error);
    return Result::success();
}

std::optional<QString> SecretStore::lookup(const QString& account, Result* error) {
    if (error) *error = Result::success();
    if (handler()) {
        QString password;
        const Result result = handler()(Operation::Lookup, account, &password);
        if (error) *error = result;
        // A null text means nothing is stored; an empty but non-null one counts as a password.
        if (!result || password.isNull()) return std::nullopt;
        return password;
    }
    const QByteArray name = account.toUtf8();
    GError* failure = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &failure, "account",
                                                name.constData(), nullptr);
    if (failure) {
        const Result result = serviceFailure(failure);
        if (error) *error = result;
        return std::nullopt;
    }
    // Null without a GError means no match, so `*error` keeps the success set at the top.
    if (!secret) return std::nullopt;
    const QString password = QString::fromUtf8(secret);
    secret_password_free(secret);
    return password;
}

Result SecretStore::remove(const QString& account) {
    if (handler()) return handler()(Operation::Remove, account, nullptr);
    const QByteArray name = account.toUtf8();
    GError* error = nullptr;
    // The return value is ignored because it is also false when nothing matched; only `error`
    // marks a failure.
    secret_password_clear_sync(schema(), nullptr, &error, "account", name.constData(), nullptr);
    if (error) return serviceFailure(error);
    return Result::success();
}

Result SecretStore::removeAll() {
    if (handler()) return handler()(Operation::RemoveAll, QString(), nullptr);
    // No attribute: every item of the schema, which the schema's name selects.
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, nullptr);
    if (error) return serviceFailure(error);
    return Result::success();
}

}  // namespace corvilo::platform
