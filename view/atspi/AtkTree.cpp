// The tree of ATK objects and what is told of it: each refresh compares every node with what was last
// told (AtkChanges.h) and emits the differences as ATK's signals, which the adaptor puts on the bus.

#include "view/atspi/AtkTree.h"

#include <atk/atk.h>

namespace view::atspi
{

//==============================================================================
ObjectRef::ObjectRef (AtkObject* o) : object (o != nullptr ? ATK_OBJECT (g_object_ref (o)) : nullptr) {}
ObjectRef::ObjectRef (const ObjectRef& other) : ObjectRef (other.object) {}
ObjectRef::ObjectRef (ObjectRef&& other) noexcept : object (std::exchange (other.object, nullptr)) {}

ObjectRef& ObjectRef::operator= (ObjectRef other) noexcept
{
    std::swap (object, other.object);
    return *this;
}

ObjectRef::~ObjectRef()
{
    if (object != nullptr)
        g_object_unref (object);
}

//==============================================================================
Node::Node (AtkTree& owner, Kind k, juce::Component* c, const juce::String& text)
    : tree (owner), kind (k), component (c), fixedText (text)
{
    object = makeAtkObject (*this);
}

Node::~Node()
{
    detachAtkObject (object);
}

juce::AccessibilityHandler* Node::handler() const
{
    if (kind != Kind::element || component == nullptr)
        return nullptr;

    return component->getAccessibilityHandler();
}

//==============================================================================
using TreeChange = Change<ObjectRef>;

/** A change held with the object it comes from until it is told. */
struct AtkTree::Pending
{
    ObjectRef source;
    bool fromApplication;
    TreeChange change;
};

namespace
{
    void tell (const ObjectRef& source, bool fromApplication, const TreeChange& c)
    {
        auto* object = source.get();
        auto* other = c.object.get();
        using K = TreeChange::Kind;

        switch (c.kind)
        {
            case K::name:              g_object_notify (G_OBJECT (object), "accessible-name"); break;
            case K::description:       g_object_notify (G_OBJECT (object), "accessible-description"); break;
            case K::value:             g_object_notify (G_OBJECT (object), "accessible-value"); break;
            case K::textRemoved:       g_signal_emit_by_name (object, "text-remove", 0, c.text.length(), c.text.toRawUTF8()); break;
            case K::textInserted:      g_signal_emit_by_name (object, "text-insert", 0, c.text.length(), c.text.toRawUTF8()); break;
            case K::state:             atk_object_notify_state_change (object, (AtkStateType) c.index, c.on); break;
            case K::windowActivated:   g_signal_emit_by_name (object, "activate"); break;
            case K::windowDeactivated: g_signal_emit_by_name (object, "deactivate"); break;
            case K::focusRetold:       atk_object_notify_state_change (other, ATK_STATE_FOCUSED, TRUE); break;

            case K::childRemoved:
                g_signal_emit_by_name (object, "children-changed::remove", (gint) c.index, other);

                if (fromApplication && ATK_IS_WINDOW (other))
                    g_signal_emit_by_name (other, "destroy");

                break;

            case K::childAdded:
                g_signal_emit_by_name (object, "children-changed::add", (gint) c.index, other);

                if (fromApplication && ATK_IS_WINDOW (other))
                    g_signal_emit_by_name (other, "create");

                break;
        }
    }
} // namespace

//==============================================================================
AtkTree::AtkTree()
{
    root = std::make_unique<Node> (*this, Node::Kind::application, nullptr, juce::String());
}

AtkTree::~AtkTree()
{
    notifications.clear();
    elements.clear();
    retired.clear();
    root.reset();
}

AtkObject* AtkTree::rootObject()
{
    return root != nullptr ? root->object : nullptr;
}

Node* AtkTree::nodeFor (juce::Component& component)
{
    auto& slot = elements[&component];

    // A component made where a deleted one was: the old node is retired, not deleted, since a refresh
    // under way may still hold it.
    if (slot != nullptr && slot->component.getComponent() != &component)
        retired.push_back (std::move (slot));

    if (slot == nullptr)
        slot = std::make_unique<Node> (*this, Node::Kind::element, &component, juce::String());

    return slot.get();
}

AtkObject* AtkTree::objectFor (juce::AccessibilityHandler* handler)
{
    return handler != nullptr ? nodeFor (handler->getComponent())->object : nullptr;
}

std::vector<juce::AccessibilityHandler*> AtkTree::visibleWindows() const
{
    std::vector<juce::AccessibilityHandler*> windows;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window != nullptr && window->isOnDesktop() && window->isVisible())
            if (auto* handler = window->getAccessibilityHandler())
                windows.push_back (handler);

    return windows;
}

// Newer screen readers listen for announcements; Orca 43 does not, but speaks an object of the
// notification role as it shows. Each announcement is both: an announcement from the active window, and
// a new notification there that shows, named with the text. A new object each time, so that a reader
// still busy with the last one reads its own text.
void AtkTree::announce (const juce::String& text)
{
    juce::Component* window = nullptr;

    for (auto* handler : visibleWindows())
        if (auto* peer = handler->getComponent().getPeer(); window == nullptr || (peer != nullptr && peer->isFocused()))
            window = &handler->getComponent();

    if (window == nullptr)
        return;

    refresh();
    auto* source = nodeFor (*window)->object;
    g_signal_emit_by_name (source, "announcement", text.toRawUTF8());

    // How many announcements stay known after they were made, for a screen reader to read them.
    constexpr size_t notificationsKept = 8;
    notifications.push_back (std::make_unique<Node> (*this, Node::Kind::notification, window, text));

    if (notifications.size() > notificationsKept)
        notifications.erase (notifications.begin());

    atk_object_notify_state_change (notifications.back()->object, ATK_STATE_SHOWING, TRUE);
}

//==============================================================================
void AtkTree::refresh()
{
    if (root == nullptr)
        return;

    std::vector<Pending> now, losses, gains;

    {
        const juce::ScopedValueSetter<int> depth (refreshing, refreshing + 1);
        refreshNode (*root, now, losses, gains);

        for (auto* list : { &now, &losses, &gains })
            for (const auto& p : *list)
                tell (p.source, p.fromApplication, p.change);
    }

    // Nodes of components that are gone are cut loose, once nothing of this round holds them.
    for (auto it = elements.begin(); it != elements.end();)
    {
        if (it->second->component != nullptr)
            ++it;
        else
        {
            retired.push_back (std::move (it->second));
            it = elements.erase (it);
        }
    }

    if (refreshing == 0)
        retired.clear();
}

void AtkTree::refreshNode (Node& node, std::vector<Pending>& now, std::vector<Pending>& losses, std::vector<Pending>& gains)
{
    auto* object = node.object;
    const auto handlers = node.kind == Node::Kind::application ? visibleWindows()
                        : node.handler() != nullptr ? node.handler()->getChildren() : std::vector<juce::AccessibilityHandler*>();

    Facts<ObjectRef> facts;

    for (auto* handler : handlers)
        facts.children.emplace_back (objectFor (handler));

    const auto element = node.kind == Node::Kind::element;

    if (element)
    {
        facts.name = juce::String (atk_object_get_name (object)).toStdString();
        facts.description = juce::String (atk_object_get_description (object)).toStdString();
        facts.value = valueTextOf (node).toStdString();
        facts.text = textOf (node).toStdString();
        facts.states = statesOf (node);

        if (auto* handler = node.handler(); handler != nullptr && ATK_IS_WINDOW (object))
            if (auto* focused = handler->getChildFocus(); focused != nullptr && focused != handler)
                facts.focus = ObjectRef (objectFor (focused));
    }

    // Children met for the first time are only learnt: there is nothing to tell about them yet.
    const Shape shape { element, ATK_IS_WINDOW (object) != 0, ATK_IS_TEXT (object) != 0 };
    const ObjectRef source (object);

    for (auto& c : changesBetween (node.told ? &*node.told : nullptr, facts, shape, (int) ATK_STATE_ACTIVE))
    {
        auto& list = c.when == TreeChange::When::now ? now : c.when == TreeChange::When::withLosses ? losses : gains;
        list.push_back ({ source, node.kind == Node::Kind::application, std::move (c) });
    }

    node.told = std::move (facts);

    for (auto* handler : handlers)
        refreshNode (*nodeFor (handler->getComponent()), now, losses, gains);
}

void AtkTree::tellWindowsGone()
{
    if (root == nullptr || ! root->told)
        return;

    const auto& windows = root->told->children;

    for (size_t i = windows.size(); i-- > 0;)
        tell (ObjectRef (root->object), true, { TreeChange::Kind::childRemoved, TreeChange::When::now, (int) i, false, windows[i] });
}

// A client that has just arrived (a screen reader started after the program, or the program's first
// moments, before the adaptor knew of the one running) is told which window is active and where the
// focus is, as it would have been told had it been listening.
void AtkTree::retellActiveWindow()
{
    refresh();

    for (auto* handler : visibleWindows())
    {
        auto* window = objectFor (handler);

        if ((statesOf (*nodeFor (handler->getComponent())) & (1ull << (unsigned) ATK_STATE_ACTIVE)) == 0)
            continue;

        atk_object_notify_state_change (window, ATK_STATE_ACTIVE, TRUE);
        g_signal_emit_by_name (window, "activate");

        if (auto* focused = handler->getChildFocus(); focused != nullptr && focused != handler)
            atk_object_notify_state_change (objectFor (focused), ATK_STATE_FOCUSED, TRUE);
    }
}

} // namespace view::atspi
