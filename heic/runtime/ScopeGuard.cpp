#include "heic/runtime/ScopeGuard.hpp"

#include <list>

namespace HEIC
{
    struct ScopeGuard::Impl
    {
        std::list<std::function<void()>> actions;
    };

    ScopeGuard::ScopeGuard() : impl(std::make_unique<Impl>()) {}

    // noexcept destructor: a throwing clean-up action reaches std::terminate.
    ScopeGuard::~ScopeGuard()
    {
        for (auto& action : impl->actions)
        {
            action();
        }
    }

    void ScopeGuard::Add(std::function<void()> action)
    {
        if (action)
        {
            impl->actions.push_front(std::move(action));
        }
    }
}
