/*
 * Forwards change events and announcements directly to the framework's accessibility calls, with
 * no bridge object in between and no state kept.
 */
#include "view/ScreenReader.h"

namespace view
{

// The framework serves Windows' UI Automation by itself (juce_win32_Accessibility.cpp).
std::unique_ptr<ScreenReaderBridge> ScreenReaderBridge::create()
{
    return nullptr;
}

void notifyScreenReader (juce::Component& component, juce::AccessibilityEvent event)
{
    // A component has no handler while it is inaccessible or outside a native window; its event is
    // then dropped.
    if (auto* handler = component.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);
}

void refreshScreenReader (juce::Component&) {}

void announceToScreenReader (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    juce::AccessibilityHandler::postAnnouncement (text, priority);
}

} // namespace view
