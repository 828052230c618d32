// AtkAction: what a screen reader can do with an element. An action runs once the adaptor has answered:
// a button that opens a window, or a modal loop, must not hold up the answer to the client that pressed it.

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

namespace
{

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

} // namespace

bool offersActions (const juce::AccessibilityHandler& handler)
{
    for (const auto& a : actionNames)
        if (handler.getActions().contains (a.first))
            return true;

    return false;
}

void initAction (gpointer iface, gpointer)
{
    auto* action = static_cast<AtkActionIface*> (iface);
    action->do_action = doAction;
    action->get_n_actions = getActionCount;
    action->get_name = getActionName;
    action->get_localized_name = getActionName;
}

} // namespace view::atspi
