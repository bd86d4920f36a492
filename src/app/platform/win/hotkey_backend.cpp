// The hotkey on Windows, Qt side: the program's key and modifiers go to the
// Win32 registration through the Windows key table.
#include "app/platform/hotkey_backend.h"

#include "hotkey_keys.h"
#include "win32_hotkey.h"

namespace kestrova::app::platform {

namespace {

class WinHotkey : public HotkeyBackend {
public:
    bool register_hotkey(Qt::Key key, Qt::KeyboardModifiers modifiers) override
    {
        const std::optional<unsigned> vk = platform::virtual_key_of(key);
        return vk && win32_.register_hotkey(platform::modifier_flags_of(modifiers), *vk);
    }
    Event wait() override { return win32_.wait(); }
    std::string foreground_title() override { return win32_.foreground_title(); }
    std::uintptr_t foreground_handle() override { return win32_.foreground_handle(); }
    void unregister_hotkey() override { win32_.unregister_hotkey(); }
    void wake() override { win32_.wake(); }

private:
    platform::Win32Hotkey win32_;
};

}  // namespace

const char* hotkey_unavailable_reason() { return nullptr; }

std::unique_ptr<HotkeyBackend> make_hotkey_backend() { return std::make_unique<WinHotkey>(); }

}  // namespace kestrova::app::platform
