#pragma once

#include "view/ScreenReader.h"
#include "view/atspi/AtspiBusProbe.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _AtkObject AtkObject;

namespace view::atspi
{

class AtspiBridge;

/** One object that the desktop's screen reader meets: the application, an element of a window (a
    component with an accessibility handler, the window itself among them), or a notification that
    carries one announcement. The GObject (ATK) side, made in AtkNodes.cpp, points back here; this
    side holds a reference to it. */
struct Node
{
    enum class Kind { application, element, notification };

    Node (AtspiBridge& owner, Kind k, juce::Component* c, const juce::String& text);
    ~Node();

    /** The framework's handler, or null once the component is gone or has become inaccessible. */
    juce::AccessibilityHandler* handler() const;

    /** What was last told to the desktop about this object, to tell it the differences alone. */
    struct Told
    {
        bool known = false;
        std::string name, description, value, text;
        unsigned long long states = 0;
        std::vector<AtkObject*> children;
    };

    AtspiBridge& bridge;
    const Kind kind;
    juce::Component::SafePointer<juce::Component> component;
    const juce::String fixedText; // a notification's text
    AtkObject* object = nullptr;

    // What ATK hands out as borrowed text lives here until the next question.
    std::string nameBuffer, descriptionBuffer;
    Told told;
};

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
    /** A running bridge, or null when NO_AT_BRIDGE=1, when no D-Bus session is known, or when the
        adaptor finds no accessibility bus. */
    static std::unique_ptr<AtspiBridge> startIfWanted();

    /** The running bridge, or null. ATK asks for its root through a function without context, so the
        one bridge is known here while it lives. */
    static AtspiBridge* getRunning();

    ~AtspiBridge() override;

    void componentChanged (juce::Component& component);
    void announce (const juce::String& text);

    //==============================================================================
    // For the ATK objects (AtkNodes.cpp).
    AtkObject* rootObject();
    AtkObject* objectFor (juce::AccessibilityHandler* handler);
    std::vector<juce::AccessibilityHandler*> visibleWindows() const;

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
    void refreshNode (Node& node, std::vector<std::function<void()>>& losses, std::vector<std::function<void()>>& gains);
    Node* nodeFor (juce::Component& component);

    std::unique_ptr<AtspiBusProbe> probe;
    bool adaptorStarted = false;
    std::unique_ptr<Node> root;
    std::map<juce::Component*, std::unique_ptr<Node>> elements;
    std::vector<std::unique_ptr<Node>> notifications;
    std::map<int, short> watched;
    std::vector<int> hungUp;
    bool pumping = false;
    bool clientArrived = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBridge)
};

//==============================================================================
// AtkNodes.cpp: the GObject side.

/** Makes the ATK object of a node, of a type that implements what the node's handler offers. */
AtkObject* makeAtkObject (Node& node);

/** Cuts an ATK object loose from its node (the node is going); the desktop may hold it a little longer. */
void detachAtkObject (AtkObject* object);

/** The states of a node as ATK counts them (a bit per AtkStateType). */
unsigned long long statesOf (const Node& node);

/** Installs the application's root in ATK's utility class, and a function called whenever the adaptor
    hooks a listener in (a client has asked for events). */
void installAtkRoot (AtkObject* (*getRoot)(), void (*onListenersAdded)());

/** The text an object shows as its AtkText (a label's text, an editor's contents), or "" without one. */
juce::String textOf (const Node& node);

/** The value an object shows ("42%"), or "" without one. */
juce::String valueTextOf (const Node& node);

} // namespace view::atspi
