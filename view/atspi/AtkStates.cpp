// The states of an element as ATK counts them: from the component, its handler's state and its window.

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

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

} // namespace view::atspi
