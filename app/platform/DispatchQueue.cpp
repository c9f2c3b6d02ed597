#include "app/platform/DispatchQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace Platform
{
    namespace
    {
        // Enough threads that blocked jobs never hold the queue up in practice, few enough
        // that a flood of jobs cannot exhaust the process.
        constexpr int GlobalQueueMaximumThreads = 64;

        std::unique_ptr<QThreadPool> MakePool(const QString& label)
        {
            auto pool = std::make_unique<QThreadPool>();
            pool->setObjectName(label);
            return pool;
        }
    }

    struct DispatchQueue::Impl
    {
        QString label;
        // Null for the main queue.
        std::unique_ptr<QThreadPool> pool;
    };

    DispatchQueue::DispatchQueue(std::unique_ptr<Impl> implementation) : impl(std::move(implementation))
    {
    }

    DispatchQueue::DispatchQueue(const QString& label) : impl(std::make_unique<Impl>())
    {
        impl->label = label;
        impl->pool  = MakePool(label);
    }

    DispatchQueue::~DispatchQueue()
    {
        if (impl->pool)
        {
            impl->pool->waitForDone();
        }
    }

    DispatchQueue& DispatchQueue::Main()
    {
        // Never destroyed: background jobs still finishing while the process exits hand their
        // results here after the other queues' statics may be gone.
        static DispatchQueue* const queue = new DispatchQueue([] {
            auto main   = std::make_unique<Impl>();
            main->label = QStringLiteral("main");
            return main;
        }());
        return *queue;
    }

    DispatchQueue& DispatchQueue::GlobalHighPriority()
    {
        static DispatchQueue queue([] {
            auto global   = std::make_unique<Impl>();
            global->label = QStringLiteral("global-high-priority");
            global->pool  = MakePool(global->label);
            global->pool->setMaxThreadCount(GlobalQueueMaximumThreads);
            global->pool->setThreadPriority(QThread::HighPriority);
            return global;
        }());
        return queue;
    }

    const QString& DispatchQueue::Label() const
    {
        return impl->label;
    }

    bool DispatchQueue::IsMainThread()
    {
        const QCoreApplication* application = QCoreApplication::instance();
        return application != nullptr && QThread::currentThread() == application->thread();
    }

    void DispatchQueue::Async(Job job)
    {
        if (!job)
        {
            return;
        }
        if (impl->pool)
        {
            impl->pool->start(std::move(job));
            return;
        }
        if (QCoreApplication* application = QCoreApplication::instance())
        {
            QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
        }
    }

    void DispatchQueue::WaitUntilIdle()
    {
        if (impl->pool)
        {
            impl->pool->waitForDone();
        }
    }

    void DispatchQueue::Sync(Job job)
    {
        if (!job)
        {
            return;
        }
        if (impl->pool || IsMainThread())
        {
            job();
            return;
        }
        if (QCoreApplication* application = QCoreApplication::instance())
        {
            QMetaObject::invokeMethod(application, std::move(job), Qt::BlockingQueuedConnection);
        }
    }
}
