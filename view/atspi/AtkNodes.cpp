// The ATK side of the bridge: GObject types whose instances stand for the bridge's nodes and answer
// ATK's questions from the framework's accessibility handlers, on the message thread (the adaptor calls
// them from GLib's main context, which the bridge pumps there).

#include "view/atspi/AtspiBridge.h"

#include <atk/atk.h>

namespace view::atspi
{

namespace
{

struct Instance
{
    AtkObject parent;
    Node* node;
};

struct InstanceClass
{
    AtkObjectClass parent;
};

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

/** The framework's value where it is a number. A label's value is its text (a text value interface),
    which ATK knows as text, not as a value. */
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
// The actions ATK offers, in a fixed order, and the names a screen reader knows them by.
const std::pair<juce::AccessibilityActionType, const char*> actionNames[] = {
    { juce::AccessibilityActionType::press, "click" },
    { juce::AccessibilityActionType::toggle, "toggle" },
    { juce::AccessibilityActionType::showMenu, "menu" },
};

std::vector<std::pair<juce::AccessibilityActionType, const char*>> actionsOf (gpointer object)
{
    std::vector<std::pair<juce::AccessibilityActionType, const char*>> result;

    if (auto* handler = handlerOf (object))
        for (const auto& action : actionNames)
            if (handler->getActions().contains (action.first))
                result.push_back (action);

    return result;
}

//==============================================================================
// AtkObject
AtkObject* parentObjectOf (Node& node)
{
    auto& bridge = node.bridge;

    switch (node.kind)
    {
        case Node::Kind::application:
            return nullptr;

        case Node::Kind::notification:
        {
            auto* handler = node.component != nullptr ? node.component->getAccessibilityHandler() : nullptr;
            return handler != nullptr ? bridge.objectFor (handler) : bridge.rootObject();
        }

        case Node::Kind::element:
            break;
    }

    if (auto* handler = node.handler())
        if (auto* parent = handler->getParent())
            return bridge.objectFor (parent);

    return bridge.rootObject();
}

std::vector<juce::AccessibilityHandler*> childHandlersOf (const Node& node)
{
    if (node.kind == Node::Kind::application)
        return node.bridge.visibleWindows();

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

    auto* child = node->bridge.objectFor (children[(size_t) index]);
    return child != nullptr ? ATK_OBJECT (g_object_ref (child)) : nullptr;
}

gint getIndexInParent (AtkObject* object)
{
    auto* node = nodeOf (object);

    if (node == nullptr || node->kind != Node::Kind::element)
        return -1;

    auto* handler = node->handler();
    auto* parent = handler != nullptr ? handler->getParent() : nullptr;
    const auto siblings = parent != nullptr ? parent->getChildren() : node->bridge.visibleWindows();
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
// AtkComponent
juce::Rectangle<int> screenBoundsOf (gpointer object)
{
    auto* handler = handlerOf (object);

    if (handler == nullptr)
        return {};

    const auto& component = handler->getComponent();
    const auto bounds = component.getScreenBounds();
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (bounds);
}

void getExtents (AtkComponent* object, gint* x, gint* y, gint* width, gint* height, AtkCoordType coordType)
{
    auto bounds = screenBoundsOf (object);

    if (coordType != ATK_XY_SCREEN)
        if (auto* handler = handlerOf (object))
            if (auto* top = handler->getComponent().getTopLevelComponent())
                bounds -= juce::Desktop::getInstance().getDisplays().logicalToPhysical (top->getScreenBounds()).getPosition();

    if (x != nullptr) *x = bounds.getX();
    if (y != nullptr) *y = bounds.getY();
    if (width != nullptr) *width = bounds.getWidth();
    if (height != nullptr) *height = bounds.getHeight();
}

gboolean grabFocus (AtkComponent* object)
{
    auto* handler = handlerOf (object);

    if (handler == nullptr)
        return FALSE;

    handler->grabFocus();
    return TRUE;
}

AtkLayer getLayer (AtkComponent* object)
{
    auto* handler = handlerOf (object);
    return handler != nullptr && isWindow (handler->getRole()) ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void initComponent (gpointer iface, gpointer)
{
    auto* component = static_cast<AtkComponentIface*> (iface);
    component->get_extents = getExtents;
    component->grab_focus = grabFocus;
    component->get_layer = getLayer;
}

//==============================================================================
// AtkAction. An action runs once the adaptor has answered: a button that opens a window, or a modal
// loop, must not hold up the answer to the client that pressed it.
gboolean doAction (AtkAction* object, gint index)
{
    const auto actions = actionsOf (object);
    auto* handler = handlerOf (object);

    if (handler == nullptr || index < 0 || (size_t) index >= actions.size())
        return FALSE;

    juce::Component::SafePointer<juce::Component> target (&handler->getComponent());
    const auto type = actions[(size_t) index].first;

    juce::MessageManager::callAsync ([target, type]
    {
        if (target != nullptr)
            if (auto* h = target->getAccessibilityHandler())
                h->getActions().invoke (type);
    });

    return TRUE;
}

gint getActionCount (AtkAction* object)
{
    return (gint) actionsOf (object).size();
}

const gchar* getActionName (AtkAction* object, gint index)
{
    const auto actions = actionsOf (object);
    return index >= 0 && (size_t) index < actions.size() ? actions[(size_t) index].second : nullptr;
}

void initAction (gpointer iface, gpointer)
{
    auto* action = static_cast<AtkActionIface*> (iface);
    action->do_action = doAction;
    action->get_n_actions = getActionCount;
    action->get_name = getActionName;
    action->get_localized_name = getActionName;
}

//==============================================================================
// AtkValue: both ATK's older calls (which the adaptor's CurrentValue and range answers use) and the
// newer ones, which add the text of the value ("42%").
juce::AccessibilityValueInterface* valueOf (gpointer object)
{
    auto* handler = handlerOf (object);
    return handler != nullptr ? numericValueOf (*handler) : nullptr;
}

void setDouble (GValue* value, double number)
{
    memset (value, 0, sizeof (GValue));
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, number);
}

void getCurrentValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getCurrentValue() : 0.0);
}

void getMinimumValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getMinimumValue() : 0.0);
}

void getMaximumValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getMaximumValue() : 0.0);
}

void getMinimumIncrement (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getInterval() : 0.0);
}

gboolean setCurrentValue (AtkValue* object, const GValue* value)
{
    auto* v = valueOf (object);

    if (v == nullptr || v->isReadOnly() || ! G_VALUE_HOLDS_DOUBLE (value))
        return FALSE;

    v->setValue (g_value_get_double (value));
    return TRUE;
}

void getValueAndText (AtkValue* object, gdouble* value, gchar** text)
{
    auto* v = valueOf (object);

    if (value != nullptr)
        *value = v != nullptr ? v->getCurrentValue() : 0.0;

    if (text != nullptr)
        *text = v != nullptr ? g_strdup (v->getCurrentValueAsString().toRawUTF8()) : nullptr;
}

AtkRange* getRange (AtkValue* object)
{
    auto* v = valueOf (object);

    if (v == nullptr)
        return nullptr;

    const auto range = v->getRange();
    return atk_range_new (range.getMinimumValue(), range.getMaximumValue(), nullptr);
}

gdouble getIncrement (AtkValue* object)
{
    auto* v = valueOf (object);
    return v != nullptr ? v->getRange().getInterval() : 0.0;
}

void setValue (AtkValue* object, gdouble newValue)
{
    if (auto* v = valueOf (object); v != nullptr && ! v->isReadOnly())
        v->setValue (newValue);
}

void initValue (gpointer iface, gpointer)
{
    auto* value = static_cast<AtkValueIface*> (iface);
    value->get_current_value = getCurrentValue;
    value->get_maximum_value = getMaximumValue;
    value->get_minimum_value = getMinimumValue;
    value->set_current_value = setCurrentValue;
    value->get_minimum_increment = getMinimumIncrement;
    value->get_value_and_text = getValueAndText;
    value->get_range = getRange;
    value->get_increment = getIncrement;
    value->set_value = setValue;
}

//==============================================================================
// AtkText: the framework's text interface where the element has one (the help text), else the text a
// label shows, which the framework gives as its title. Offsets count characters.
juce::String textOfObject (gpointer object)
{
    auto* node = nodeOf (object);
    return node != nullptr ? textOf (*node) : juce::String();
}

gchar* copyOf (const juce::String& text)
{
    return g_strdup (text.toRawUTF8());
}

enum class Unit { character, word, line };

/** The unit of text around the offset: [start, end). A word runs to the start of the next word; a
    line runs to the start of the next line. */
juce::Range<int> unitAt (const juce::String& text, int offset, Unit unit)
{
    const auto length = text.length();
    offset = juce::jlimit (0, length, offset);

    if (unit == Unit::character)
        return { offset, juce::jmin (length, offset + 1) };

    auto start = offset, end = offset;

    if (unit == Unit::line)
    {
        while (start > 0 && text[start - 1] != '\n')
            --start;

        while (end < length && text[end] != '\n')
            ++end;

        return { start, juce::jmin (length, end + 1) };
    }

    while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
        --start;

    while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
        ++end;

    while (end < length && juce::CharacterFunctions::isWhitespace (text[end]))
        ++end;

    return { start, end };
}

Unit unitOf (AtkTextBoundary boundary)
{
    switch (boundary)
    {
        case ATK_TEXT_BOUNDARY_CHAR:          return Unit::character;
        case ATK_TEXT_BOUNDARY_WORD_START:
        case ATK_TEXT_BOUNDARY_WORD_END:      return Unit::word;
        case ATK_TEXT_BOUNDARY_SENTENCE_START:
        case ATK_TEXT_BOUNDARY_SENTENCE_END:
        case ATK_TEXT_BOUNDARY_LINE_START:
        case ATK_TEXT_BOUNDARY_LINE_END:      break;
    }

    return Unit::line;
}

Unit unitOf (AtkTextGranularity granularity)
{
    switch (granularity)
    {
        case ATK_TEXT_GRANULARITY_CHAR: return Unit::character;
        case ATK_TEXT_GRANULARITY_WORD: return Unit::word;
        case ATK_TEXT_GRANULARITY_SENTENCE:
        case ATK_TEXT_GRANULARITY_LINE:
        case ATK_TEXT_GRANULARITY_PARAGRAPH: break;
    }

    return Unit::line;
}

gchar* textIn (const juce::String& text, juce::Range<int> range, gint* startOffset, gint* endOffset)
{
    if (startOffset != nullptr) *startOffset = range.getStart();
    if (endOffset != nullptr) *endOffset = range.getEnd();
    return copyOf (text.substring (range.getStart(), range.getEnd()));
}

gchar* getText (AtkText* object, gint start, gint end)
{
    const auto text = textOfObject (object);
    return copyOf (text.substring (juce::jmax (0, start), end < 0 ? text.length() : end));
}

gchar* getTextAtOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitAt (text, offset, unitOf (boundary)), startOffset, endOffset);
}

gchar* getTextAfterOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    const auto unit = unitOf (boundary);
    const auto here = unitAt (text, offset, unit);
    return textIn (text, here.getEnd() < text.length() ? unitAt (text, here.getEnd(), unit) : juce::Range<int> (text.length(), text.length()),
                   startOffset, endOffset);
}

gchar* getTextBeforeOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    const auto unit = unitOf (boundary);
    const auto here = unitAt (text, offset, unit);
    return textIn (text, here.getStart() > 0 ? unitAt (text, here.getStart() - 1, unit) : juce::Range<int>(),
                   startOffset, endOffset);
}

gchar* getStringAtOffset (AtkText* object, gint offset, AtkTextGranularity granularity, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitAt (text, offset, unitOf (granularity)), startOffset, endOffset);
}

gunichar getCharacterAtOffset (AtkText* object, gint offset)
{
    const auto text = textOfObject (object);
    return offset >= 0 && offset < text.length() ? (gunichar) text[offset] : 0;
}

gint getCharacterCount (AtkText* object)
{
    return textOfObject (object).length();
}

gint getCaretOffset (AtkText* object)
{
    auto* handler = handlerOf (object);

    if (handler != nullptr)
        if (auto* text = handler->getTextInterface())
            return text->getTextInsertionOffset();

    return 0;
}

void getCharacterExtents (AtkText* object, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    getExtents (ATK_COMPONENT (object), x, y, width, height, coords);
    auto* handler = handlerOf (object);
    auto* text = handler != nullptr ? handler->getTextInterface() : nullptr;

    if (text == nullptr)
        return;

    auto bounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (
        text->getTextBounds ({ offset, offset + 1 }).getBounds());

    if (coords != ATK_XY_SCREEN)
        if (auto* top = handler->getComponent().getTopLevelComponent())
            bounds -= juce::Desktop::getInstance().getDisplays().logicalToPhysical (top->getScreenBounds()).getPosition();

    if (x != nullptr) *x = bounds.getX();
    if (y != nullptr) *y = bounds.getY();
    if (width != nullptr) *width = bounds.getWidth();
    if (height != nullptr) *height = bounds.getHeight();
}

gint getOffsetAtPoint (AtkText* object, gint x, gint y, AtkCoordType coords)
{
    auto* handler = handlerOf (object);
    auto* text = handler != nullptr ? handler->getTextInterface() : nullptr;

    if (text == nullptr)
        return -1;

    auto point = juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (x, y));

    if (coords != ATK_XY_SCREEN)
        if (auto* top = handler->getComponent().getTopLevelComponent())
            point += top->getScreenPosition();

    return text->getOffsetAtPoint (point);
}

gint getSelectionCount (AtkText* object)
{
    auto* handler = handlerOf (object);
    auto* text = handler != nullptr ? handler->getTextInterface() : nullptr;
    return text != nullptr && ! text->getSelection().isEmpty() ? 1 : 0;
}

gchar* getSelection (AtkText* object, gint index, gint* startOffset, gint* endOffset)
{
    auto* handler = handlerOf (object);
    auto* text = handler != nullptr ? handler->getTextInterface() : nullptr;

    if (text == nullptr || index != 0 || text->getSelection().isEmpty())
        return nullptr;

    return textIn (textOfObject (object), text->getSelection(), startOffset, endOffset);
}

void initText (gpointer iface, gpointer)
{
    auto* text = static_cast<AtkTextIface*> (iface);
    text->get_text = getText;
    text->get_text_after_offset = getTextAfterOffset;
    text->get_text_at_offset = getTextAtOffset;
    text->get_text_before_offset = getTextBeforeOffset;
    text->get_string_at_offset = getStringAtOffset;
    text->get_character_at_offset = getCharacterAtOffset;
    text->get_character_count = getCharacterCount;
    text->get_caret_offset = getCaretOffset;
    text->get_character_extents = getCharacterExtents;
    text->get_offset_at_point = getOffsetAtPoint;
    text->get_n_selections = getSelectionCount;
    text->get_selection = getSelection;
}

// AtkWindow has signals only (activate, deactivate, create, destroy), which the bridge emits.
void initWindow (gpointer, gpointer) {}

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

    for (const auto& a : actionNames)
        if (handler->getActions().contains (a.first))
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

unsigned long long statesOf (const Node& node)
{
    unsigned long long states = 0;
    const auto add = [&states] (AtkStateType s) { states |= 1ull << (unsigned) s; };

    switch (node.kind)
    {
        case Node::Kind::application:
            return 0;

        case Node::Kind::notification:
            add (ATK_STATE_ENABLED);
            add (ATK_STATE_VISIBLE);
            add (ATK_STATE_SHOWING);
            return states;

        case Node::Kind::element:
            break;
    }

    auto* handler = node.handler();

    if (handler == nullptr)
        return 1ull << (unsigned) ATK_STATE_DEFUNCT;

    const auto& component = handler->getComponent();
    const auto state = handler->getCurrentState();

    if (component.isEnabled())
    {
        add (ATK_STATE_ENABLED);
        add (ATK_STATE_SENSITIVE);
    }

    if (component.isVisible())
        add (ATK_STATE_VISIBLE);

    if (component.isShowing() && (isWindow (handler->getRole()) || handler->isVisibleWithinParent()))
        add (ATK_STATE_SHOWING);

    // Only what the keyboard can reach says it takes the focus; the framework calls every element focusable,
    // as a screen reader may put its own focus anywhere.
    if (component.getWantsKeyboardFocus() || component.isFocusContainer() || isWindow (handler->getRole()))
        add (ATK_STATE_FOCUSABLE);

    // A window is active, never focused: the focus is one of its elements. Orca 48 takes a window said to
    // be focused for the focus, and then drops the focus event of the element that the next Tab reaches.
    if (! isWindow (handler->getRole()) && (state.isFocused() || handler->hasFocus (false)))
    {
        add (ATK_STATE_FOCUSABLE);
        add (ATK_STATE_FOCUSED);
    }

    if (state.isCheckable()) add (ATK_STATE_CHECKABLE);
    if (state.isChecked()) add (ATK_STATE_CHECKED);
    if (state.isSelectable()) add (ATK_STATE_SELECTABLE);
    if (state.isSelected()) add (ATK_STATE_SELECTED);
    if (state.isExpandable()) add (ATK_STATE_EXPANDABLE);
    if (state.isExpanded()) add (ATK_STATE_EXPANDED);
    if (state.isCollapsed()) add (ATK_STATE_COLLAPSED);
    if (state.isMultiSelectable()) add (ATK_STATE_MULTISELECTABLE);

    if (auto* window = dynamic_cast<const juce::TopLevelWindow*> (&component))
    {
        // Active is what the window system says: the window has the keyboard's input. The framework's own
        // flag (isActiveWindow) stays unset under a window manager until the focus first moves between
        // windows.
        if (auto* peer = window->getPeer(); peer != nullptr && peer->isFocused())
            add (ATK_STATE_ACTIVE);

        if (auto* resizable = dynamic_cast<const juce::ResizableWindow*> (window); resizable != nullptr && resizable->isResizable())
            add (ATK_STATE_RESIZABLE);
    }

    if (auto* text = handler->getTextInterface())
    {
        add (text->isReadOnly() ? ATK_STATE_READ_ONLY : ATK_STATE_EDITABLE);

        if (auto* editor = dynamic_cast<const juce::TextEditor*> (&component))
            add (editor->isMultiLine() ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
    }

    if (auto* value = numericValueOf (*handler); value != nullptr && value->isReadOnly()
        && handler->getRole() != juce::AccessibilityRole::progressBar)
        add (ATK_STATE_READ_ONLY);

    return states;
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
