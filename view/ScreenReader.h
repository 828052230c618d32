#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

/** The desktop's screen reader, where the framework does not reach it by itself.

    On Windows the framework serves UI Automation on its own, and this is nothing. On Linux JUCE 7 has no
    accessibility backend at all; there the room view/atspi/ hands the framework's own accessibility tree
    to AT-SPI, the desktop's accessibility bus (ScreenReaderLinux.cpp). A later framework with a Linux
    backend of its own replaces it by deleting that room and ScreenReaderLinux.cpp.

    The application owns one bridge for its whole life, made before its first window. It lives on the
    message thread only. */
class ScreenReaderBridge
{
public:
    virtual ~ScreenReaderBridge() = default;

    /** The bridge this platform needs, or null where there is nothing to bridge: on Windows, and on Linux
        when the desktop has no accessibility bus to reach (no D-Bus session) or the user turned it off
        (NO_AT_BRIDGE=1). Without one the program behaves exactly as it would without this seam. */
    static std::unique_ptr<ScreenReaderBridge> create();
};

/** Tells the screen reader that something of the component changed, as the framework's own
    AccessibilityHandler::notifyAccessibilityEvent does where the framework has a backend. */
void notifyScreenReader (juce::Component& component, juce::AccessibilityEvent event);

/** Tells the screen reader that the component's state (enabled, shown) or value changed in a way the
    framework reports to nobody: on Windows the framework's own backend reads such states when asked,
    so there this does nothing. */
void refreshScreenReader (juce::Component& component);

/** Reads a text out, as AccessibilityHandler::postAnnouncement does where the framework has a backend. */
void announceToScreenReader (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);

} // namespace view
