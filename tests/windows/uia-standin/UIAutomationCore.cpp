// A stand-in for Windows' UI Automation core (UIAutomationCore.dll), for the Windows tests under Wine,
// whose own UI Automation client cannot walk a provider tree (see docs/windows.md).
//
// The framework loads this DLL by name and, when a client sends WM_GETOBJECT with UiaRootObjectId,
// hands the window's root provider to UiaReturnRawElementProvider on the window's own thread. Here that
// call walks the provider tree as a screen reader's UI Automation would (Navigate, GetPropertyValue,
// GetPatternProvider) and appends it to the file that UIA_STANDIN_LOG names. When the asking client set
// the message's wParam to 1 (uia-probe --press; the framework passes wParam on unread), the button that
// UIA_STANDIN_PRESS names is then pressed through its Invoke pattern, once. The other functions that the
// framework imports do nothing: no client listens for events here.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <uiautomationcore.h>

#include "../uia-lines.h"

#include <cstdio>
#include <string>

// The pattern interfaces that MinGW's headers lack, in Windows' layout; only the calls used here are
// declared past the last one called. A COM object is released, never deleted through its interface, so
// the interfaces have no virtual destructor (nor has IUnknown).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IInvokeProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

struct IValueProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetValue (LPCWSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value (BSTR*) = 0;
};

struct IRangeValueProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetValue (double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value (double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly (BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum (double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum (double*) = 0;
};

struct ITextRangeProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Clone (void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare (void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints (int, void*, int, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit (int) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute (int, VARIANT, BOOL, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText (BSTR, BOOL, BOOL, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue (int, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles (SAFEARRAY**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement (IRawElementProviderSimple**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText (int maxLength, BSTR* text) = 0;
};

struct ITextProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetSelection (SAFEARRAY**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges (SAFEARRAY**) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild (IRawElementProviderSimple*, ITextRangeProvider**) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint (void*, ITextRangeProvider**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange (ITextRangeProvider**) = 0;
};

#pragma GCC diagnostic pop

__CRT_UUID_DECL (IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)
__CRT_UUID_DECL (IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a)
__CRT_UUID_DECL (IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33)
__CRT_UUID_DECL (ITextRangeProvider, 0x5347ad7b, 0xc355, 0x46f8, 0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63)
__CRT_UUID_DECL (ITextProvider, 0x3589c92c, 0x63f3, 0x4367, 0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2)

namespace
{

using namespace uia_lines;

constexpr long rootObjectId = -25; // UiaRootObjectId

// Pattern, property and control-type identifiers, as Windows' UIAutomationClient.h gives them.
constexpr PATTERNID invokePattern = 10000, valuePattern = 10002, rangeValuePattern = 10003, textPattern = 10014;
constexpr PROPERTYID controlTypeProperty = 30003, nameProperty = 30005, isEnabledProperty = 30010,
                     helpTextProperty = 30013, isKeyboardFocusableProperty = 30009;

/** Releases a COM pointer when it goes. */
template <typename T>
struct Held
{
    ~Held() { if (p != nullptr) p->Release(); }
    T* operator->() const { return p; }
    T* p = nullptr;
};

std::wstring environment (const wchar_t* name)
{
    wchar_t value[1024] {};
    const auto length = GetEnvironmentVariableW (name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring (value, length) : std::wstring();
}

VARIANT property (IRawElementProviderSimple* element, PROPERTYID id)
{
    VARIANT value;
    VariantInit (&value);

    if (FAILED (element->GetPropertyValue (id, &value)))
        VariantInit (&value);

    return value;
}

std::string stringProperty (IRawElementProviderSimple* element, PROPERTYID id)
{
    auto value = property (element, id);
    const auto result = value.vt == VT_BSTR ? utf8 (value.bstrVal, (int) SysStringLen (value.bstrVal)) : std::string();
    VariantClear (&value);
    return result;
}

bool boolProperty (IRawElementProviderSimple* element, PROPERTYID id, bool otherwise)
{
    auto value = property (element, id);
    return value.vt == VT_BOOL ? value.boolVal != VARIANT_FALSE : otherwise;
}

template <typename Pattern>
Pattern* pattern (IRawElementProviderSimple* element, PATTERNID id)
{
    Held<IUnknown> provider;

    if (FAILED (element->GetPatternProvider (id, &provider.p)) || provider.p == nullptr)
        return nullptr;

    Pattern* result = nullptr;
    provider->QueryInterface (__uuidof (Pattern), reinterpret_cast<void**> (&result));
    return result;
}

IUnknown* identity (IUnknown* element)
{
    IUnknown* result = nullptr;

    if (element != nullptr && SUCCEEDED (element->QueryInterface (IID_IUnknown, reinterpret_cast<void**> (&result))))
        result->Release(); // only compared, never used

    return result;
}

struct Walk
{
    std::string out;
    IUnknown* focused = nullptr;
    std::string nameToPress;
    IInvokeProvider* toPress = nullptr;
};

void describe (IRawElementProviderFragment* fragment, int depth, Walk& walk)
{
    Held<IRawElementProviderSimple> element;

    if (depth > 8 || FAILED (fragment->QueryInterface (__uuidof (IRawElementProviderSimple), reinterpret_cast<void**> (&element.p))))
        return;

    auto controlType = property (element.p, controlTypeProperty);
    const auto type = controlTypeName (controlType.vt == VT_I4 ? controlType.lVal : 0);
    const auto name = stringProperty (element.p, nameProperty);
    auto line = std::string ((std::size_t) depth * 2, ' ') + type + " " + quoted (name);

    if (! boolProperty (element.p, isEnabledProperty, true))
        line += " unavailable";

    if (identity (fragment) == walk.focused)
        line += " focused";

    if (! boolProperty (element.p, isKeyboardFocusableProperty, false))
        line += " not-focusable";

    if (Held<IValueProvider> value { pattern<IValueProvider> (element.p, valuePattern) }; value.p != nullptr)
    {
        BSTR text = nullptr;

        // A label's value is its text again: written only where it says more than the name.
        if (SUCCEEDED (value->get_Value (&text)) && utf8 (text, (int) SysStringLen (text)) != name)
            line += " value " + quoted (utf8 (text, (int) SysStringLen (text)));

        SysFreeString (text);
    }

    if (Held<IRangeValueProvider> range { pattern<IRangeValueProvider> (element.p, rangeValuePattern) }; range.p != nullptr)
    {
        double value = 0, minimum = 0, maximum = 0;
        range->get_Value (&value);
        range->get_Minimum (&minimum);
        range->get_Maximum (&maximum);
        line += rangeText (value, minimum, maximum);
    }

    if (Held<ITextProvider> text { pattern<ITextProvider> (element.p, textPattern) }; text.p != nullptr)
    {
        Held<ITextRangeProvider> all;
        BSTR content = nullptr;

        if (SUCCEEDED (text->get_DocumentRange (&all.p)) && all.p != nullptr && SUCCEEDED (all->GetText (-1, &content)))
            line += " text(" + std::to_string (SysStringLen (content)) + " characters) "
                    + quoted (utf8 (content, (int) SysStringLen (content)).substr (0, 60) + "...");

        SysFreeString (content);
    }

    if (auto* invoke = pattern<IInvokeProvider> (element.p, invokePattern))
    {
        line += " Invoke";

        if (walk.toPress == nullptr && ! walk.nameToPress.empty() && name == walk.nameToPress)
            walk.toPress = invoke;
        else
            invoke->Release();
    }

    const auto help = stringProperty (element.p, helpTextProperty);

    if (! help.empty())
        line += " help " + quoted (help);

    walk.out += line + "\n";

    IRawElementProviderFragment* child = nullptr;
    fragment->Navigate (NavigateDirection_FirstChild, &child);

    for (int count = 0; child != nullptr && count < 64; ++count)
    {
        describe (child, depth + 1, walk);

        IRawElementProviderFragment* next = nullptr;
        child->Navigate (NavigateDirection_NextSibling, &next);
        child->Release();
        child = next;
    }

    if (child != nullptr)
        child->Release();
}

void walkAndWrite (HWND window, IRawElementProviderSimple* root, bool pressAllowed)
{
    const auto logPath = environment (L"UIA_STANDIN_LOG");

    if (logPath.empty())
        return;

    Held<IRawElementProviderFragment> fragment;
    Held<IRawElementProviderFragmentRoot> fragmentRoot;
    root->QueryInterface (__uuidof (IRawElementProviderFragment), reinterpret_cast<void**> (&fragment.p));
    root->QueryInterface (__uuidof (IRawElementProviderFragmentRoot), reinterpret_cast<void**> (&fragmentRoot.p));

    Walk walk;
    static bool pressed = false; // a plain flag of this test DLL: press once per process

    if (pressAllowed && ! pressed)
        walk.nameToPress = utf8 (environment (L"UIA_STANDIN_PRESS").c_str());

    Held<IRawElementProviderFragment> focus;

    if (fragmentRoot.p != nullptr && SUCCEEDED (fragmentRoot->GetFocus (&focus.p)))
        walk.focused = identity (focus.p);

    wchar_t title[256] {};
    GetWindowTextW (window, title, 256);
    walk.out = "== " + utf8 (title) + "\n";

    if (fragment.p != nullptr)
        describe (fragment.p, 0, walk);
    else
        walk.out += "(the root is no fragment)\n";

    if (walk.toPress != nullptr)
    {
        const auto result = walk.toPress->Invoke();
        walk.out += "pressed " + quoted (walk.nameToPress) + (SUCCEEDED (result) ? "" : " (refused)") + "\n";
        walk.toPress->Release();
        pressed = true;
    }

    if (auto* file = _wfopen (logPath.c_str(), L"ab"))
    {
        std::fwrite (walk.out.data(), 1, walk.out.size(), file);
        std::fclose (file);
    }
}

} // namespace

extern "C"
{

__declspec (dllexport) LRESULT WINAPI UiaReturnRawElementProvider (HWND window, WPARAM flags, LPARAM objectId, IRawElementProviderSimple* provider)
{
    // The framework also calls this with nothing, once as it starts and as each window goes.
    if (window == nullptr || provider == nullptr || (long) objectId != rootObjectId)
        return 0;

    walkAndWrite (window, provider, flags == 1);
    return 1;
}

__declspec (dllexport) HRESULT WINAPI UiaHostProviderFromHwnd (HWND, IRawElementProviderSimple** provider)
{
    if (provider != nullptr)
        *provider = nullptr;

    return S_OK;
}

__declspec (dllexport) HRESULT WINAPI UiaRaiseAutomationPropertyChangedEvent (IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT)
{
    return S_OK;
}

__declspec (dllexport) HRESULT WINAPI UiaRaiseAutomationEvent (IRawElementProviderSimple*, EVENTID)
{
    return S_OK;
}

// No client listens: the framework then raises no events and makes no announcements, whose speech it
// would hand to the system's voice rather than to UI Automation.
__declspec (dllexport) BOOL WINAPI UiaClientsAreListening()
{
    return FALSE;
}

__declspec (dllexport) HRESULT WINAPI UiaDisconnectProvider (IRawElementProviderSimple*)
{
    return S_OK;
}

__declspec (dllexport) HRESULT WINAPI UiaDisconnectAllProviders()
{
    return S_OK;
}

} // extern "C"
