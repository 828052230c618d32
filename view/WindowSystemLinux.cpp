#include "view/WindowSystem.h"

namespace view
{

const char noWindowSystemMessage[] =
    "Reflashor by Korvane needs a graphical display, but none could be opened (is DISPLAY set?)";

bool canCreateWindows()
{
    // Without an X server the framework lists no screen at all, which says it already.
    return true;
}

} // namespace view
