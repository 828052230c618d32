// The node type of the ATK side: GObject types whose instances stand for the tree's nodes and answer
// AtkObject's questions from the framework's accessibility handlers, on the message thread (the adaptor
// calls them from GLib's main context, which the bridge pumps there). Each interface has a file of its own.

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

Node* nodeOf (gpointer object)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    return object != nullptr ? reinterpret_cast<Instance*> (object)->node : nullptr;
}

juce::AccessibilityHandler* handlerOf (gpointer object)
{
    auto* node = nodeOf (object);
    return node != nullptr && node->kind == Node::Kind::element ? node->handler() : nullptr;
}

juce::AccessibilityValueInterface* numericValueOf (const juce::AccessibilityHandler& handler)
{
    auto* value = handler.getValueInterface();
    return dynamic_cast<juce::AccessibilityTextValueInterface*> (value) == nullptr ? value : nullptr;
}

bool isWindow (juce::AccessibilityRole role)
{
    return role == juce::AccessibilityRole::window || role == juce::AccessibilityRole::dialogWindow
        || role == juce::AccessibilityRole::splashScreen;
}

Origin originOf (AtkCoordType coordType)
{
    return coordType == ATK_XY_SCREEN ? Origin::screen : Origin::window;
}

const juce::Component* windowOf (const juce::AccessibilityHandler& handler)
{
    return handler.getComponent().getTopLevelComponent();
}

namespace
{

AtkRole roleFor (const juce::AccessibilityHandler& handler)
{
    using R = juce::AccessibilityRole;

    switch (handler.getRole())
    {
        case R::button:        return ATK_ROLE_PUSH_BUTTON;
        case R::toggleButton:  return ATK_ROLE_TOGGLE_BUTTON;
        case R::radioButton:   return ATK_ROLE_RADIO_BUTTON;
        case R::comboBox:      return ATK_ROLE_COMBO_BOX;
        case R::image:         return ATK_ROLE_IMAGE;
        case R::slider:        return ATK_ROLE_SLIDER;
        case R::label:         return ATK_ROLE_LABEL;
        // A text that can be read but not edited, such as the help text, is a read-only text to a
        // screen reader, which then reads it by lines as it reads any text.
        case R::staticText:    return handler.getTextInterface() != nullptr ? ATK_ROLE_TEXT : ATK_ROLE_STATIC;
        case R::editableText:  return ATK_ROLE_TEXT;
        case R::menuItem:      return ATK_ROLE_MENU_ITEM;
        case R::menuBar:       return ATK_ROLE_MENU_BAR;
        case R::popupMenu:     return ATK_ROLE_MENU;
        case R::table:         return ATK_ROLE_TABLE;
        case R::tableHeader:   return ATK_ROLE_TABLE_COLUMN_HEADER;
        case R::column:        return ATK_ROLE_TABLE_COLUMN_HEADER;
        case R::row:           return ATK_ROLE_TABLE_ROW;
        case R::cell:          return ATK_ROLE_TABLE_CELL;
        case R::hyperlink:     return ATK_ROLE_LINK;
        case R::list:          return ATK_ROLE_LIST;
        case R::listItem:      return ATK_ROLE_LIST_ITEM;
        case R::tree:          return ATK_ROLE_TREE;
        case R::treeItem:      return ATK_ROLE_TREE_ITEM;
        case R::progressBar:   return ATK_ROLE_PROGRESS_BAR;
        case R::group:         return ATK_ROLE_PANEL;
        case R::dialogWindow:  return ATK_ROLE_DIALOG;
        case R::window:        return ATK_ROLE_FRAME;
        case R::scrollBar:     return ATK_ROLE_SCROLL_BAR;
        case R::tooltip:       return ATK_ROLE_TOOL_TIP;
        case R::splashScreen:  return ATK_ROLE_WINDOW;
        case R::ignored:       return ATK_ROLE_REDUNDANT_OBJECT;
        case R::unspecified:   break;
    }

    return ATK_ROLE_UNKNOWN;
}

juce::String nameOf (const Node& node)
{
    switch (node.kind)
    {
        case Node::Kind::application:
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                return app->getApplicationName();

            return {};

        case Node::Kind::notification:
            return node.fixedText;

        case Node::Kind::element:
            break;
    }

    auto* handler = node.handler();
    return handler != nullptr ? handler->getTitle() : juce::String();
}

juce::String descriptionOf (const Node& node)
{
    auto* handler = node.handler();

    if (handler == nullptr)
        return {};

    // The framework's help is what a sighted user gets as a tooltip; ATK has no field of its own for it.
    const auto description = handler->getDescription();
    return description.isNotEmpty() ? description : handler->getHelp();
}

//==============================================================================
// AtkObject
AtkObject* parentObjectOf (Node& node)
{
    auto& tree = node.tree;

    switch (node.kind)
    {
        case Node::Kind::application:
            return nullptr;

        case Node::Kind::notification:
        {
            auto* handler = node.component != nullptr ? node.component->getAccessibilityHandler() : nullptr;
            return handler != nullptr ? tree.objectFor (handler) : tree.rootObject();
        }

        case Node::Kind::element:
            break;
    }

    if (auto* handler = node.handler())
        if (auto* parent = handler->getParent())
            return tree.objectFor (parent);

    return tree.rootObject();
}

std::vector<juce::AccessibilityHandler*> childHandlersOf (const Node& node)
{
    if (node.kind == Node::Kind::application)
        return node.tree.visibleWindows();

    if (auto* handler = node.handler())
        return handler->getChildren();

    return {};
}

const gchar* getName (AtkObject* object)
{
    auto* node = nodeOf (object);

    if (node == nullptr)
        return nullptr;

    node->nameBuffer = nameOf (*node).toStdString();
    return node->nameBuffer.c_str();
}

const gchar* getDescription (AtkObject* object)
{
    auto* node = nodeOf (object);

    if (node == nullptr)
        return nullptr;

    node->descriptionBuffer = descriptionOf (*node).toStdString();
    return node->descriptionBuffer.c_str();
}

AtkObject* getParent (AtkObject* object)
{
    auto* node = nodeOf (object);
    return node != nullptr ? parentObjectOf (*node) : nullptr;
}

gint getChildCount (AtkObject* object)
{
    auto* node = nodeOf (object);
    return node != nullptr ? (gint) childHandlersOf (*node).size() : 0;
}

AtkObject* refChild (AtkObject* object, gint index)
{
    auto* node = nodeOf (object);

    if (node == nullptr)
        return nullptr;

    const auto children = childHandlersOf (*node);

    if (index < 0 || (size_t) index >= children.size())
        return nullptr;

    auto* child = node->tree.objectFor (children[(size_t) index]);
    return child != nullptr ? ATK_OBJECT (g_object_ref (child)) : nullptr;
}

gint getIndexInParent (AtkObject* object)
{
    auto* node = nodeOf (object);

    if (node == nullptr || node->kind != Node::Kind::element)
        return -1;

    auto* handler = node->handler();
    auto* parent = handler != nullptr ? handler->getParent() : nullptr;
    const auto siblings = parent != nullptr ? parent->getChildren() : node->tree.visibleWindows();
    const auto at = std::find (siblings.begin(), siblings.end(), handler);
    return at != siblings.end() ? (gint) (at - siblings.begin()) : -1;
}

AtkRole getRole (AtkObject* object)
{
    auto* node = nodeOf (object);

    if (node == nullptr)
        return ATK_ROLE_INVALID;

    switch (node->kind)
    {
        case Node::Kind::application:  return ATK_ROLE_APPLICATION;
        case Node::Kind::notification: return ATK_ROLE_NOTIFICATION;
        case Node::Kind::element:      break;
    }

    auto* handler = node->handler();
    return handler != nullptr ? roleFor (*handler) : ATK_ROLE_UNKNOWN;
}

AtkStateSet* refStateSet (AtkObject* object)
{
    auto* set = atk_state_set_new();

    if (auto* node = nodeOf (object))
    {
        const auto states = statesOf (*node);

        for (int state = 0; state < ATK_STATE_LAST_DEFINED && state < 64; ++state)
            if ((states >> state) & 1)
                atk_state_set_add_state (set, (AtkStateType) state);
    }
    else
    {
        atk_state_set_add_state (set, ATK_STATE_DEFUNCT);
    }

    return set;
}

AtkAttributeSet* getAttributes (AtkObject*)
{
    auto* attribute = static_cast<AtkAttribute*> (g_malloc (sizeof (AtkAttribute)));
    attribute->name = g_strdup ("toolkit");
    attribute->value = g_strdup ("JUCE");
    return g_slist_append (nullptr, attribute);
}

//==============================================================================
void initClass (gpointer klass, gpointer)
{
    auto* objectClass = ATK_OBJECT_CLASS (klass);
    objectClass->get_name = getName;
    objectClass->get_description = getDescription;
    objectClass->get_parent = getParent;
    objectClass->get_n_children = getChildCount;
    objectClass->ref_child = refChild;
    objectClass->get_index_in_parent = getIndexInParent;
    objectClass->get_role = getRole;
    objectClass->ref_state_set = refStateSet;
    objectClass->get_attributes = getAttributes;
}

// What a type implements beyond AtkObject and AtkComponent: a bit each.
enum Offers : unsigned { value = 1, text = 2, action = 4, window = 8, allOffers = 16 };

/** The type for one combination of interfaces, registered once per process (GLib's types are). */
GType typeFor (unsigned offers)
{
    static GType types[allOffers] {};

    if (types[offers] != 0)
        return types[offers];

    const GTypeInfo info {
        sizeof (InstanceClass), nullptr, nullptr, initClass, nullptr, nullptr, sizeof (Instance), 0, nullptr, nullptr
    };

    const auto name = "KorvaneAccessible" + std::to_string (offers);
    const auto type = g_type_register_static (ATK_TYPE_OBJECT, name.c_str(), &info, GTypeFlags (0));

    const auto add = [type] (GType iface, GInterfaceInitFunc init)
    {
        const GInterfaceInfo interfaceInfo { init, nullptr, nullptr };
        g_type_add_interface_static (type, iface, &interfaceInfo);
    };

    add (ATK_TYPE_COMPONENT, initComponent);

    if (offers & Offers::value)  add (ATK_TYPE_VALUE, initValue);
    if (offers & Offers::text)   add (ATK_TYPE_TEXT, initText);
    if (offers & Offers::action) add (ATK_TYPE_ACTION, initAction);
    if (offers & Offers::window) add (ATK_TYPE_WINDOW, initWindow);

    types[offers] = type;
    return type;
}

unsigned offersOf (const Node& node)
{
    auto* handler = node.handler();

    if (handler == nullptr)
        return 0;

    unsigned offers = 0;

    if (numericValueOf (*handler) != nullptr)
        offers |= Offers::value;

    if (handler->getTextInterface() != nullptr || handler->getRole() == juce::AccessibilityRole::label
        || handler->getRole() == juce::AccessibilityRole::staticText)
        offers |= Offers::text;

    if (offersActions (*handler))
        offers |= Offers::action;

    if (isWindow (handler->getRole()))
        offers |= Offers::window;

    return offers;
}

AtkObject* (*rootGetter)() = nullptr;
void (*listenersAdded)() = nullptr;
guint (*addListener) (GSignalEmissionHook, const gchar*) = nullptr;

// The adaptor hooks its listeners in only once a client has asked for events; what happened before is
// told to nobody. The bridge learns of it here, to tell the new client where the user is.
guint addGlobalEventListener (GSignalEmissionHook listener, const gchar* eventType)
{
    if (listenersAdded != nullptr)
        listenersAdded();

    return addListener != nullptr ? addListener (listener, eventType) : 0;
}

AtkObject* getRoot()
{
    return rootGetter != nullptr ? rootGetter() : nullptr;
}

const gchar* getToolkitName() { return "JUCE"; }
const gchar* getToolkitVersion() { return JUCE_STRINGIFY (JUCE_MAJOR_VERSION) "." JUCE_STRINGIFY (JUCE_MINOR_VERSION) "." JUCE_STRINGIFY (JUCE_BUILDNUMBER); }

} // namespace

//==============================================================================
AtkObject* makeAtkObject (Node& node)
{
    auto* object = ATK_OBJECT (g_object_new (typeFor (node.kind == Node::Kind::element ? offersOf (node) : 0), nullptr));
    reinterpret_cast<Instance*> (object)->node = &node;
    atk_object_initialize (object, nullptr);
    return object;
}

void detachAtkObject (AtkObject* object)
{
    if (object == nullptr)
        return;

    reinterpret_cast<Instance*> (object)->node = nullptr;
    atk_object_notify_state_change (object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref (object);
}

juce::String textOf (const Node& node)
{
    auto* handler = node.handler();

    if (handler == nullptr)
        return {};

    if (auto* text = handler->getTextInterface())
        return text->isDisplayingProtectedText() ? juce::String::repeatedString (juce::String::charToString (0x2022), text->getTotalNumCharacters())
                                                 : text->getText ({ 0, text->getTotalNumCharacters() });

    const auto role = handler->getRole();
    return role == juce::AccessibilityRole::label || role == juce::AccessibilityRole::staticText ? handler->getTitle()
                                                                                                 : juce::String();
}

juce::String valueTextOf (const Node& node)
{
    auto* handler = node.handler();
    auto* value = handler != nullptr ? numericValueOf (*handler) : nullptr;
    return value != nullptr ? value->getCurrentValueAsString() + "|" + juce::String (value->getCurrentValue()) : juce::String();
}

void installAtkRoot (AtkObject* (*getRootObject)(), void (*onListenersAdded)())
{
    rootGetter = getRootObject;
    listenersAdded = onListenersAdded;

    // ATK's utility class is the toolkit's entry point; without GTK, the application's root is given here.
    auto* util = ATK_UTIL_CLASS (g_type_class_ref (ATK_TYPE_UTIL));

    if (util->add_global_event_listener != addGlobalEventListener)
    {
        addListener = util->add_global_event_listener;
        util->add_global_event_listener = addGlobalEventListener;
    }

    util->get_root = getRoot;
    util->get_toolkit_name = getToolkitName;
    util->get_toolkit_version = getToolkitVersion;
}

} // namespace view::atspi
