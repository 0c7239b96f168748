// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <utility>

// Keeps exceptions from crossing Qt's frames while still ending the whole chain of handlers.
//
// Every slot or event override that can fail runs its body through HandlerGuard::run(). The
// outermost run reports a failure once through ErrorReporter. A nested run (a handler raised
// synchronously by a text write inside another handler) records the failure instead, and the
// writer calls HandlerGuard::rethrowPending() right after the write, so the failure travels
// on up to the outermost run and the rest of the chain is skipped.
class HandlerGuard
{
public:
    template <typename F>
    static void run(F &&body)
    {
        Depth depth;
        try {
            std::forward<F>(body)();
            rethrowPending();
        } catch (...) {
            handle(std::current_exception());
        }
    }

    // Rethrows a failure recorded by a nested handler since the last call, if any.
    static void rethrowPending();

    // True while a guarded handler is running.
    static bool active();

    // Runs `body` as a fresh outermost chain, e.g. for a modal loop started inside a handler.
    template <typename F>
    static void runDetached(F &&body)
    {
        Detach detach;
        run(std::forward<F>(body));
    }

private:
    struct Depth
    {
        Depth();
        ~Depth();
    };
    struct Detach
    {
        Detach();
        ~Detach();
        int savedDepth;
        std::exception_ptr savedPending;
    };
    static void handle(std::exception_ptr failure);
};

// Runs `write` (a text write, a selection, a check state change that raises handlers at once)
// and rethrows a failure that one of those handlers recorded.
template <typename F>
void guardedWrite(F &&write)
{
    std::forward<F>(write)();
    HandlerGuard::rethrowPending();
}
