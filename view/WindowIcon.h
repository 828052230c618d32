#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** The program's icon (app/icon.svg, built in), drawn at the size window systems show in task bars
    and window lists. */
juce::Image windowIcon();

/** Hands the program's icon to the window system for this window, when it is on the desktop. */
void showWindowIcon (juce::Component& window);

} // namespace view
