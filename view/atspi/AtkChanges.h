#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace view::atspi
{

/** What the desktop is told of one object: what it was last told, or what it would be told now. Object is
    whatever stands for another object of the tree (its children, the element with the focus). */
template <typename Object>
struct Facts
{
    std::string name, description, value, text;
    unsigned long long states = 0; // a bit per AtkStateType
    std::vector<Object> children;
    std::optional<Object> focus;   // the element inside that has the keyboard focus, if not the object itself
};

/** What an object is, as far as what it tells goes. */
struct Shape
{
    bool element = true; // names, texts and states are told of elements only (not of the application)
    bool window = false; // states told as it first shows; active goes with (de)activate
    bool text = false;   // text changes are told as text removed and inserted
};

/** One thing to tell the desktop. States that go are told after everything else of a round, and states
    that come after those, so that a screen reader meets the focus leaving one element before it arrives
    at the next. */
template <typename Object>
struct Change
{
    enum class Kind { name, description, value, textRemoved, textInserted, state, windowActivated,
                      windowDeactivated, focusRetold, childRemoved, childAdded };
    enum class When { now, withLosses, withGains };

    Kind kind;
    When when = When::now;
    int index = 0;       // the state (AtkStateType) or the child's index
    bool on = false;     // the state's new value
    Object object {};    // the child, or the element whose focus is told again
    juce::String text {}; // the text removed or inserted
};

/** The list of what to tell about one object, from what it was told (null: never) to what it is now.
    The first time an element is only learnt, but for a window's states. activeState is the bit of
    ATK_STATE_ACTIVE. */
template <typename Object>
std::vector<Change<Object>> changesBetween (const Facts<Object>* told, const Facts<Object>& now, Shape shape, int activeState)
{
    using C = Change<Object>;
    std::vector<C> changes;
    const auto add = [&changes] (C c) { changes.push_back (std::move (c)); };

    if (shape.element)
    {
        if (told != nullptr)
        {
            if (now.name != told->name)               add ({ C::Kind::name });
            if (now.description != told->description) add ({ C::Kind::description });
            if (now.value != told->value)             add ({ C::Kind::value });

            if (now.text != told->text && shape.text)
            {
                add ({ C::Kind::textRemoved, C::When::now, 0, false, {}, juce::String::fromUTF8 (told->text.c_str()) });
                add ({ C::Kind::textInserted, C::When::now, 0, false, {}, juce::String::fromUTF8 (now.text.c_str()) });
            }
        }

        if (told != nullptr || shape.window)
        {
            const auto before = told != nullptr ? told->states : 0ull;
            const auto changed = now.states ^ before;

            for (int state = 0; state < 64; ++state)
            {
                if (((changed >> state) & 1) == 0)
                    continue;

                const bool on = ((now.states >> state) & 1) != 0;
                const auto when = on ? C::When::withGains : C::When::withLosses;
                add ({ C::Kind::state, when, state, on });

                if (state == activeState && shape.window)
                    add ({ on ? C::Kind::windowActivated : C::Kind::windowDeactivated, when });

                // A window that comes to the front has its focused element say so again, as a desktop
                // toolkit's window does: screen readers take up the focus from there.
                if (state == activeState && on && now.focus.has_value())
                    add ({ C::Kind::focusRetold, when, 0, true, *now.focus });
            }
        }
    }

    if (told != nullptr && now.children != told->children)
    {
        const auto has = [] (const std::vector<Object>& list, const Object& o) { return std::find (list.begin(), list.end(), o) != list.end(); };

        for (size_t i = told->children.size(); i-- > 0;)
            if (! has (now.children, told->children[i]))
                add ({ C::Kind::childRemoved, C::When::now, (int) i, false, told->children[i] });

        for (size_t i = 0; i < now.children.size(); ++i)
            if (! has (told->children, now.children[i]))
                add ({ C::Kind::childAdded, C::When::now, (int) i, false, now.children[i] });
    }

    return changes;
}

} // namespace view::atspi
