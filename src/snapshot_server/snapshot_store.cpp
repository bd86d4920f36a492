#include "snapshot_store.h"

#include <algorithm>

namespace kestrova::snapshot {

const Clock& steady_clock()
{
    static const SteadyClock clock;
    return clock;
}

Snapshot::Snapshot(std::string url_, std::string title_, std::string text_, bool focused_,
                   const Clock& clock)
    : url(std::move(url_)), title(std::move(title_)), text(std::move(text_)),
      focused(focused_), received(clock.now()), clock_(&clock)
{
}

double Snapshot::age() const { return clock_->now() - received; }

void SnapshotStore::put(SnapshotPtr snapshot)
{
    std::lock_guard lock(mutex_);
    auto same_url = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const SnapshotPtr& s) { return s->url == snapshot->url; });
    const Snapshot* kept = snapshot.get();
    if (same_url != entries_.end())
        *same_url = std::move(snapshot);
    else
        entries_.push_back(std::move(snapshot));

    const double cutoff = clock_->now() - EVICT_AFTER_S;
    std::erase_if(entries_, [&](const SnapshotPtr& s) {
        return s.get() != kept && s->received < cutoff;
    });
}

SnapshotPtr SnapshotStore::freshest(double max_age) const
{
    std::vector<std::pair<double, SnapshotPtr>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : entries_) {
            const double age = s->age();
            if (age <= max_age) live.emplace_back(age, s);
        }
    }
    if (live.empty()) return nullptr;
    // Focused first, then youngest; stable so equal ages keep store order.
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a.second->focused != b.second->focused) return a.second->focused;
        return a.first < b.first;
    });
    return live.front().second;
}

std::size_t SnapshotStore::count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

SnapshotPtr current_snapshot(const SnapshotStore& store, double max_age)
{
    return store.freshest(max_age);
}

}  // namespace kestrova::snapshot
