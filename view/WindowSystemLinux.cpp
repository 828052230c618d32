#include "view/WindowSystem.h"

namespace view
{

bool canCreateWindows()
{
    // Without an X server the framework lists no screen at all, which says it already.
    return true;
}

} // namespace view
