#include "view/Screen.h"

#include "view/WindowSystem.h"

namespace view
{

bool isDisplayAvailable()
{
    return canCreateWindows() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void centreWithSizeSafely (juce::Component& component, int width, int height)
{
    // A component inside another centres on its parent, which needs no screen.
    if (component.getParentComponent() != nullptr || isDisplayAvailable())
        component.centreWithSize (width, height);
    else
        component.setSize (width, height);
}

} // namespace view
