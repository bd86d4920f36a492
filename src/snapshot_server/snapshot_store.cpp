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
    : Snapshot(std::move(url_), std::move(title_), std::move(text_), focused_, std::move(tab_), changing_,
               std::nullopt, clock)
{
}

Snapshot::Snapshot(std::string url_, std::string title_, std::string text_, bool focused_,
                   std::optional<TabRef> tab_, bool changing_, std::optional<long long> read_seq_,
                   const Clock& clock, std::vector<TextPiece> structure_)
    : url(std::move(url_)), title(std::move(title_)), text(std::move(text_)), focused(focused_),
      tab(std::move(tab_)), changing(changing_), read_seq(read_seq_), structure(std::move(structure_)),
      received(clock.now()), clock_(&clock)
{
}

Snapshot::Snapshot(const Snapshot& read, bool changing_)
    : url(read.url), title(read.title), text(read.text), focused(read.focused), tab(read.tab),
      changing(changing_), read_seq(read.read_seq), structure(read.structure), received(read.received),
      clock_(read.clock_)
{
}

SnapshotPtr Snapshot::outdated() const { return SnapshotPtr(new Snapshot(*this, true)); }

namespace {
// One entry per tab: a tab that follows a link or changes its address in
// place replaces what it showed before, so a page the user has left never
// outlives its tab's newer post. A post from an extension that names no tab
// keeps one entry per address, as such extensions expect.
bool same_tab(const TabRef& a, const TabRef& b) { return a.instance == b.instance && a.tab == b.tab; }

// How many tabs' out-of-date marks are remembered; far more than a browser
// has tabs, and the oldest marks go first.
constexpr std::size_t MAX_OUTDATED_MARKS = 1024;

// A read numbered no later than the tab's last out-of-date read is out of date.
bool is_outdated(const Snapshot& s, const std::vector<std::pair<TabRef, long long>>& marks)
{
    if (!s.tab || !s.read_seq) return false;
    for (const auto& [tab, up_to] : marks)
        if (same_tab(tab, *s.tab)) return *s.read_seq <= up_to;
    return false;
}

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
    if (!snapshot->changing && is_outdated(*snapshot, outdated_up_to_)) snapshot = snapshot->outdated();
    auto same = std::find_if(entries_.begin(), entries_.end(),
                             [&](const SnapshotPtr& s) { return same_entry(*s, *snapshot); });
    const Snapshot* kept = snapshot.get();
    last_post_at_ = kept->received;
    // The extension's reads of a tab may arrive out of their order (a post on
    // its way while the channel carries a fresh read): an older read never
    // replaces a newer one.
    const bool older = same != entries_.end() && (*same)->read_seq && kept->read_seq &&
                       *kept->read_seq < *(*same)->read_seq;
    SnapshotPtr entry;
    if (older)
        entry = *same;
    else if (same != entries_.end())
        entry = *same = std::move(snapshot);
    else
        entry = entries_.emplace_back(std::move(snapshot));
    kept = entry.get();

    const double cutoff = clock_->now() - EVICT_AFTER_S;
    std::erase_if(entries_, [&](const SnapshotPtr& s) {
        return s.get() != kept && s->received < cutoff;
    });
    ++posts_;
    if (told_) told_(entry);
    posted_.notify_all();
}

void SnapshotStore::tab_changed(const TabRef& tab, long long after_seq)
{
    std::lock_guard lock(mutex_);
    auto mark = std::find_if(outdated_up_to_.begin(), outdated_up_to_.end(),
                             [&](const auto& m) { return same_tab(m.first, tab); });
    if (mark == outdated_up_to_.end()) {
        if (outdated_up_to_.size() >= MAX_OUTDATED_MARKS) outdated_up_to_.erase(outdated_up_to_.begin());
        outdated_up_to_.emplace_back(tab, after_seq);
    } else {
        mark->second = std::max(mark->second, after_seq);
    }
    for (SnapshotPtr& s : entries_)
        if (!s->changing && is_outdated(*s, outdated_up_to_)) s = s->outdated();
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
