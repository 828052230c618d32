#pragma once

#include "view/ScreenReader.h"
#include "view/atspi/AtkTree.h"
#include "view/atspi/AtspiBusProbe.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _AtkObject AtkObject;

namespace view::atspi
{

class AtspiBridge;

/** The bridge from the framework's accessibility tree to AT-SPI, through ATK and its adaptor
    (libatk-bridge) as the Java ATK wrapper does it, without GTK:
    - ATK's root object is the application; its children are the visible top-level windows, and below
      them the elements that the framework's handlers list (role, title, description or help, state,
      value, text, actions, parent and children, focus);
    - the adaptor lives on GLib's default main context, which this pumps on the framework's message
      thread: GLib's file descriptors are watched by the framework's Linux event loop, and a short timer
      drains GLib's timeouts, which that loop (asleep up to 2 s between events) would not;
    - the events: the program's code tells what it changes (ScreenReader.h); the keyboard focus comes
      from the desktop's focus listener; what the framework changes by itself (a window coming to the
      front, a button it disables) is found by a short poll. Each is told as the difference from what
      was told before.
    Only ever one, on the message thread; nothing here is touched by another thread. */
class AtspiBridge final : public view::ScreenReaderBridge,
                          private juce::FocusChangeListener,
                          private juce::Timer
{
public:
    /** A running bridge, or null when NO_AT_BRIDGE=1 or when no D-Bus session is known. Its adaptor
        starts later, once a probe off the message thread has seen the buses answer; without an answer
        the bridge stays idle. */
    static std::unique_ptr<AtspiBridge> startIfWanted();

    /** The running bridge, or null. ATK asks for its root through a function without context, so the
        one bridge is known here while it lives. */
    static AtspiBridge* getRunning();

    ~AtspiBridge() override;

    void componentChanged (juce::Component& component);
    void announce (const juce::String& text);

    AtkObject* rootObject();

private:
    AtspiBridge();
    friend void noteListenersAdded();

    void globalFocusChanged (juce::Component*) override;
    void timerCallback() override;

    void startAdaptorOnceProbed();
    void pumpGLib();
    void watchDescriptors (const std::vector<std::pair<int, short>>& wanted);
    void refresh();
    void retellActiveWindow();

    std::unique_ptr<AtspiBusProbe> probe;
    bool adaptorStarted = false;
    std::unique_ptr<AtkTree> tree;
    std::map<int, short> watched;
    std::vector<int> hungUp;
    bool pumping = false;
    bool clientArrived = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBridge)
};

} // namespace view::atspi
