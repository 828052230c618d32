#pragma once

#include "view/atspi/AtkChanges.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _AtkObject AtkObject;

namespace view::atspi
{

class AtkTree;

/** A counted reference to an ATK object (g_object_ref / g_object_unref): what is kept of an object
    stays valid however its node goes. Compared by the object. */
class ObjectRef
{
public:
    ObjectRef() = default;
    explicit ObjectRef (AtkObject* o);
    ObjectRef (const ObjectRef& other);
    ObjectRef (ObjectRef&& other) noexcept;
    ObjectRef& operator= (ObjectRef other) noexcept;
    ~ObjectRef();

    AtkObject* get() const noexcept { return object; }
    bool operator== (const ObjectRef& other) const noexcept { return object == other.object; }
    bool operator!= (const ObjectRef& other) const noexcept { return object != other.object; }

private:
    AtkObject* object = nullptr;
};

/** One object that the desktop's screen reader meets: the application, an element of a window (a
    component with an accessibility handler, the window itself among them), or a notification that
    carries one announcement. The GObject (ATK) side, made in AtkObject.cpp, points back here; this
    side holds a reference to it. */
struct Node
{
    enum class Kind { application, element, notification };

    Node (AtkTree& owner, Kind k, juce::Component* c, const juce::String& text);
    ~Node();

    /** The framework's handler, or null once the component is gone or has become inaccessible. */
    juce::AccessibilityHandler* handler() const;

    AtkTree& tree;
    const Kind kind;
    juce::Component::SafePointer<juce::Component> component;
    const juce::String fixedText; // a notification's text
    AtkObject* object = nullptr;

    // What ATK hands out as borrowed text lives here until the next question.
    std::string nameBuffer, descriptionBuffer;

    /** What was last told to the desktop about this object, to tell it the differences alone. */
    std::optional<Facts<ObjectRef>> told;

    JUCE_DECLARE_NON_COPYABLE (Node)
};

/** The framework's accessibility tree as ATK objects: the application's root, a node per element met,
    the notifications of the last announcements; and what is told to the desktop as the tree changes.
    It needs no bus: without the adaptor, what it tells reaches nobody. Message thread only. */
class AtkTree final
{
public:
    AtkTree();
    ~AtkTree();

    AtkObject* rootObject();
    AtkObject* objectFor (juce::AccessibilityHandler* handler);
    std::vector<juce::AccessibilityHandler*> visibleWindows() const;

    /** Compares the tree as it is now with what was told, and tells the differences. */
    void refresh();

    /** Reads a text out from the active window: an announcement, and a notification that shows. */
    void announce (const juce::String& text);

    /** Tells the desktop that every window it was told of is gone (the program is ending). */
    void tellWindowsGone();

    /** Tells which window is active and where its focus is, as if the client had been listening. */
    void retellActiveWindow();

private:
    struct Pending;

    Node* nodeFor (juce::Component& component);
    void refreshNode (Node& node, std::vector<Pending>& now, std::vector<Pending>& losses, std::vector<Pending>& gains);

    std::unique_ptr<Node> root;
    std::map<juce::Component*, std::unique_ptr<Node>> elements;
    std::vector<std::unique_ptr<Node>> notifications;
    // Nodes whose components are gone, kept until no refresh is under way: a node in use is never deleted.
    std::vector<std::unique_ptr<Node>> retired;
    int refreshing = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtkTree)
};

//==============================================================================
// AtkObject.cpp: the GObject side.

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
