// Systems without a screen-reading backend: every read answers at once that
// accessibility reading is not possible here.
#include "screen_backend.h"

namespace kestrova::cloud_context::platform {

namespace {

class NoScreen final : public ScreenPlatform {
public:
    QString unavailable_reason() const override { return QString::fromLatin1(NOT_WINDOWS); }
    // Never asked: a system without a backend is unavailable before any load.
    QString layer_missing(const QString& failure) const override { return failure; }
    QString automation_failed(const QString& failure) const override { return failure; }
    void load() override {}
    void open_reader() override {}
    std::uintptr_t foreground_window() override { return 0; }
    void wake_page_tree(std::uintptr_t) override {}
    ScreenElementPtr window_element(std::uintptr_t) override { return nullptr; }
    ScreenElementPtr find_page(const ScreenElement&) override { return nullptr; }
    std::unique_ptr<CachedElements> read_subtree(const ScreenElement&) override { return nullptr; }
    QString window_title(std::uintptr_t) override { return {}; }
    void wait_ms(int) override {}
};

}  // namespace

QString system_screen_name() { return QStringLiteral("screen reader"); }

ScreenPlatformFactory system_screen()
{
    return [] { return std::make_unique<NoScreen>(); };
}

}  // namespace kestrova::cloud_context::platform
