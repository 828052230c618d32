// uia-client: reads a window as a screen reader's UI Automation client does, through the system's own
// UI Automation core (UIAutomationCore.dll: Wine's under Wine, Windows' own on Windows), from another
// process. No provider of the window is touched directly: the core asks the window for it.
//
//   uia-client "WINDOW TITLE" [--wait-ms N] [--until TEXT] [--invoke NAME] [--type KEYS]
//   uia-client "WINDOW TITLE" --close
//
// Waits (up to N ms, default 20000) for a visible top-level window of that title, makes a node of it
// (UiaNodeFromHandle), walks its tree (UiaNavigate, raw view) and writes one line per element, in the
// layout the stand-in core's log uses:
//   Window "Firmware Updater"
//     Text "Device: Not found"
//     ProgressBar "Update progress" value "0%" range 0 in [0..100]
//     Button "update" unavailable help "click here to update the product"
// ("focused": the element that has the keyboard focus; "unavailable": not enabled; "Invoke": the Invoke
// pattern is there). With --until, walks again, every 500 ms, until an element named TEXT is in the
// tree. Then finds every element by UiaFind (the whole subtree, one call) and writes "find: N
// elements, names ...". With --invoke, presses the element of that name through the Invoke pattern
// of the core's COM client (IUIAutomation) and writes "invoked NAME" or why not. With --type, then
// types KEYS ("tab,space": tab, space and return, comma-separated) as a user's keyboard does, to the
// window that has the keyboard focus, whichever it is. With --close it reads nothing and posts the
// window WM_CLOSE, as its close button does (Wine's core has no Window pattern to close it with).
// Exit code: 0 done; 77 this core makes no node of any window (Wine 8: E_NOTIMPL); 2 no such window;
// 3 --until's element never came; 4 --invoke's element could not be pressed; 5 the window gave no
// element (not yet: a program still starting); 1 anything else.

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "../uia-lines.h"

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

namespace
{

using namespace uia_lines;

// The flat client API of UIAutomationCoreApi.h, which MinGW's headers lack; loaded from the core by
// name, as a client linked against it would.
DECLARE_HANDLE (HUIANODE);

enum ConditionType { ConditionType_True = 0 };
enum TreeScope { TreeScope_Element = 1, TreeScope_Subtree = 7 };
enum NavigateDirection { NavigateDirection_Parent, NavigateDirection_NextSibling, NavigateDirection_PreviousSibling,
                         NavigateDirection_FirstChild, NavigateDirection_LastChild };

struct UiaCondition { ConditionType conditionType; };

struct UiaCacheRequest
{
    UiaCondition* viewCondition;
    TreeScope scope;
    int* properties;
    int propertyCount;
    int* patterns;
    int patternCount;
    int automationElementMode; // AutomationElementMode_Full
};

struct UiaFindParams
{
    int maxDepth;
    BOOL findFirst;
    BOOL excludeRoot;
    UiaCondition* findCondition;
};

using NodeFromHandle = HRESULT (WINAPI*) (HWND, HUIANODE*);
using NodeRelease = BOOL (WINAPI*) (HUIANODE);
using GetPropertyValue = HRESULT (WINAPI*) (HUIANODE, int, VARIANT*);
using Navigate = HRESULT (WINAPI*) (HUIANODE, NavigateDirection, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*);
using Find = HRESULT (WINAPI*) (HUIANODE, UiaFindParams*, UiaCacheRequest*, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**);
using NodeFromVariant = HRESULT (WINAPI*) (VARIANT*, HUIANODE*);

struct Core
{
    NodeFromHandle nodeFromHandle = nullptr;
    NodeRelease nodeRelease = nullptr;
    GetPropertyValue getPropertyValue = nullptr;
    Navigate navigate = nullptr;
    Find find = nullptr;
    NodeFromVariant nodeFromVariant = nullptr;
};

// Property, pattern and control-type identifiers, as Windows' UIAutomationClient.h gives them.
constexpr int controlTypeProperty = 30003, nameProperty = 30005, hasKeyboardFocusProperty = 30008,
              isEnabledProperty = 30010, helpTextProperty = 30013, isInvokePatternAvailableProperty = 30031,
              valueValueProperty = 30045, rangeValueValueProperty = 30047, rangeValueMinimumProperty = 30049,
              rangeValueMaximumProperty = 30050, isRangeValuePatternAvailableProperty = 30033,
              isValuePatternAvailableProperty = 30043;
constexpr int invokePattern = 10000;

const char* propertyName (int id)
{
    switch (id)
    {
        case controlTypeProperty:                  return "ControlType";
        case nameProperty:                         return "Name";
        case hasKeyboardFocusProperty:             return "HasKeyboardFocus";
        case isEnabledProperty:                    return "IsEnabled";
        case helpTextProperty:                     return "HelpText";
        case isInvokePatternAvailableProperty:     return "IsInvokePatternAvailable";
        case isRangeValuePatternAvailableProperty: return "IsRangeValuePatternAvailable";
        case isValuePatternAvailableProperty:      return "IsValuePatternAvailable";
        default:                                   return "?";
    }
}

std::string hex (HRESULT result)
{
    char text[16];
    std::snprintf (text, sizeof (text), "0x%08lx", (unsigned long) result);
    return text;
}

std::set<int> unanswered; // the properties this core answered E_NOTIMPL, on any element

/** One property of a node; VT_EMPTY where the core has none (a property the element does not support
    comes back as the core's "not supported" object, VT_UNKNOWN, and is left out the same way; one that
    the core cannot fetch at all is noted in `unanswered`). */
struct Property
{
    Property (const Core& core, HUIANODE node, int id)
    {
        VariantInit (&value);
        const auto result = core.getPropertyValue (node, id, &value);

        if (result == E_NOTIMPL)
            unanswered.insert (id);

        if (FAILED (result) || value.vt == VT_UNKNOWN)
            VariantClear (&value);
    }

    ~Property() { VariantClear (&value); }

    std::string text() const { return value.vt == VT_BSTR ? utf8 (value.bstrVal, (int) SysStringLen (value.bstrVal)) : std::string(); }
    bool flag (bool otherwise) const { return value.vt == VT_BOOL ? value.boolVal != VARIANT_FALSE : otherwise; }
    int integer() const { return value.vt == VT_I4 ? value.lVal : 0; }
    bool isNumber() const { return value.vt == VT_R8; }
    double number() const { return value.vt == VT_R8 ? value.dblVal : 0; }

    VARIANT value;
};

std::string describe (const Core& core, HUIANODE node)
{
    const auto name = Property (core, node, nameProperty).text();
    auto line = std::string (controlTypeName (Property (core, node, controlTypeProperty).integer())) + " " + quoted (name);

    if (! Property (core, node, isEnabledProperty).flag (true))
        line += " unavailable";

    if (Property (core, node, hasKeyboardFocusProperty).flag (false))
        line += " focused";

    // A label's value is its text again: written only where it says more than the name.
    if (Property (core, node, isValuePatternAvailableProperty).flag (false))
        if (const auto value = Property (core, node, valueValueProperty).text(); value != name)
            line += " value " + quoted (value);

    if (Property (core, node, isRangeValuePatternAvailableProperty).flag (false))
    {
        const Property value (core, node, rangeValueValueProperty), minimum (core, node, rangeValueMinimumProperty),
                       maximum (core, node, rangeValueMaximumProperty);

        line += value.isNumber() && minimum.isNumber() && maximum.isNumber()
                    ? rangeText (value.number(), minimum.number(), maximum.number())
                    : std::string (" range (not readable)");
    }

    if (Property (core, node, isInvokePatternAvailableProperty).flag (false))
        line += " Invoke";

    if (const auto help = Property (core, node, helpTextProperty).text(); ! help.empty())
        line += " help " + quoted (help);

    return line;
}

/** The node that a navigation gave (the first column of its only row), or nothing. */
HUIANODE navigated (const Core& core, HUIANODE from, NavigateDirection direction)
{
    UiaCondition all { ConditionType_True };
    int properties[] = { nameProperty };
    UiaCacheRequest request { &all, TreeScope_Element, properties, 1, nullptr, 0, 1 };
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    HUIANODE result = nullptr;

    if (SUCCEEDED (core.navigate (from, direction, &all, &request, &data, &structure)) && data != nullptr)
    {
        LONG index[2] { 0, 0 };
        VARIANT first;
        VariantInit (&first);

        if (SUCCEEDED (SafeArrayGetElement (data, index, &first)))
            core.nodeFromVariant (&first, &result); // a reference of its own

        VariantClear (&first);
    }

    if (data != nullptr)
        SafeArrayDestroy (data);

    SysFreeString (structure);
    return result;
}

void walk (const Core& core, HUIANODE node, int depth, std::string& out, int& count)
{
    out += std::string ((std::size_t) depth * 2, ' ') + describe (core, node) + "\n";
    ++count;

    if (depth > 8)
        return;

    auto child = navigated (core, node, NavigateDirection_FirstChild);

    for (int siblings = 0; child != nullptr && siblings < 64; ++siblings)
    {
        walk (core, child, depth + 1, out, count);
        const auto next = navigated (core, child, NavigateDirection_NextSibling);
        core.nodeRelease (child);
        child = next;
    }

    if (child != nullptr)
        core.nodeRelease (child);
}

/** Every element of the tree in one UiaFind call: their names, in the order found. */
std::string findAll (const Core& core, HUIANODE root)
{
    UiaCondition all { ConditionType_True };
    int properties[] = { nameProperty };
    UiaCacheRequest request { &all, TreeScope_Element, properties, 1, nullptr, 0, 1 };
    UiaFindParams params { -1, FALSE, FALSE, &all };
    SAFEARRAY *data = nullptr, *offsets = nullptr, *structures = nullptr;

    const auto result = core.find (root, &params, &request, &data, &offsets, &structures);

    if (FAILED (result) || data == nullptr)
        return "find: failed (" + hex (result) + ")";

    LONG low = 0, high = -1;
    SafeArrayGetLBound (data, 1, &low);
    SafeArrayGetUBound (data, 1, &high);
    const auto rows = high - low + 1;
    std::string names;

    for (LONG row = low; row <= high; ++row)
    {
        LONG index[2] { row, 0 };
        VARIANT value;
        VariantInit (&value);

        // Column 0 is the element's node, column 1 the name it was asked for.
        index[1] = 1;

        if (SUCCEEDED (SafeArrayGetElement (data, index, &value)))
            names += (names.empty() ? "" : ", ") + quoted (value.vt == VT_BSTR ? utf8 (value.bstrVal, (int) SysStringLen (value.bstrVal)) : std::string());

        VariantClear (&value);

        index[1] = 0;
        VariantInit (&value);

        if (SUCCEEDED (SafeArrayGetElement (data, index, &value)))
        {
            HUIANODE node = nullptr;

            if (SUCCEEDED (core.nodeFromVariant (&value, &node)) && node != nullptr)
                core.nodeRelease (node);
        }

        VariantClear (&value);
    }

    for (auto* array : { data, offsets, structures })
        if (array != nullptr)
            SafeArrayDestroy (array);

    return "find: " + std::to_string (rows) + " elements, names " + names;
}

// The COM client (IUIAutomation), for what the flat API leaves to pattern objects. MinGW's headers
// lack these interfaces; the calls go through their vtables' slots, in Windows' declared order.
const CLSID clsidCUIAutomation { 0xff48dba4, 0x60ef, 0x4201, { 0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e } };
const IID iidIUIAutomation { 0x30cbe57d, 0xd9d0, 0x452a, { 0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee } };
const IID iidIUIAutomationInvokePattern { 0xfb377fbe, 0x8ea6, 0x46d5, { 0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59 } };

template <typename Function>
Function slot (IUnknown* object, int index)
{
    return reinterpret_cast<Function> ((*reinterpret_cast<void***> (object))[index]);
}

constexpr int automationElementFromHandle = 6, automationCreateTrueCondition = 21, elementFindAll = 6,
              elementGetCurrentPatternAs = 14, elementGetCurrentName = 23, arrayGetLength = 3, arrayGetElement = 4,
              invokePatternInvoke = 3;

/** Presses the element of that name through the Invoke pattern; says what came of it. (The element is
    looked for by reading every name: Wine 10 makes no property condition on a text property.) */
std::string invoke (HWND window, const std::wstring& name, bool& pressed)
{
    pressed = false;
    IUnknown *automation = nullptr, *root = nullptr, *condition = nullptr, *elements = nullptr, *element = nullptr, *pattern = nullptr;
    std::string outcome;
    int length = 0;

    auto result = CoCreateInstance (clsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, iidIUIAutomation, reinterpret_cast<void**> (&automation));

    if (FAILED (result))
        return "no IUIAutomation (" + hex (result) + ")";

    if (FAILED (result = slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, HWND, IUnknown**)> (automation, automationElementFromHandle) (automation, window, &root)))
        outcome = "ElementFromHandle: " + hex (result);
    else if (FAILED (result = slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, IUnknown**)> (automation, automationCreateTrueCondition) (automation, &condition)))
        outcome = "CreateTrueCondition: " + hex (result);
    else if (FAILED (result = slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, int, IUnknown*, IUnknown**)> (root, elementFindAll) (root, TreeScope_Subtree, condition, &elements))
             || elements == nullptr)
        outcome = "FindAll: " + hex (result);
    else
    {
        slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, int*)> (elements, arrayGetLength) (elements, &length);

        for (int i = 0; i < length && element == nullptr; ++i)
        {
            IUnknown* candidate = nullptr;
            BSTR candidateName = nullptr;

            if (FAILED (slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, int, IUnknown**)> (elements, arrayGetElement) (elements, i, &candidate)) || candidate == nullptr)
                continue;

            if (SUCCEEDED (slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, BSTR*)> (candidate, elementGetCurrentName) (candidate, &candidateName))
                && candidateName != nullptr && name == candidateName)
                element = candidate;
            else
                candidate->Release();

            SysFreeString (candidateName);
        }

        if (element == nullptr)
            outcome = "FindAll: no element of that name among " + std::to_string (length);
        else if (FAILED (result = slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*, int, REFIID, void**)> (element, elementGetCurrentPatternAs) (element, invokePattern, iidIUIAutomationInvokePattern, reinterpret_cast<void**> (&pattern)))
                 || pattern == nullptr)
            outcome = "GetCurrentPatternAs(Invoke): " + hex (result) + (result == E_NOTIMPL ? " (not implemented by this core)" : "");
        else if (FAILED (result = slot<HRESULT (STDMETHODCALLTYPE*) (IUnknown*)> (pattern, invokePatternInvoke) (pattern)))
            outcome = "Invoke: " + hex (result);
        else
            pressed = true;
    }

    for (auto* object : { pattern, element, elements, condition, root, automation })
        if (object != nullptr)
            object->Release();

    return outcome;
}

/** A visible top-level window of that title. (FindWindow gives the first of that title only, which
    may be a hidden one.) */
HWND visibleWindow (const wchar_t* title)
{
    struct Search { const wchar_t* title; HWND found; } search { title, nullptr };

    EnumWindows ([] (HWND window, LPARAM parameter) -> BOOL
    {
        auto& wanted = *reinterpret_cast<Search*> (parameter);
        wchar_t text[256] {};

        if (! IsWindowVisible (window) || GetWindowTextW (window, text, 256) <= 0 || std::wcscmp (text, wanted.title) != 0)
            return TRUE;

        wanted.found = window;
        return FALSE;
    }, reinterpret_cast<LPARAM> (&search));

    return search.found;
}

/** Types keys as the keyboard does, to whichever window has the focus: "tab", "space" or "return",
    separated by commas. False for a key of another name. */
bool type (const std::wstring& keys)
{
    for (std::size_t start = 0; start < keys.size();)
    {
        auto end = keys.find (L',', start);
        end = end == std::wstring::npos ? keys.size() : end;
        const auto key = keys.substr (start, end - start);
        start = end + 1;
        const WORD code = key == L"tab" ? VK_TAB : key == L"space" ? VK_SPACE : key == L"return" ? VK_RETURN : 0;

        if (code == 0)
            return false;

        INPUT input[2] {};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = code;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput (2, input, sizeof (INPUT));
        Sleep (300);
    }

    return true;
}

} // namespace

int wmain (int argc, wchar_t* argv[])
{
    if (argc < 2)
        return 1;

    DWORD waitMs = 20000;
    std::wstring until, toPress, keys;
    bool close = false;

    for (int i = 2; i < argc; ++i)
    {
        if (std::wcscmp (argv[i], L"--close") == 0)
            close = true;

        if (i + 1 == argc)
            break;

        if (std::wcscmp (argv[i], L"--wait-ms") == 0)
            waitMs = (DWORD) _wtoi (argv[++i]);
        else if (std::wcscmp (argv[i], L"--until") == 0)
            until = argv[++i];
        else if (std::wcscmp (argv[i], L"--invoke") == 0)
            toPress = argv[++i];
        else if (std::wcscmp (argv[i], L"--type") == 0)
            keys = argv[++i];
    }

    // Time is counted in the slices slept: a process started with its Wine server may read the tick
    // count before the server has first set it, and a later reading then lies far ahead.
    DWORD waited = 0;
    const auto pause = [&waited] (DWORD ms) { Sleep (ms); waited += ms; };
    HWND window = nullptr;

    for (; waited < waitMs && (window = visibleWindow (argv[1])) == nullptr; pause (100)) {}

    if (window == nullptr)
    {
        std::printf ("no window\n");
        return 2;
    }

    if (close)
        return PostMessageW (window, WM_CLOSE, 0, 0) ? 0 : 1;

    CoInitializeEx (nullptr, COINIT_MULTITHREADED);

    // The system folder's core, never one beside this program.
    const auto library = LoadLibraryExW (L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Core core;

    if (library != nullptr)
    {
        core.nodeFromHandle = reinterpret_cast<NodeFromHandle> (reinterpret_cast<void*> (GetProcAddress (library, "UiaNodeFromHandle")));
        core.nodeRelease = reinterpret_cast<NodeRelease> (reinterpret_cast<void*> (GetProcAddress (library, "UiaNodeRelease")));
        core.getPropertyValue = reinterpret_cast<GetPropertyValue> (reinterpret_cast<void*> (GetProcAddress (library, "UiaGetPropertyValue")));
        core.navigate = reinterpret_cast<Navigate> (reinterpret_cast<void*> (GetProcAddress (library, "UiaNavigate")));
        core.find = reinterpret_cast<Find> (reinterpret_cast<void*> (GetProcAddress (library, "UiaFind")));
        core.nodeFromVariant = reinterpret_cast<NodeFromVariant> (reinterpret_cast<void*> (GetProcAddress (library, "UiaHUiaNodeFromVariant")));
    }

    if (core.nodeFromHandle == nullptr || core.nodeRelease == nullptr || core.getPropertyValue == nullptr
        || core.navigate == nullptr || core.find == nullptr || core.nodeFromVariant == nullptr)
    {
        std::printf ("no UI Automation core with the client API in the system folder\n");
        return 77;
    }

    // Whether this core makes nodes at all: the desktop's window (another process's, which answers no
    // UI Automation of its own) gets one from any working core. Wine 8's answers E_NOTIMPL for every window.
    HUIANODE desktop = nullptr;

    if (const auto result = core.nodeFromHandle (GetDesktopWindow(), &desktop); FAILED (result) || desktop == nullptr)
    {
        std::printf ("UiaNodeFromHandle on the desktop window: %s (this core makes no node of a window)\n", hex (result).c_str());
        return 77;
    }

    core.nodeRelease (desktop);

    // A window shown while its program still starts does not answer yet, and Wine 10's core then fails
    // (UIA_E_ELEMENTNOTAVAILABLE or E_NOTIMPL) for that window in this process ever after: the caller
    // asks again from a new process.
    HUIANODE root = nullptr;

    if (const auto result = core.nodeFromHandle (window, &root); FAILED (result) || root == nullptr)
    {
        std::printf ("UiaNodeFromHandle: %s (the window gave no element)\n", hex (result).c_str());
        return 5;
    }

    std::string tree;
    int count = 0;
    bool arrived = until.empty();
    const auto untilText = quoted (utf8 (until.c_str(), (int) until.size()));

    for (;; pause (500))
    {
        tree.clear();
        count = 0;
        walk (core, root, 0, tree, count);

        if (! arrived)
            arrived = tree.find (untilText) != std::string::npos;

        if (arrived || waited >= waitMs)
            break;
    }

    std::string missing;

    for (auto id : unanswered)
        missing += std::string (missing.empty() ? "" : ", ") + propertyName (id);

    std::printf ("%s%d elements\n%s\nnot answered (E_NOTIMPL): %s\n", tree.c_str(), count, findAll (core, root).c_str(),
                 missing.empty() ? "none" : missing.c_str());
    core.nodeRelease (root);
    auto status = arrived ? 0 : 3;

    if (! toPress.empty())
    {
        bool pressed = false;
        const auto outcome = invoke (window, toPress, pressed);
        const auto name = quoted (utf8 (toPress.c_str(), (int) toPress.size()));
        std::printf (pressed ? "invoked %s\n" : "not invoked %s: %s\n", name.c_str(), outcome.c_str());

        if (! pressed && status == 0)
            status = 4;
    }

    if (! keys.empty() && ! type (keys))
    {
        std::printf ("no such key in \"%s\"\n", utf8 (keys.c_str(), (int) keys.size()).c_str());
        status = 1;
    }

    std::fflush (stdout);
    CoUninitialize();
    return status;
}
