// Windows: the reader's seam served by UI Automation (uia_screen_win.cpp).
// The COM work stays in plain C++; this file only turns its UTF-8 texts into
// the reader's strings.
#include "cloud_context/platform/screen_backend.h"
#include "cloud_context/platform/win/uia_advice.h"
#include "cloud_context/platform/win/uia_screen.h"

#include <chrono>
#include <optional>
#include <thread>

namespace kestrova::cloud_context::platform {

namespace {

class UiaElement final : public ScreenElement {
public:
    explicit UiaElement(std::unique_ptr<UiaNode> node) : node_(std::move(node)) {}
    const UiaNode& node() const { return *node_; }

private:
    std::unique_ptr<UiaNode> node_;
};

const UiaNode& node_of(const ScreenElement& e) { return static_cast<const UiaElement&>(e).node(); }

ScreenElementPtr wrap(std::unique_ptr<UiaNode> node)
{
    return node ? std::make_unique<UiaElement>(std::move(node)) : nullptr;
}

ElementFacts facts_of(const UiaFacts& f)
{
    ElementFacts e;
    e.name = QString::fromStdString(f.name);
    e.value = QString::fromStdString(f.value);
    e.field = f.field;
    e.secret = f.secret;
    if (f.has_box) e.box = ScreenBox{f.left, f.top, f.width, f.height};
    return e;
}

class UiaCached final : public CachedElements {
public:
    explicit UiaCached(std::unique_ptr<UiaNames> names) : names_(std::move(names))
    {
        // The first element is the subtree's root: the page the others sit on.
        if (length() > 0) {
            try {
                page_ = facts_of(names_->cached_facts(0)).box;
            } catch (const std::exception&) {
            }
        }
    }
    int length() const override { return names_ ? names_->length() : 0; }
    QString cached_name(int i) override { return shown_text(facts_of(names_->cached_facts(i)), page_); }
    // The element's own kind and states. The flat list of one request says
    // nothing of what holds what: the text inside a dialog or a card is not
    // told as the dialog's.
    ElementRole cached_role(int i) override
    {
        static const std::pair<const char*, PieceKind> KINDS[] = {
            {"button", PieceKind::button},   {"link", PieceKind::link},       {"tab", PieceKind::tab},
            {"listitem", PieceKind::list_item}, {"row", PieceKind::row},      {"heading", PieceKind::heading},
            {"banner", PieceKind::banner},   {"dialog", PieceKind::dialog},   {"tooltip", PieceKind::tooltip},
        };
        const UiaFacts f = names_->cached_facts(i);
        ElementRole r;
        for (const auto& [name, kind] : KINDS)
            if (f.kind == name) r.kind = kind;
        r.selected = f.selected;
        r.modal = f.modal;
        return r;
    }

private:
    std::unique_ptr<UiaNames> names_;
    std::optional<ScreenBox> page_;
};

class UiaPlatform final : public ScreenPlatform {
public:
    QString unavailable_reason() const override { return {}; }
    QString layer_missing(const QString& failure) const override { return uia_layer_missing(failure); }
    QString automation_failed(const QString& failure) const override { return uia_automation_failed(failure); }
    void load() override { screen_.load(); }
    void open_reader() override { screen_.create_automation(); }
    std::uintptr_t foreground_window() override { return screen_.foreground_window(); }
    void wake_page_tree(std::uintptr_t window) override
    {
        // A Chromium browser builds the page's tree only once asked for it
        // like this; other windows ignore the messages. Either may fail.
        for (const std::int32_t object_id : WAKE_OBJECT_IDS) {
            try {
                screen_.send_wake_message(window, object_id);
            } catch (const std::exception&) {
            }
        }
    }
    ScreenElementPtr window_element(std::uintptr_t window) override
    {
        return wrap(screen_.element_from_handle(window));
    }
    ScreenElementPtr find_page(const ScreenElement& root) override
    {
        return wrap(screen_.find_first_document(node_of(root)));
    }
    std::unique_ptr<CachedElements> read_subtree(const ScreenElement& root) override
    {
        return std::make_unique<UiaCached>(screen_.find_all_build_cache(node_of(root)));
    }
    QString window_title(std::uintptr_t window) override
    {
        return QString::fromStdString(screen_.window_title(window));
    }
    void wait_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    // Elements handed out above are released by the reader before this object
    // goes, and this member goes first of all: COM is left last.
    UiaScreen screen_;
};

}  // namespace

QString system_screen_name() { return QStringLiteral("uia"); }

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<UiaPlatform>(); };
}

}  // namespace kestrova::cloud_context::platform
