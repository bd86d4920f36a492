#include "snapshot_store.h"

#include <algorithm>

namespace kestrova::snapshot_server {

const Clock& steady_clock()
{
    static const SteadyClock clock;
    return clock;
}

Snapshot::Snapshot(std::string url_, std::string title_, std::string text_, bool focused_,
                   const Clock& clock)
    : Snapshot(std::move(url_), std::move(title_), std::move(text_), focused_, std::nullopt, false, clock)
{
}

Snapshot::Snapshot(std::string url_, std::string title_, std::string text_, bool focused_,
                   std::optional<TabRef> tab_, bool changing_, const Clock& clock)
    : url(std::move(url_)), title(std::move(title_)), text(std::move(text_)), focused(focused_),
      tab(std::move(tab_)), changing(changing_), received(clock.now()), clock_(&clock)
{
}

namespace {
// One entry per tab: a tab that follows a link or changes its address in
// place replaces what it showed before, so a page the user has left never
// outlives its tab's newer post. A post from an extension that names no tab
// keeps one entry per address, as such extensions expect.
bool same_entry(const Snapshot& a, const Snapshot& b)
{
    if (a.tab.has_value() != b.tab.has_value()) return false;
    if (a.tab) return a.tab->instance == b.tab->instance && a.tab->tab == b.tab->tab;
    return a.url == b.url;
}
}  // namespace

double Snapshot::age() const { return clock_->now() - received; }

void SnapshotStore::put(SnapshotPtr snapshot)
{
    std::lock_guard lock(mutex_);
    auto same = std::find_if(entries_.begin(), entries_.end(),
                             [&](const SnapshotPtr& s) { return same_entry(*s, *snapshot); });
    const Snapshot* kept = snapshot.get();
    last_post_at_ = kept->received;
    if (same != entries_.end())
        *same = std::move(snapshot);
    else
        entries_.push_back(std::move(snapshot));

    const double cutoff = clock_->now() - EVICT_AFTER_S;
    std::erase_if(entries_, [&](const SnapshotPtr& s) {
        return s.get() != kept && s->received < cutoff;
    });
    ++posts_;
    posted_.notify_all();
}

std::vector<SnapshotPtr> SnapshotStore::live(double max_age) const
{
    std::vector<std::pair<double, SnapshotPtr>> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : entries_) {
            const double age = s->age();
            if (age <= max_age) found.emplace_back(age, s);
        }
    }
    // Focused first, then youngest; stable so equal ages keep store order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second->focused != b.second->focused) return a.second->focused;
        return a.first < b.first;
    });
    std::vector<SnapshotPtr> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

SnapshotPtr SnapshotStore::freshest(double max_age) const
{
    std::vector<SnapshotPtr> all = live(max_age);
    return all.empty() ? nullptr : all.front();
}

std::optional<double> SnapshotStore::since_last_post() const
{
    std::lock_guard lock(mutex_);
    if (posts_ == 0) return std::nullopt;
    return clock_->now() - last_post_at_;
}

std::uint64_t SnapshotStore::posts() const
{
    std::lock_guard lock(mutex_);
    return posts_;
}

std::uint64_t SnapshotStore::wait_for_post(std::uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, timeout, [&] { return posts_ > seen; });
    return posts_;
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

}  // namespace kestrova::snapshot_server
