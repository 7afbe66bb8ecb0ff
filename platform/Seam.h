#pragma once

#include <functional>
#include <utility>

namespace corvilo::platform {

// A facility's way into the operating system, which a test can replace for a while: the
// facility calls its seam, and the seam calls whatever override is in place, else the
// real function it was made with. Everything runs on the one user-interface thread.
template <typename Signature>
class Seam;

template <typename Result, typename... Args>
class Seam<Result(Args...)> {
public:
    using Function = std::function<Result(Args...)>;

    // `real` may be empty for a facility that keeps state of its own between calls and asks
    // overriding() instead.
    explicit Seam(Function real = {}) : real_(std::move(real)) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    Result operator()(Args... args) const {
        // A copy: the function may put another override in place while it runs.
        const Function current = override_ ? override_ : real_;
        return current(std::forward<Args>(args)...);
    }

    // The override in place, or an empty function when the real one runs.
    Function overriding() const { return override_; }

private:
    template <typename>
    friend class ScopedOverride;

    Function real_;
    Function override_;
};

// Puts `function` in place of a seam's current function from construction to destruction,
// then restores what was there before, so that overrides nest.
template <typename Signature>
class ScopedOverride {
public:
    ScopedOverride(Seam<Signature>& seam, typename Seam<Signature>::Function function)
        : seam_(seam), previous_(std::exchange(seam.override_, std::move(function))) {}
    ~ScopedOverride() { seam_.override_ = std::move(previous_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Seam<Signature>& seam_;
    typename Seam<Signature>::Function previous_;
};

}  // namespace corvilo::platform
