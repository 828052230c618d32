// What the screen-reader bridge tells the desktop about one object: the difference between what it was
// last told and what the object is now, as a list of events, in the order they are sent.

#include "view/atspi/AtkChanges.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

namespace
{

using Facts = view::atspi::Facts<std::string>;
using Change = view::atspi::Change<std::string>;
using view::atspi::Shape;

unsigned long long statesOf (std::initializer_list<AtkStateType> states)
{
    unsigned long long bits = 0;

    for (auto s : states)
        bits |= 1ull << (unsigned) s;

    return bits;
}

std::string describe (const Change& c)
{
    const std::string when = c.when == Change::When::withLosses ? " (with losses)"
                           : c.when == Change::When::withGains  ? " (with gains)" : "";
    using K = Change::Kind;

    switch (c.kind)
    {
        case K::name:              return "name" + when;
        case K::description:       return "description" + when;
        case K::value:             return "value" + when;
        case K::textRemoved:       return "text removed '" + c.text.toStdString() + "'" + when;
        case K::textInserted:      return "text inserted '" + c.text.toStdString() + "'" + when;
        case K::state:             return std::string (atk_state_type_get_name ((AtkStateType) c.index)) + (c.on ? " on" : " off") + when;
        case K::windowActivated:   return "activate" + when;
        case K::windowDeactivated: return "deactivate" + when;
        case K::focusRetold:       return "focused again: " + c.object + when;
        case K::childRemoved:      return "child removed " + std::to_string (c.index) + " " + c.object + when;
        case K::childAdded:        return "child added " + std::to_string (c.index) + " " + c.object + when;
    }

    return "?";
}

struct Case
{
    const char* what;
    std::optional<Facts> told;
    Facts now;
    Shape shape;
    std::vector<std::string> expected;
};

Facts named (std::string name, std::string text = {}, unsigned long long states = 0)
{
    Facts f;
    f.name = std::move (name);
    f.text = std::move (text);
    f.states = states;
    return f;
}

Facts withChildren (std::vector<std::string> children)
{
    Facts f;
    f.children = std::move (children);
    return f;
}

Facts window (unsigned long long states, std::optional<std::string> focus)
{
    Facts f = named ("Firmware Updater", {}, states);
    f.focus = std::move (focus);
    return f;
}

} // namespace

TEST (AtkChanges, WhatIsToldOfOneObject)
{
    const Shape label { true, false, true }, button { true, false, false }, frame { true, true, false },
                application { false, false, false };
    const auto showing = statesOf ({ ATK_STATE_ENABLED, ATK_STATE_VISIBLE, ATK_STATE_SHOWING });
    const auto active = showing | statesOf ({ ATK_STATE_ACTIVE });
    const auto focused = showing | statesOf ({ ATK_STATE_FOCUSABLE, ATK_STATE_FOCUSED });

    const Case cases[] = {
        { "an element met for the first time is only learnt",
          std::nullopt, named ("Status: ", "Status: ", showing), label, {} },

        { "a window met for the first time tells its states as it shows",
          std::nullopt, window (active, "Help"), frame,
          { "active on (with gains)", "activate (with gains)", "focused again: Help (with gains)",
            "enabled on (with gains)", "showing on (with gains)", "visible on (with gains)" } },

        { "nothing changed: nothing told",
          named ("Status: ", "Status: ", showing), named ("Status: ", "Status: ", showing), label, {} },

        { "the status line's new text: its name, and its text removed and inserted",
          named ("Status: ", "Status: ", showing),
          named ("Status: Firmware upgrade successful", "Status: Firmware upgrade successful", showing), label,
          { "name", "text removed 'Status: '", "text inserted 'Status: Firmware upgrade successful'" } },

        { "a new name on an object without a text: the name alone",
          named ("update"), named ("updating"), button, { "name" } },

        { "the focus leaves: told with the losses",
          named ("update", {}, focused), named ("update", {}, showing | statesOf ({ ATK_STATE_FOCUSABLE })), button,
          { "focused off (with losses)" } },

        { "a button disabled",
          named ("update", {}, showing), named ("update", {}, showing & ~statesOf ({ ATK_STATE_ENABLED })), button,
          { "enabled off (with losses)" } },

        { "a window back at the front (Escape closed the help): active, activate, and its focus told again",
          window (showing, "Help"), window (active, "Help"), frame,
          { "active on (with gains)", "activate (with gains)", "focused again: Help (with gains)" } },

        { "back at the front with the focus on the window itself: nothing more",
          window (showing, std::nullopt), window (active, std::nullopt), frame,
          { "active on (with gains)", "activate (with gains)" } },

        { "a window that goes to the back",
          window (active, "Help"), window (showing, "Help"), frame,
          { "active off (with losses)", "deactivate (with losses)" } },

        { "children removed, last first, at their old places, then added at their new",
          withChildren ({ "a", "b", "c", "d" }), withChildren ({ "a", "c", "e" }), label,
          { "child removed 3 d", "child removed 1 b", "child added 2 e" } },

        { "every child gone",
          withChildren ({ "a", "b" }), withChildren ({}), application,
          { "child removed 1 b", "child removed 0 a" } },

        { "the application: names and states are not its own, children are",
          named ("x", "x", active), [] { auto f = named ("y", "y", 0); f.children = { "Help window" }; return f; }(),
          application, { "child added 0 Help window" } },

        { "children met for the first time are only learnt",
          std::nullopt, withChildren ({ "a" }), application, {} },
    };

    for (const auto& c : cases)
    {
        std::vector<std::string> got;

        for (const auto& change : view::atspi::changesBetween (c.told ? &*c.told : nullptr, c.now, c.shape, (int) ATK_STATE_ACTIVE))
            got.push_back (describe (change));

        EXPECT_EQ (got, c.expected) << c.what;
    }
}

TEST (AtkChanges, ValuesAndDescriptions)
{
    Facts before = named ("Update progress"), after = before;
    after.value = "42%|42";
    after.description = "click here";

    std::vector<std::string> got;

    for (const auto& change : view::atspi::changesBetween (&before, after, Shape {}, (int) ATK_STATE_ACTIVE))
        got.push_back (describe (change));

    EXPECT_EQ (got, (std::vector<std::string> { "description", "value" }));
}
