#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** True when the framework has a screen to put windows on. Without one (no X server could be opened,
    whatever DISPLAY says) a window cannot be placed on the desktop at all: the framework would
    dereference a display that does not exist. */
bool isDisplayAvailable();

/** Component::centreWithSize that also holds without a screen: the framework centres on the primary
    display, which is null then, so the component only takes the size and keeps its position. */
void centreWithSizeSafely (juce::Component& component, int width, int height);

} // namespace view
