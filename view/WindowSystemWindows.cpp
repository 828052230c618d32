#include "view/WindowSystem.h"

#include <windows.h>

namespace view
{

// X11's DISPLAY means nothing to a Windows user; Wine without an X server ends up here too.
const char noWindowSystemMessage[] = "Reflashor by Korvane needs a graphical display, but no window could be opened";

bool canCreateWindows()
{
    // Wine with no X server to draw on still reports a monitor, but every window it is asked for fails,
    // and the framework would go on with a window that does not exist. A hidden window of a system class,
    // made and destroyed at once, tells; on Windows it is always made.
    const auto window = CreateWindowExW (0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                         GetModuleHandleW (nullptr), nullptr);

    if (window == nullptr)
        return false;

    DestroyWindow (window);
    return true;
}

} // namespace view
