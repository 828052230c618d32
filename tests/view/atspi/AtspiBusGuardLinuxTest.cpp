// The door between the accessibility bus and the program, without a bus: each request as a client sends
// it (names, signature, top-level numbers and strings, the variant's type, its weight), and what the
// guard does with it. The requests that end, freeze or fill the program through libatk-bridge are
// refused; what screen readers send passes.

#include "view/atspi/AtspiBusGuard.h"

#include <gtest/gtest.h>

#include <climits>

using view::atspi::BusRequest;
using view::atspi::BusVerdict;
using Kind = BusVerdict::Kind;

namespace
{

struct Case
{
    const char* what;
    BusRequest request;
    Kind expected;
};

BusRequest call (std::string interface, std::string member, std::string signature, std::vector<std::int64_t> numbers = {},
                 std::vector<std::string> strings = {}, std::string variant = {}, std::size_t weight = 0)
{
    if (! interface.empty() && interface.find ('.') == std::string::npos)
        interface = "org.a11y.atspi." + interface;

    if (weight == 0)
        weight = signature.size();

    return { interface, member, signature, numbers, strings, variant, weight };
}

BusRequest set (std::string interface, std::string property, std::string signature, std::string variant)
{
    return call ("org.freedesktop.DBus.Properties", "Set", signature, { 0, 0, 0 },
                 { "org.a11y.atspi." + interface, property }, variant);
}

} // namespace

TEST (AtspiBusGuard, RefusesWhatEndsFreezesOrFillsTheProgramAndPassesWhatScreenReadersSend)
{
    const std::int64_t intMax = INT_MAX, intMin = INT_MIN;
    const Case cases[] = {
        // What a screen reader asks, as Orca and pyatspi ask it.
        { "GetChildren", call ("Accessible", "GetChildren", ""), Kind::pass },
        { "GetChildAtIndex", call ("Accessible", "GetChildAtIndex", "i", { 2 }), Kind::pass },
        { "GetState", call ("Accessible", "GetState", ""), Kind::pass },
        { "Properties.Get of Name", call ("org.freedesktop.DBus.Properties", "Get", "ss", { 0, 0 }, { "org.a11y.atspi.Accessible", "Name" }), Kind::pass },
        { "Properties.GetAll", call ("org.freedesktop.DBus.Properties", "GetAll", "s", { 0 }, { "org.a11y.atspi.Value" }), Kind::pass },
        { "Introspect", call ("org.freedesktop.DBus.Introspectable", "Introspect", ""), Kind::pass },
        { "GetText (0, -1): the whole text", call ("Text", "GetText", "ii", { 0, -1 }), Kind::pass },
        { "GetStringAtOffset by line", call ("Text", "GetStringAtOffset", "iu", { 0, 3 }), Kind::pass },
        { "GetTextAtOffset by line start", call ("Text", "GetTextAtOffset", "iu", { 10, 5 }), Kind::pass },
        { "GetCharacterExtents on screen", call ("Text", "GetCharacterExtents", "iu", { 3, 0 }), Kind::pass },
        { "GetRangeExtents of a line", call ("Text", "GetRangeExtents", "iiu", { 0, 40, 1 }), Kind::pass },
        { "GetExtents on screen", call ("Component", "GetExtents", "u", { 0 }), Kind::pass },
        { "GetAccessibleAtPoint", call ("Component", "GetAccessibleAtPoint", "iiu", { 300, 200, 0 }), Kind::pass },
        { "DoAction", call ("Action", "DoAction", "i", { 0 }), Kind::pass },
        { "GetMatches with a small rule", call ("Collection", "GetMatches", "(aiia{ss}iaiiasib)uib", { 0, 0, 0, 0 }, {}, {}, 30), Kind::pass },
        { "Cache.GetItems", call ("Cache", "GetItems", ""), Kind::pass },
        { "Set Value.CurrentValue to a number", set ("Value", "CurrentValue", "ssv", "d"), Kind::pass },
        { "Set Application.Id to an integer", set ("Application", "Id", "ssv", "i"), Kind::pass },
        { "GetApplicationBusAddress: no peer-to-peer server", call ("Application", "GetApplicationBusAddress", ""), Kind::answerNoPeerAddress },

        // Fatal in libatk-bridge: setters that read a value of another type.
        { "Set Application.Id to a string", set ("Application", "Id", "ssv", "s"), Kind::refuse },
        { "Set Application.Id without a variant (ss)", set ("Application", "Id", "ss", ""), Kind::refuse },
        { "Set Application.Id without a variant (ssi)", set ("Application", "Id", "ssi", ""), Kind::refuse },
        { "Set Value.CurrentValue to a string", set ("Value", "CurrentValue", "ssv", "s"), Kind::refuse },
        { "Set Value.CurrentValue (ssi)", set ("Value", "CurrentValue", "ssi", ""), Kind::refuse },
        { "Set of a read-only property", set ("Accessible", "Name", "ssv", "s"), Kind::refuse },
        // Fatal: an unknown granularity reaches g_assert_not_reached.
        { "GetStringAtOffset (-1, 5)", call ("Text", "GetStringAtOffset", "iu", { -1, 5 }), Kind::refuse },
        { "GetTextAtOffset with boundary 7", call ("Text", "GetTextAtOffset", "iu", { 0, 7 }), Kind::refuse },
        // Fatal or blocking: a socket embedded in a window that embeds nothing.
        { "Socket.Embedded", call ("Socket", "Embedded", "s", { 0 }, { ":1.5:/org/a11y/atspi/accessible/root" }), Kind::refuse },
        { "Socket.Embed", call ("Socket", "Embed", "(so)", { 0 }), Kind::refuse },
        // Unbounded: ATK's defaults ask once per offset.
        { "GetRangeExtents (0, INT_MAX, 0)", call ("Text", "GetRangeExtents", "iiu", { 0, intMax, 0 }), Kind::refuse },
        { "GetRangeExtents (0, 10000000, 0)", call ("Text", "GetRangeExtents", "iiu", { 0, 10000000, 0 }), Kind::refuse },
        { "GetBoundedRanges over a huge box", call ("Text", "GetBoundedRanges", "iiiiuuu", { 0, 0, intMax, intMax, 0, 0, 0 }), Kind::refuse },
        { "GetBoundedRanges with a negative width", call ("Text", "GetBoundedRanges", "iiiiuuu", { 0, 0, -5, 10, 0, 0, 0 }), Kind::refuse },
        // Overflows in the offset and coordinate arithmetic.
        { "GetCharacterExtents (INT_MAX)", call ("Text", "GetCharacterExtents", "iu", { intMax, 0 }), Kind::refuse },
        { "GetOffsetAtPoint (INT_MIN, INT_MIN)", call ("Text", "GetOffsetAtPoint", "iiu", { intMin, intMin, 0 }), Kind::refuse },
        { "GetAccessibleAtPoint (INT_MIN, INT_MIN)", call ("Component", "GetAccessibleAtPoint", "iiu", { intMin, intMin, 0 }), Kind::refuse },
        { "GetExtents with coordinate type 9", call ("Component", "GetExtents", "u", { 9 }), Kind::refuse },
        // Memory: rules that the adaptor keeps, or allocates in proportion to.
        { "GetTree: it never frees its rule", call ("Collection", "GetTree", "(aiia{ss}iaiiasib)uib", { 0, 0, 0, 0 }), Kind::refuse },
        { "GetMatches with 8 MB of state bits", call ("Collection", "GetMatches", "(aiia{ss}iaiiasib)uib", { 0, 0, 0, 0 }, {}, {}, 2000000), Kind::refuse },
        { "any request over the weight", call ("Accessible", "GetChildAtIndex", "i", { 0 }, {}, {}, view::atspi::maxRequestWeight + 1), Kind::refuse },
        // Signatures other than the interface's.
        { "GetChildAtIndex with a string", call ("Accessible", "GetChildAtIndex", "s", { 0 }, { "x" }), Kind::refuse },
        { "GetExtents without its argument", call ("Component", "GetExtents", ""), Kind::refuse },
        { "an unknown method", call ("Accessible", "Explode", ""), Kind::refuse },
        { "an unknown interface", call ("org.example.Other", "Ping", ""), Kind::refuse },
        { "no interface at all", call ("", "GetChildren", ""), Kind::refuse },
        { "Properties.Get with a number", call ("org.freedesktop.DBus.Properties", "Get", "si", { 0, 1 }, { "x" }), Kind::refuse },
    };

    for (const auto& c : cases)
    {
        const auto verdict = view::atspi::judgeBusRequest (c.request);
        EXPECT_EQ (verdict.kind, c.expected) << c.what << " (" << verdict.why << ")";

        if (verdict.kind == Kind::refuse)
        {
            EXPECT_NE (verdict.error, nullptr) << c.what << ": a refusal names its D-Bus error";
        }
    }
}
