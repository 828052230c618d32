#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view::atspi
{

/** Where AT-SPI's coordinates start: the screen's top left, or the element's window's. */
enum class Origin { screen, window };

/** The one conversion between the framework's logical screen coordinates and those AT-SPI counts in
    (the screen's physical pixels). A window's coordinates are the screen's less the window's top left,
    both physical, so that either way the offset is taken where the client's numbers live. */
juce::Rectangle<int> toDesktop (juce::Rectangle<int> logicalScreenArea, const juce::Component* window, Origin origin);
juce::Point<int> fromDesktop (juce::Point<int> point, const juce::Component* window, Origin origin);

/** A client's coordinates are clamped to this before any arithmetic: beyond it there is no screen, and
    the framework's display lookup would overflow on the extremes of int. */
constexpr int coordinateLimit = 1 << 24;

} // namespace view::atspi
