// UI Automation through its COM interfaces, and the few user32 calls around
// it. Every COM object is held by a small owner that releases it, every BSTR
// is freed, and text crosses over as UTF-8.
#include "cloud_context/platform/win/uia_screen.h"
#include "text/wide_text.h"

#ifndef NOMINMAX  // Qt's headers may have set it already
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>
// The client interfaces alone: the combined header declares a C function
// with a parameter named "new", which no C++ compiler takes.
#include <uiautomationclient.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrova::cloud_context::platform {

namespace {

constexpr UINT WAKE_TIMEOUT_MS = 100;

// Owns one COM reference.
template <typename T>
class Com {
public:
    Com() = default;
    explicit Com(T* p) : p_(p) {}
    ~Com() { reset(); }
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Com& operator=(Com&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put()
    {
        reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void reset()
    {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR* put()
    {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    std::wstring text() const { return s_ ? std::wstring(s_, SysStringLen(s_)) : std::wstring(); }

private:
    BSTR s_ = nullptr;
};

using text::utf8_of;

// The system's own text for a failure code, with the code itself.
std::string failure_text(HRESULT hr)
{
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = message ? message : L"";
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return text.empty() ? std::string(code) : utf8_of(text) + " (" + code + ")";
}

void check(HRESULT hr, const char* what)
{
    if (FAILED(hr)) throw std::runtime_error(std::string(what) + ": " + failure_text(hr));
}

HWND hwnd_of(std::uintptr_t window) { return reinterpret_cast<HWND>(window); }

class Node final : public UiaNode {
public:
    explicit Node(Com<IUIAutomationElement> e) : e_(std::move(e)) {}
    IUIAutomationElement* get() const { return e_.get(); }

private:
    Com<IUIAutomationElement> e_;
};

IUIAutomationElement* element_of(const UiaNode& n) { return static_cast<const Node&>(n).get(); }

// A cached property that is a true boolean.
bool cached_true(IUIAutomationElement* e, PROPERTYID property)
{
    VARIANT value;
    VariantInit(&value);
    const bool yes = SUCCEEDED(e->GetCachedPropertyValue(property, &value)) && V_VT(&value) == VT_BOOL &&
                     V_BOOL(&value) == VARIANT_TRUE;
    VariantClear(&value);
    return yes;
}

// The kind of thing an element is: its ARIA role where the page gave one,
// else its control type.
std::string kind_of(IUIAutomationElement* e, CONTROLTYPEID type)
{
    static const char* const ROLES[] = {"button", "link",   "tab",    "listitem",    "row",
                                        "heading", "banner", "dialog", "alertdialog", "tooltip"};
    VARIANT value;
    VariantInit(&value);
    std::string role;
    if (SUCCEEDED(e->GetCachedPropertyValue(UIA_AriaRolePropertyId, &value)) && V_VT(&value) == VT_BSTR && V_BSTR(&value))
        role = utf8_of(std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))));
    VariantClear(&value);
    for (const char* r : ROLES)
        if (role == r) return role == "alertdialog" ? "dialog" : role;
    switch (type) {
    case UIA_ButtonControlTypeId: return "button";
    case UIA_HyperlinkControlTypeId: return "link";
    case UIA_TabItemControlTypeId: return "tab";
    case UIA_ListItemControlTypeId: return "listitem";
    case UIA_DataItemControlTypeId: return "row";
    case UIA_ToolTipControlTypeId: return "tooltip";
    default: return {};
    }
}

class Names final : public UiaNames {
public:
    explicit Names(Com<IUIAutomationElementArray> found) : found_(std::move(found))
    {
        int n = 0;
        if (found_) check(found_->get_Length(&n), "reading the element list");
        length_ = n;
    }
    int length() const override { return length_; }
    UiaFacts cached_facts(int i) override
    {
        Com<IUIAutomationElement> e;
        check(found_->GetElement(i, e.put()), "reading an element");
        UiaFacts facts;
        Bstr name;
        check(e->get_CachedName(name.put()), "reading a cached name");
        facts.name = utf8_of(name.text());
        CONTROLTYPEID type = 0;
        if (SUCCEEDED(e->get_CachedControlType(&type)) && type == UIA_EditControlTypeId) {
            facts.field = true;
            BOOL password = FALSE;
            facts.secret = SUCCEEDED(e->get_CachedIsPassword(&password)) && password;
            if (!facts.secret) {
                VARIANT value;
                VariantInit(&value);
                if (SUCCEEDED(e->GetCachedPropertyValue(UIA_ValueValuePropertyId, &value)) && V_VT(&value) == VT_BSTR &&
                    V_BSTR(&value))
                    facts.value = utf8_of(std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))));
                VariantClear(&value);
            }
        }
        facts.kind = kind_of(e.get(), type);
        facts.selected = facts.kind == "tab" && cached_true(e.get(), UIA_SelectionItemIsSelectedPropertyId);
        facts.modal = facts.kind == "dialog" && cached_true(e.get(), UIA_WindowIsModalPropertyId);
        RECT box{};
        if (SUCCEEDED(e->get_CachedBoundingRectangle(&box))) {
            facts.has_box = true;
            facts.left = box.left;
            facts.top = box.top;
            facts.width = box.right - box.left;
            facts.height = box.bottom - box.top;
        }
        return facts;
    }

private:
    Com<IUIAutomationElementArray> found_;
    int length_ = 0;
};

}  // namespace

struct UiaScreen::Session {
    bool com_joined = false;
    HMODULE user32 = nullptr;
    HMODULE core = nullptr;
    Com<IUIAutomation> automation;  // released before COM is left
};

UiaScreen::UiaScreen() : session_(std::make_unique<Session>())
{
    // S_FALSE (already joined on this thread) also needs its CoUninitialize.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    session_->com_joined = SUCCEEDED(hr);
}

UiaScreen::~UiaScreen()
{
    session_->automation = Com<IUIAutomation>();
    if (session_->core) FreeLibrary(session_->core);
    if (session_->user32) FreeLibrary(session_->user32);
    if (session_->com_joined) CoUninitialize();
}

void UiaScreen::load()
{
    session_->user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!session_->user32) check(HRESULT_FROM_WIN32(GetLastError()), "loading user32.dll");
    session_->core = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!session_->core) check(HRESULT_FROM_WIN32(GetLastError()), "loading UIAutomationCore.dll");
}

void UiaScreen::create_automation()
{
    if (!session_->com_joined) throw std::runtime_error("COM could not be started on this thread");
    // __uuidof needs no GUID library at link time.
    check(CoCreateInstance(__uuidof(CUIAutomation), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                           reinterpret_cast<void**>(session_->automation.put())),
          "CoCreateInstance(CUIAutomation)");
}

std::uintptr_t UiaScreen::foreground_window() { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

void UiaScreen::send_wake_message(std::uintptr_t window, std::int32_t object_id)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd_of(window), WM_GETOBJECT, 0, static_cast<LPARAM>(object_id), SMTO_ABORTIFHUNG,
                        WAKE_TIMEOUT_MS, &result);
}

std::unique_ptr<UiaNode> UiaScreen::element_from_handle(std::uintptr_t window)
{
    Com<IUIAutomationElement> e;
    check(session_->automation->ElementFromHandle(hwnd_of(window), e.put()), "ElementFromHandle");
    return e ? std::make_unique<Node>(std::move(e)) : nullptr;
}

std::unique_ptr<UiaNode> UiaScreen::find_first_document(const UiaNode& root)
{
    VARIANT document;
    VariantInit(&document);
    V_VT(&document) = VT_I4;
    V_I4(&document) = UIA_DocumentControlTypeId;
    Com<IUIAutomationCondition> is_document;
    check(session_->automation->CreatePropertyCondition(UIA_ControlTypePropertyId, document, is_document.put()),
          "CreatePropertyCondition");
    Com<IUIAutomationElement> found;
    check(element_of(root)->FindFirst(TreeScope_Descendants, is_document.get(), found.put()), "FindFirst");
    return found ? std::make_unique<Node>(std::move(found)) : nullptr;
}

std::unique_ptr<UiaNames> UiaScreen::find_all_build_cache(const UiaNode& root)
{
    Com<IUIAutomationCacheRequest> request;
    check(session_->automation->CreateCacheRequest(request.put()), "CreateCacheRequest");
    check(request->AddProperty(UIA_NamePropertyId), "AddProperty(Name)");
    // What the user sees of a field and whether an element is in sight at all.
    // And what kind of thing each is, for what the user reads as the record.
    for (const PROPERTYID property : {UIA_ControlTypePropertyId, UIA_IsPasswordPropertyId, UIA_ValueValuePropertyId,
                                      UIA_BoundingRectanglePropertyId, UIA_AriaRolePropertyId,
                                      UIA_SelectionItemIsSelectedPropertyId, UIA_WindowIsModalPropertyId})
        check(request->AddProperty(property), "AddProperty");
    check(request->put_TreeScope(static_cast<TreeScope>(TreeScope_Element | TreeScope_Descendants)), "put_TreeScope");
    Com<IUIAutomationCondition> all;
    check(session_->automation->CreateTrueCondition(all.put()), "CreateTrueCondition");
    Com<IUIAutomationElementArray> found;
    check(element_of(root)->FindAllBuildCache(static_cast<TreeScope>(TreeScope_Element | TreeScope_Descendants),
                                              all.get(), request.get(), found.put()),
          "FindAllBuildCache");
    return std::make_unique<Names>(std::move(found));
}

std::string UiaScreen::window_title(std::uintptr_t window)
{
    // The caption as the system holds it. GetWindowText would send the window
    // a message when it belongs to this program (the user may press the
    // hotkey over our own window), and the thread that would answer is the
    // one waiting for this read.
    std::wstring title(32768, L'\0');
    const int copied = InternalGetWindowText(hwnd_of(window), title.data(), static_cast<int>(title.size()));
    if (copied <= 0) return {};
    title.resize(static_cast<std::size_t>(copied));
    return utf8_of(title);
}

}  // namespace kestrova::cloud_context::platform
