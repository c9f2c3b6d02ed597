#pragma once

#include <functional>
#include <memory>

namespace HEIC
{
    // Runs clean-up actions when it goes out of scope, most recently added first, so library
    // objects are released in the reverse order of their creation on every exit path.
    class ScopeGuard
    {
    public:
        ScopeGuard();
        ~ScopeGuard();

        ScopeGuard(const ScopeGuard&) = delete;
        ScopeGuard& operator=(const ScopeGuard&) = delete;

        // An empty action is ignored. An action that throws ends the process.
        void Add(std::function<void()> action);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
