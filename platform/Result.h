#pragma once

#include <QString>

namespace corvilo::platform {

// The outcome of an operation that can fail: success, or a failure with a message in the
// program's own words that a caller can show to the user as it stands.
class [[nodiscard]] Result {
public:
    static Result success() { return Result(); }
    static Result failure(QString message) { return Result(std::move(message)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_; }

private:
    Result() = default;
    explicit Result(QString message) : failed_(true), error_(std::move(message)) {}

    bool failed_ = false;
    QString error_;
};

}  // namespace corvilo::platform
