// SPDX-License-Identifier: MIT
#include "platform/handlerguard.h"

#include "platform/errorreporter.h"

#include <QString>

#include <stdexcept>

namespace {

int g_depth = 0;
std::exception_ptr g_pending;

QString messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

HandlerGuard::Depth::Depth()
{
    ++g_depth;
}

HandlerGuard::Depth::~Depth()
{
    --g_depth;
}

HandlerGuard::Detach::Detach()
    : savedDepth(g_depth)
    , savedPending(std::move(g_pending))
{
    g_depth = 0;
    g_pending = nullptr;
}

HandlerGuard::Detach::~Detach()
{
    g_depth = savedDepth;
    g_pending = std::move(savedPending);
}

void HandlerGuard::rethrowPending()
{
    if (g_pending) {
        std::exception_ptr failure = std::move(g_pending);
        g_pending = nullptr;
        std::rethrow_exception(failure);
    }
}

bool HandlerGuard::active()
{
    return g_depth > 0;
}

void HandlerGuard::handle(std::exception_ptr failure)
{
    // g_depth still counts this run: 1 means the outermost handler.
    if (g_depth > 1) {
        if (!g_pending)
            g_pending = failure;
        return;
    }
    g_pending = nullptr;
    // The box runs a modal loop: handlers raised inside it start chains of their own.
    Detach detach;
    ErrorReporter::report(messageOf(failure));
}
