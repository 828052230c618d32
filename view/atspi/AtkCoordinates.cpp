#include "view/atspi/AtkCoordinates.h"

namespace view::atspi
{

namespace
{
    juce::Point<int> windowTopLeft (const juce::Component* window, Origin origin)
    {
        if (origin != Origin::window || window == nullptr)
            return {};

        return juce::Desktop::getInstance().getDisplays().logicalToPhysical (window->getScreenBounds()).getPosition();
    }
} // namespace

juce::Rectangle<int> toDesktop (juce::Rectangle<int> logicalScreenArea, const juce::Component* window, Origin origin)
{
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logicalScreenArea) - windowTopLeft (window, origin);
}

juce::Point<int> fromDesktop (juce::Point<int> point, const juce::Component* window, Origin origin)
{
    const auto clamp = [] (int v) { return juce::jlimit (-coordinateLimit, coordinateLimit, v); };
    const juce::Point<int> physical (clamp (point.x), clamp (point.y));
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical + windowTopLeft (window, origin));
}

} // namespace view::atspi
