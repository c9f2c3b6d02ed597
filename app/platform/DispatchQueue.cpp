#include "app/platform/DispatchQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace Platform
{
    namespace
    {
        // Qt passes jobs between threads under its own locks, which a ThreadSanitizer build of
        // this program cannot see when Qt itself was built without it (as distributions ship
        // it): every job would look like a data race. The hand-offs are declared to it here
        // instead. What a thread did before handing a job over happens before the job runs, a
        // job happens before the wait for it ends, and the objects that Qt builds around a job
        // while taking it over are left out of the checks. Without ThreadSanitizer these do
        // nothing.
        void PublishTo(const void* channel)
        {
#if defined(__SANITIZE_THREAD__)
            __tsan_release(const_cast<void*>(channel));
#else
            static_cast<void>(channel);
#endif
        }

        void ReceiveFrom(const void* channel)
        {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(const_cast<void*>(channel));
#else
            static_cast<void>(channel);
#endif
        }

        class UncheckedHandOff
        {
        public:
            UncheckedHandOff()
            {
#if defined(__SANITIZE_THREAD__)
                AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
            }

            ~UncheckedHandOff()
            {
#if defined(__SANITIZE_THREAD__)
                AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
            }

            UncheckedHandOff(const UncheckedHandOff&) = delete;
            UncheckedHandOff& operator=(const UncheckedHandOff&) = delete;
        };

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

        // Where jobs are handed to the queue's threads, and where finished jobs report back.
        const void* HandOffChannel() const { return this; }
        const void* CompletionChannel() const { return &label; }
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
            ReceiveFrom(impl->CompletionChannel());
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
        const Impl* queue = impl.get();
        if (impl->pool)
        {
            PublishTo(queue->HandOffChannel());
            const UncheckedHandOff handOff;
            impl->pool->start([queue, job = std::move(job)]() mutable {
                ReceiveFrom(queue->HandOffChannel());
                job();
                job = nullptr;
                PublishTo(queue->CompletionChannel());
            });
            return;
        }
        if (QCoreApplication* application = QCoreApplication::instance())
        {
            PublishTo(queue->HandOffChannel());
            const UncheckedHandOff handOff;
            QMetaObject::invokeMethod(
                application,
                [queue, job = std::move(job)] {
                    ReceiveFrom(queue->HandOffChannel());
                    job();
                },
                Qt::QueuedConnection);
        }
    }

    void DispatchQueue::WaitUntilIdle()
    {
        if (impl->pool)
        {
            impl->pool->waitForDone();
            ReceiveFrom(impl->CompletionChannel());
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
            const Impl* queue = impl.get();
            PublishTo(queue->HandOffChannel());
            {
                const UncheckedHandOff handOff;
                QMetaObject::invokeMethod(
                    application,
                    [queue, &job] {
                        ReceiveFrom(queue->HandOffChannel());
                        job();
                        PublishTo(queue->CompletionChannel());
                    },
                    Qt::BlockingQueuedConnection);
            }
            ReceiveFrom(queue->CompletionChannel());
        }
    }
}
