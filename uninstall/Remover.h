#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "RemovalStep.h"
#include "Result.h"

namespace corvilo {

// Runs a removal list in order and stops at the first step that fails. Nothing is
// retried or undone: what ran before the failure stays done. check() asks first whether
// every step can succeed, so that a removal that cannot finish does not start.
class Remover {
public:
    using Operation = std::function<corvilo::platform::Result(const RemovalStep&)>;

    struct Outcome {
        std::size_t completed = 0;  // steps done, all before the first failure
        bool finished = false;      // every step was done
        corvilo::platform::Result failure =
            corvilo::platform::Result::success();  // the first failure
    };

    // The step itself, through the platform's file operations.
    static corvilo::platform::Result perform(const RemovalStep& step);

    // Whether every step can succeed, each on the disk as the steps before it leave it,
    // asked without changing anything. The failure names the first obstacle; a file in use
    // is taken to mean that Corvilo is still running, and the message says so.
    static corvilo::platform::Result check(const std::vector<RemovalStep>& steps);

    static Outcome run(const std::vector<RemovalStep>& steps, const Operation& operation = perform);
};

}  // namespace corvilo
