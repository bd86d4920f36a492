#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace kestrova::app {

// Runs `work` on a thread of its own and hands its result (a ready future:
// get() gives the value or throws what `work` threw) to `done` on the
// thread of `context`, an object of the application's main thread. When
// `deadline` passes first, `done` hears std::nullopt at once and never
// hears of the work again; nothing is heard once `context` is gone.
//
// The thread is detached on purpose: a browser that does not answer can
// block the accessibility calls for as long as it likes, and no one waits
// for it. It owns everything it uses, so it may outlive `context` and its
// late result is dropped.
template <class T>
void run_with_deadline(QObject* context, std::function<T()> work, std::chrono::milliseconds deadline,
                       std::function<void(std::optional<std::future<T>>)> done)
{
    struct Pending {
        std::atomic<bool> settled{false};
        std::promise<T> slot;
        std::future<T> result;
        std::function<void(std::optional<std::future<T>>)> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->result = pending->slot.get_future();
    pending->done = std::move(done);
    QTimer::singleShot(deadline, context, [pending] {
        if (!pending->settled.exchange(true)) pending->done(std::nullopt);
    });
    std::thread([pending, work = std::move(work), watched = QPointer<QObject>(context)] {
        try {
            pending->slot.set_value(work());
        } catch (...) {
            pending->slot.set_exception(std::current_exception());
        }
        // Back through the application object, which outlives `context`;
        // `watched` is read there, on its own thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [pending, watched] {
                    if (!watched || pending->settled.exchange(true)) return;
                    pending->done(std::move(pending->result));
                },
                Qt::QueuedConnection);
    }).detach();
}

}  // namespace kestrova::app
