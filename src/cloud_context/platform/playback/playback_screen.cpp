#include "playback_screen.h"

#include "cloud_context/platform/win/uia_advice.h"

#include <map>
#include <stdexcept>
#include <thread>

namespace kestrova::cloud_context::platform {

struct PlaybackScreen::State {
    PlaybackWindow window;
    mutable std::mutex mutex;
    PlaybackLog log;
    std::map<const PlaybackNode*, int> collections;  // per node: how often its subtree was read
};

namespace {

struct NodeElement final : ScreenElement {
    explicit NodeElement(const PlaybackNode* n) : node(n) {}
    const PlaybackNode* node;
};

const PlaybackNode& node_of(const ScreenElement& e) { return *static_cast<const NodeElement&>(e).node; }

class Names final : public CachedElements {
public:
    std::vector<const PlaybackNode*> nodes;
    std::vector<int> parents;  // each node's parent's index, -1 for the subtree's root
    int length() const override { return static_cast<int>(nodes.size()); }
    ElementRole cached_role(int i) override
    {
        ElementRole r = nodes.at(static_cast<std::size_t>(i))->role;
        r.parent = parents.at(static_cast<std::size_t>(i));
        return r;
    }
    QString cached_name(int i) override
    {
        const PlaybackNode* n = nodes.at(static_cast<std::size_t>(i));
        if (n->unreadable) throw std::runtime_error("element not available");
        return n->name;
    }
};

void flatten(const PlaybackNode& n, const std::vector<PlaybackNode>& children, Names& out, int parent = -1)
{
    const int at = static_cast<int>(out.nodes.size());
    out.nodes.push_back(&n);
    out.parents.push_back(parent);
    for (const PlaybackNode& c : children) flatten(c, c.children, out, at);
}

const PlaybackNode* first_document(const PlaybackNode& n)
{
    for (const PlaybackNode& c : n.children) {
        if (c.document) return &c;
        if (const PlaybackNode* d = first_document(c)) return d;
    }
    return nullptr;
}

class Playback final : public ScreenPlatform {
public:
    explicit Playback(std::shared_ptr<PlaybackScreen::State> s) : s_(std::move(s)) {}

    QString unavailable_reason() const override { return s_->window.unavailable; }
    // The screens played back are Windows ones.
    QString layer_missing(const QString& failure) const override { return uia_layer_missing(failure); }
    QString automation_failed(const QString& failure) const override { return uia_automation_failed(failure); }
    void load() override
    {
        if (s_->window.busy) throw ScreenBusy();
        if (!s_->window.load_failure.isEmpty()) throw std::runtime_error(s_->window.load_failure.toStdString());
    }
    void open_reader() override
    {
        if (!s_->window.create_failure.isEmpty()) throw std::runtime_error(s_->window.create_failure.toStdString());
    }
    std::uintptr_t foreground_window() override { return s_->window.handle; }
    void wake_page_tree(std::uintptr_t window) override
    {
        std::lock_guard lock(s_->mutex);
        s_->log.woken_windows.push_back(window);
    }
    ScreenElementPtr window_element(std::uintptr_t handle) override
    {
        if (const PlaybackWindow::Other* other = other_window(handle)) return std::make_unique<NodeElement>(&other->root);
        if (s_->window.attach_fails) return nullptr;
        return std::make_unique<NodeElement>(&s_->window.root);
    }
    ScreenElementPtr find_page(const ScreenElement& root) override
    {
        int lookup = 0;
        {
            std::lock_guard lock(s_->mutex);
            lookup = ++s_->log.document_lookups;
        }
        if (lookup < s_->window.document_found_from) return nullptr;
        const PlaybackNode* d = first_document(node_of(root));
        return d ? std::make_unique<NodeElement>(d) : nullptr;
    }
    std::unique_ptr<CachedElements> read_subtree(const ScreenElement& root) override
    {
        if (s_->window.bulk_blocks.count() > 0) std::this_thread::sleep_for(s_->window.bulk_blocks);
        if (!s_->window.bulk_failure.isEmpty()) throw std::runtime_error(s_->window.bulk_failure.toStdString());
        const PlaybackNode& n = node_of(root);
        int round = 0;
        {
            std::lock_guard lock(s_->mutex);
            ++s_->log.bulk_requests;
            round = s_->collections[&n]++;
        }
        const std::vector<PlaybackNode>& children =
            round == 0 || n.later.empty() ? n.children : n.later[std::min<std::size_t>(round, n.later.size()) - 1];
        auto names = std::make_unique<Names>();
        flatten(n, children, *names);
        return names;
    }
    QString window_title(std::uintptr_t handle) override
    {
        const PlaybackWindow::Other* other = other_window(handle);
        return other ? other->title : s_->window.title;
    }
    void wait_ms(int ms) override
    {
        std::lock_guard lock(s_->mutex);
        s_->log.waits_ms.push_back(ms);
    }

private:
    const PlaybackWindow::Other* other_window(std::uintptr_t handle) const
    {
        for (const PlaybackWindow::Other& o : s_->window.others)
            if (o.handle == handle) return &o;
        return nullptr;
    }

    std::shared_ptr<PlaybackScreen::State> s_;
};

}  // namespace

PlaybackScreen::PlaybackScreen(PlaybackWindow window) : state_(std::make_shared<State>())
{
    state_->window = std::move(window);
}

ScreenPlatformFactory PlaybackScreen::factory()
{
    return [state = state_] { return std::make_unique<Playback>(state); };
}

PlaybackLog PlaybackScreen::log() const
{
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

}  // namespace kestrova::cloud_context::platform
