#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace kestrova::app {

// How often the thread of `context` looks whether the work has ended.
inline constexpr std::chrono::milliseconds DEADLINE_POLL{20};

// Runs `work` on a thread of its own and hands its result (a ready future:
// get() gives the value or throws what `work` threw) to `done` on the thread
// of `context`. When `deadline` passes first, `done` hears std::nullopt and
// never hears of the work again; nothing is heard once `context` is gone.
//
// The thread is detached on purpose: a browser that does not answer can
// block the accessibility calls for as long as it likes, and no one waits
// for it. It owns everything it uses and touches nothing else (it only sets
// its result), so it may outlive `context` and the program's objects; its
// late result is dropped.
template <class T>
void run_with_deadline(QObject* context, std::function<T()> work, std::chrono::milliseconds deadline,
                       std::function<void(std::optional<std::future<T>>)> done)
{
    auto slot = std::make_shared<std::promise<T>>();
    auto result = std::make_shared<std::future<T>>(slot->get_future());
    std::thread([slot, work = std::move(work)] {
        try {
            slot->set_value(work());
        } catch (...) {
            slot->set_exception(std::current_exception());
        }
    }).detach();
    // Looked at from the thread of `context`, and gone with it.
    auto* watch = new QTimer(context);
    watch->setInterval(DEADLINE_POLL);
    const auto until = std::chrono::steady_clock::now() + deadline;
    QObject::connect(watch, &QTimer::timeout, context, [watch, result, until, done = std::move(done)] {
        const bool ready = result->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!ready && std::chrono::steady_clock::now() < until) return;
        watch->stop();
        watch->deleteLater();
        if (ready)
            done(std::move(*result));
        else
            done(std::nullopt);
    });
    watch->start();
}

}  // namespace kestrova::app
