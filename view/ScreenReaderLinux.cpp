#include "view/ScreenReader.h"

#include "view/atspi/AtspiBridge.h"

namespace view
{

// JUCE 7's Linux branch turns the framework's own calls into nothing; they are still made, so that a
// framework that gains a Linux backend is told as well. The AT-SPI bridge, when it runs, is told beside.
std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::create()
{
    return atspi::AtspiBridge::startIfWanted();
}

void notifyScreenReader (juce::Component& component, juce::AccessibilityEvent event)
{
    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);

    if (auto* bridge = atspi::AtspiBridge::getRunning())
        bridge->componentChanged (component);
}

void refreshScreenReader (juce::Component& component)
{
    if (auto* bridge = atspi::AtspiBridge::getRunning())
        bridge->componentChanged (component);
}

void announceToScreenReader (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    juce::AccessibilityHandler::postAnnouncement (text, priority);

    if (auto* bridge = atspi::AtspiBridge::getRunning())
        bridge->announce (text);
}

} // namespace view
