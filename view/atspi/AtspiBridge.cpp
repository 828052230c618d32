#include "view/atspi/AtspiBridge.h"

#include "view/atspi/AtspiBusGuard.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <glib.h>

#include <mutex>

#include <malloc.h>
#include <poll.h>

namespace view::atspi
{

namespace
{
    // The one running bridge: ATK asks for its root without any context.
    AtspiBridge* running = nullptr;

    // How often the tree is compared with what was told, for what the framework changes by itself, and
    // the longest GLib's timeouts wait for their turn.
    constexpr int pollIntervalMs = 100;

    // The most GLib dispatches in one go: a flood of requests from a client cannot hold the window.
    constexpr int dispatchesPerPump = 16;

    // How many announcements stay known after they were made, for a screen reader to read them.
    constexpr size_t notificationsKept = 8;

    /** Whether a D-Bus session is known, where the accessibility bus is found: without one the adaptor
        would only fail, or have libdbus start a session bus of its own (autolaunch). */
    bool sessionBusKnown()
    {
        const auto set = [] (const char* name) { auto* v = std::getenv (name); return v != nullptr && *v != 0; };

        if (set ("DBUS_SESSION_BUS_ADDRESS") || set ("AT_SPI_BUS_ADDRESS"))
            return true;

        // libdbus's own default: the user's bus in the runtime folder (systemd user sessions).
        auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
        return runtime != nullptr && *runtime != 0 && juce::File (juce::String (runtime) + "/bus").exists();
    }

    AtkObject* runningRoot()
    {
        return running != nullptr ? running->rootObject() : nullptr;
    }

    // The libraries under the bridge (GLib, ATK, libatk-bridge, libatspi) log their troubles to stderr,
    // where a caller of the automatic mode reads the program's own lines alone: once a bridge has been
    // made, they are dropped. GLib takes one writer per process, so it is installed once.
    GLogWriterOutput dropLogLine (GLogLevelFlags, const GLogField*, gsize, gpointer)
    {
        return G_LOG_WRITER_HANDLED;
    }

    void silenceLibraries()
    {
        static std::once_flag once;
        std::call_once (once, [] { g_log_set_writer_func (dropLogLine, nullptr, nullptr); });
    }
} // namespace

void noteListenersAdded()
{
    if (running != nullptr)
        running->clientArrived = true;
}

namespace
{

    template <typename Container>
    bool contains (const Container& c, const typename Container::value_type& v)
    {
        return std::find (c.begin(), c.end(), v) != c.end();
    }
} // namespace

//==============================================================================
Node::Node (AtspiBridge& owner, Kind k, juce::Component* c, const juce::String& text)
    : bridge (owner), kind (k), component (c), fixedText (text)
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
std::unique_ptr<AtspiBridge> AtspiBridge::startIfWanted()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // atk_bridge_adaptor_init reads NO_AT_BRIDGE as well; read here, nothing at all is started.
    if (auto* off = std::getenv ("NO_AT_BRIDGE"); off != nullptr && std::atoi (off) == 1)
        return nullptr;

    if (running != nullptr || ! sessionBusKnown())
        return nullptr;

    silenceLibraries();
    std::unique_ptr<AtspiBridge> bridge (new AtspiBridge());
    running = bridge.get();
    installAtkRoot (runningRoot, noteListenersAdded);

    // The adaptor's first exchanges with the buses are synchronous, on this thread: it starts once a
    // probe on a thread of its own has seen the buses answer, and the window never waits for them.
    bridge->probe = std::make_unique<AtspiBusProbe>();
    bridge->startTimer (pollIntervalMs);
    return bridge;
}

void AtspiBridge::startAdaptorOnceProbed()
{
    if (probe == nullptr || ! probe->finished())
        return;

    const auto answered = probe->answered();
    probe.reset();

    // Finds the accessibility bus again (as the probe just did), connects and schedules the
    // application's registration on GLib's default context. Every later exchange is asynchronous.
    if (! answered || atk_bridge_adaptor_init (nullptr, nullptr) != 0)
    {
        stopTimer();
        return;
    }

    // The adaptor outlives the bridge (its cleanup is never called), and so does the guard at its door.
    guardConnection (atspi_get_a11y_bus());
    adaptorStarted = true;
    juce::Desktop::getInstance().addFocusChangeListener (this);
    pumpGLib();
    refresh();
}

AtspiBridge* AtspiBridge::getRunning()
{
    return running;
}

AtspiBridge::AtspiBridge()
{
    root = std::make_unique<Node> (*this, Node::Kind::application, nullptr, juce::String());
}

AtspiBridge::~AtspiBridge()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    probe.reset();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The windows are told as gone and every object is let go while the adaptor still lives; one round of
    // GLib sends what that queued. atk_bridge_adaptor_cleanup() is never called: libatk-bridge 2.56 leaves
    // weak references to our objects after it, which crash the process (docs/testing.md, screen readers).
    if (root != nullptr)
        for (size_t i = root->told.children.size(); i-- > 0;)
        {
            g_signal_emit_by_name (root->object, "children-changed::remove", (gint) i, root->told.children[i]);

            if (ATK_IS_WINDOW (root->told.children[i]))
                g_signal_emit_by_name (root->told.children[i], "destroy");
        }

    notifications.clear();
    elements.clear();
    root.reset();
    running = nullptr;
    g_main_context_iteration (nullptr, FALSE);

    for (const auto& [fd, events] : watched)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    watched.clear();
}

//==============================================================================
AtkObject* AtspiBridge::rootObject()
{
    return root != nullptr ? root->object : nullptr;
}

Node* AtspiBridge::nodeFor (juce::Component& component)
{
    auto& slot = elements[&component];

    // A component made where a deleted one was: the old node goes.
    if (slot != nullptr && slot->component.getComponent() != &component)
        slot.reset();

    if (slot == nullptr)
        slot = std::make_unique<Node> (*this, Node::Kind::element, &component, juce::String());

    return slot.get();
}

AtkObject* AtspiBridge::objectFor (juce::AccessibilityHandler* handler)
{
    return handler != nullptr ? nodeFor (handler->getComponent())->object : nullptr;
}

std::vector<juce::AccessibilityHandler*> AtspiBridge::visibleWindows() const
{
    std::vector<juce::AccessibilityHandler*> windows;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window != nullptr && window->isOnDesktop() && window->isVisible())
            if (auto* handler = window->getAccessibilityHandler())
                windows.push_back (handler);

    return windows;
}

//==============================================================================
void AtspiBridge::componentChanged (juce::Component&)
{
    if (adaptorStarted)
        refresh();
}

void AtspiBridge::globalFocusChanged (juce::Component*)
{
    refresh();
}

void AtspiBridge::timerCallback()
{
    if (! adaptorStarted)
        return startAdaptorOnceProbed();

    pumpGLib();
    refresh();
}

// Newer screen readers listen for announcements; Orca 43 does not, but speaks an object of the
// notification role as it shows. Each announcement is both: an announcement from the active window, and
// a new notification there that shows, named with the text. A new object each time, so that a reader
// still busy with the last one reads its own text.
void AtspiBridge::announce (const juce::String& text)
{
    juce::Component* window = nullptr;

    if (! adaptorStarted)
        return;

    for (auto* handler : visibleWindows())
        if (auto* peer = handler->getComponent().getPeer(); window == nullptr || (peer != nullptr && peer->isFocused()))
            window = &handler->getComponent();

    if (window == nullptr)
        return;

    refresh();
    auto* source = nodeFor (*window)->object;
    g_signal_emit_by_name (source, "announcement", text.toRawUTF8());

    notifications.push_back (std::make_unique<Node> (*this, Node::Kind::notification, window, text));

    if (notifications.size() > notificationsKept)
        notifications.erase (notifications.begin());

    atk_object_notify_state_change (notifications.back()->object, ATK_STATE_SHOWING, TRUE);
    pumpGLib();
}

//==============================================================================
// The tree as it is now against what was told: names, descriptions, values, texts, children and states.
// States that go are told before states that come, so that a screen reader meets the focus leaving one
// element before it arrives at the next.
void AtspiBridge::refresh()
{
    if (root == nullptr)
        return;

    std::vector<std::function<void()>> losses, gains;
    refreshNode (*root, losses, gains);

    for (auto& f : losses)
        f();

    for (auto& f : gains)
        f();

    // Nodes of components that are gone are cut loose.
    for (auto it = elements.begin(); it != elements.end();)
        it = it->second->component == nullptr ? elements.erase (it) : std::next (it);
}

void AtspiBridge::refreshNode (Node& node, std::vector<std::function<void()>>& losses, std::vector<std::function<void()>>& gains)
{
    auto* object = node.object;
    auto& told = node.told;
    const auto first = ! told.known;
    told.known = true;

    std::vector<AtkObject*> children;
    const auto handlers = node.kind == Node::Kind::application ? visibleWindows()
                        : node.handler() != nullptr ? node.handler()->getChildren() : std::vector<juce::AccessibilityHandler*>();

    for (auto* handler : handlers)
        children.push_back (objectFor (handler));

    if (node.kind == Node::Kind::element)
    {
        const auto name = juce::String (atk_object_get_name (object)).toStdString();
        const auto description = juce::String (atk_object_get_description (object)).toStdString();
        const auto value = valueTextOf (node).toStdString();
        const auto text = textOf (node).toStdString();
        const auto states = statesOf (node);

        if (! first)
        {
            if (name != told.name)
                g_object_notify (G_OBJECT (object), "accessible-name");

            if (description != told.description)
                g_object_notify (G_OBJECT (object), "accessible-description");

            if (value != told.value)
                g_object_notify (G_OBJECT (object), "accessible-value");

            if (text != told.text && ATK_IS_TEXT (object))
            {
                const auto oldText = juce::String::fromUTF8 (told.text.c_str());
                const auto newText = juce::String::fromUTF8 (text.c_str());
                g_signal_emit_by_name (object, "text-remove", 0, oldText.length(), oldText.toRawUTF8());
                g_signal_emit_by_name (object, "text-insert", 0, newText.length(), newText.toRawUTF8());
            }
        }

        // A window that appears tells its states as it shows, active among them when the window system
        // gives it the focus at once; an element inside is only learnt.
        if (! first || ATK_IS_WINDOW (object))
        {
            const auto changed = states ^ told.states;

            for (int state = 0; state < 64; ++state)
            {
                if (((changed >> state) & 1) == 0)
                    continue;

                const bool on = ((states >> state) & 1) != 0;
                const auto type = (AtkStateType) state;
                g_object_ref (object);
                auto tell = [object, type, on]
                {
                    atk_object_notify_state_change (object, type, on);

                    if (type == ATK_STATE_ACTIVE && ATK_IS_WINDOW (object))
                        g_signal_emit_by_name (object, on ? "activate" : "deactivate");

                    g_object_unref (object);
                };

                (on ? gains : losses).push_back (std::move (tell));

                // A window that comes to the front has its focused element say so again, as a desktop
                // toolkit's window does: screen readers take up the focus from there.
                if (type == ATK_STATE_ACTIVE && on)
                    if (auto* handler = node.handler())
                        if (auto* focused = handler->getChildFocus(); focused != nullptr && focused != handler)
                        {
                            auto* focusedObject = ATK_OBJECT (g_object_ref (objectFor (focused)));
                            gains.push_back ([focusedObject]
                            {
                                atk_object_notify_state_change (focusedObject, ATK_STATE_FOCUSED, TRUE);
                                g_object_unref (focusedObject);
                            });
                        }
            }
        }

        told.name = name;
        told.description = description;
        told.value = value;
        told.text = text;
        told.states = states;
    }

    if (! first && children != told.children)
    {
        for (size_t i = told.children.size(); i-- > 0;)
        {
            if (! contains (children, told.children[i]))
            {
                g_signal_emit_by_name (object, "children-changed::remove", (gint) i, told.children[i]);

                if (node.kind == Node::Kind::application && ATK_IS_WINDOW (told.children[i]))
                    g_signal_emit_by_name (told.children[i], "destroy");
            }
        }

        for (size_t i = 0; i < children.size(); ++i)
        {
            if (! contains (told.children, children[i]))
            {
                g_signal_emit_by_name (object, "children-changed::add", (gint) i, children[i]);

                if (node.kind == Node::Kind::application && ATK_IS_WINDOW (children[i]))
                    g_signal_emit_by_name (children[i], "create");
            }
        }
    }

    // Children met for the first time are only learnt: there is nothing to tell about them yet.
    told.children = children;

    for (auto* handler : handlers)
        refreshNode (*nodeFor (handler->getComponent()), losses, gains);
}

// A client that has just arrived (a screen reader started after the program, or the program's first
// moments, before the adaptor knew of the one running) is told which window is active and where the
// focus is, as it would have been told had it been listening.
void AtspiBridge::retellActiveWindow()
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

//==============================================================================
// One round of GLib's main context, as g_main_context_iteration does it, but never waiting: the
// framework's loop does the waiting, on the descriptors that GLib asks to have watched.
void AtspiBridge::pumpGLib()
{
    if (pumping)
        return;

    const juce::ScopedValueSetter<bool> inPump (pumping, true);
    auto* context = g_main_context_default();

    if (! g_main_context_acquire (context))
        return;

    std::vector<GPollFD> fds (8);
    gint count = 0, timeout = -1;

    for (int round = 0; round < dispatchesPerPump; ++round)
    {
        gint priority = 0;
        g_main_context_prepare (context, &priority);

        for (;;)
        {
            count = g_main_context_query (context, priority, &timeout, fds.data(), (gint) fds.size());

            if ((size_t) count <= fds.size())
                break;

            fds.resize ((size_t) count);
        }

        g_poll (fds.data(), (guint) count, 0);

        if (! g_main_context_check (context, priority, fds.data(), count))
            break;

        g_main_context_dispatch (context);
    }

    g_main_context_release (context);

    if (refusedHeavyRequest())
        malloc_trim (0);

    if (std::exchange (clientArrived, false))
        retellActiveWindow();

    // GLib may list one descriptor several times, once per interest (libdbus watches reading and
    // writing apart): the framework's loop takes one callback per descriptor, with all of them.
    std::map<int, short> interests;

    for (gint i = 0; i < count; ++i)
        interests[fds[(size_t) i].fd] |= (short) fds[(size_t) i].events;

    const std::vector<std::pair<int, short>> wanted (interests.begin(), interests.end());

    watchDescriptors (wanted);

    startTimer (timeout >= 0 ? juce::jlimit (1, pollIntervalMs, (int) timeout) : pollIntervalMs);
}

// The framework's loop calls back whenever a watched descriptor has anything to report, hang-ups
// included. A descriptor whose peer has hung up, and that GLib still lists, would call back for ever:
// it is dropped for good, so that a bus that vanishes cannot keep the message thread busy.
void AtspiBridge::watchDescriptors (const std::vector<std::pair<int, short>>& wanted)
{
    for (auto it = watched.begin(); it != watched.end();)
    {
        const auto still = std::find (wanted.begin(), wanted.end(), std::make_pair (it->first, it->second)) != wanted.end();

        if (! still)
            juce::LinuxEventLoop::unregisterFdCallback (it->first);

        it = still ? std::next (it) : watched.erase (it);
    }

    // A number that GLib no longer lists may come back as another descriptor.
    hungUp.erase (std::remove_if (hungUp.begin(), hungUp.end(), [&wanted] (int fd)
    {
        return std::none_of (wanted.begin(), wanted.end(), [fd] (const auto& w) { return w.first == fd; });
    }), hungUp.end());

    for (const auto& [fd, events] : wanted)
    {
        if (watched.count (fd) != 0 || contains (hungUp, fd) || events == 0)
            continue;

        pollfd hangUp { fd, events, 0 };

        if (::poll (&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            hungUp.push_back (fd);
            continue;
        }

        watched[fd] = events;
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { pumpGLib(); refresh(); }, events);
    }
}

} // namespace view::atspi
