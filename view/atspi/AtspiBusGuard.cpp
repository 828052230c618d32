// The door between the accessibility bus and the program. Every request that a program on the desktop
// sends reaches libatk-bridge inside this process, on the message thread, where one wrong value can end
// the process (setters that read a value of another type, assertions on an unknown enumeration), loop
// for minutes (ATK's per-offset defaults) or keep memory. A filter on the one connection the adaptor
// serves checks each call against the interfaces' signatures and ranges first, and answers anything
// else with a D-Bus error (why a filter and not a process of its own: docs/screen-readers.md).

#include "view/atspi/AtspiBusGuard.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace view::atspi
{

namespace
{

// What a number may be, one letter per top-level argument:
// '-' anything the adaptor checks itself; 'o' a text offset; 'x' a coordinate; 'w' a width or height;
// 'c' a coordinate type; 'g' a text granularity; 'b' a text boundary type; 'k' a clip type;
// 's' a scroll type.
struct Method
{
    const char* interface; // after "org.a11y.atspi."
    const char* member;
    const char* signature;
    const char* kinds;
};

// The methods that libatk-bridge serves on an application's objects (its introspection data, 2.46 and
// 2.56), each with the arguments it takes.
constexpr Method methods[] = {
    { "Accessible", "GetApplication", "", "" },
    { "Accessible", "GetAttributes", "", "" },
    { "Accessible", "GetChildAtIndex", "i", "-" },
    { "Accessible", "GetChildren", "", "" },
    { "Accessible", "GetIndexInParent", "", "" },
    { "Accessible", "GetInterfaces", "", "" },
    { "Accessible", "GetLocalizedRoleName", "", "" },
    { "Accessible", "GetRelationSet", "", "" },
    { "Accessible", "GetRole", "", "" },
    { "Accessible", "GetRoleName", "", "" },
    { "Accessible", "GetState", "", "" },
    { "Action", "DoAction", "i", "-" },
    { "Action", "GetActions", "", "" },
    { "Action", "GetDescription", "i", "-" },
    { "Action", "GetKeyBinding", "i", "-" },
    { "Action", "GetLocalizedName", "i", "-" },
    { "Action", "GetName", "i", "-" },
    { "Application", "GetLocale", "u", "-" },
    { "Cache", "GetItems", "", "" },
    { "Collection", "GetActiveDescendant", "", "" },
    { "Collection", "GetMatches", "(aiia{ss}iaiiasib)uib", "----" },
    { "Collection", "GetMatchesFrom", "o(aiia{ss}iaiiasib)uuib", "------" },
    { "Collection", "GetMatchesTo", "o(aiia{ss}iaiiasib)uubib", "-------" },
    { "Component", "Contains", "iiu", "xxc" },
    { "Component", "GetAccessibleAtPoint", "iiu", "xxc" },
    { "Component", "GetAlpha", "", "" },
    { "Component", "GetExtents", "u", "c" },
    { "Component", "GetLayer", "", "" },
    { "Component", "GetMDIZOrder", "", "" },
    { "Component", "GetPosition", "u", "c" },
    { "Component", "GetSize", "", "" },
    { "Component", "GrabFocus", "", "" },
    { "Component", "ScrollTo", "u", "s" },
    { "Component", "ScrollToPoint", "uii", "cxx" },
    { "Component", "SetExtents", "iiiiu", "xxwwc" },
    { "Component", "SetPosition", "iiu", "xxc" },
    { "Component", "SetSize", "ii", "ww" },
    { "Document", "GetAttributeValue", "s", "-" },
    { "Document", "GetAttributes", "", "" },
    { "Document", "GetLocale", "", "" },
    { "Document", "GetTextSelections", "", "" },
    { "EditableText", "CopyText", "ii", "oo" },
    { "EditableText", "CutText", "ii", "oo" },
    { "EditableText", "DeleteText", "ii", "oo" },
    { "EditableText", "InsertText", "isi", "o-o" },
    { "EditableText", "PasteText", "i", "o" },
    { "EditableText", "SetTextContents", "s", "-" },
    { "Hyperlink", "GetObject", "i", "-" },
    { "Hyperlink", "GetURI", "i", "-" },
    { "Hyperlink", "IsValid", "", "" },
    { "Hypertext", "GetLink", "i", "-" },
    { "Hypertext", "GetLinkIndex", "i", "o" },
    { "Hypertext", "GetNLinks", "", "" },
    { "Image", "GetImageExtents", "u", "c" },
    { "Image", "GetImagePosition", "u", "c" },
    { "Image", "GetImageSize", "", "" },
    { "Selection", "ClearSelection", "", "" },
    { "Selection", "DeselectChild", "i", "-" },
    { "Selection", "DeselectSelectedChild", "i", "-" },
    { "Selection", "GetSelectedChild", "i", "-" },
    { "Selection", "IsChildSelected", "i", "-" },
    { "Selection", "SelectAll", "", "" },
    { "Selection", "SelectChild", "i", "-" },
    { "Table", "AddColumnSelection", "i", "-" },
    { "Table", "AddRowSelection", "i", "-" },
    { "Table", "GetAccessibleAt", "ii", "--" },
    { "Table", "GetColumnAtIndex", "i", "-" },
    { "Table", "GetColumnDescription", "i", "-" },
    { "Table", "GetColumnExtentAt", "ii", "--" },
    { "Table", "GetColumnHeader", "i", "-" },
    { "Table", "GetIndexAt", "ii", "--" },
    { "Table", "GetRowAtIndex", "i", "-" },
    { "Table", "GetRowColumnExtentsAtIndex", "i", "-" },
    { "Table", "GetRowDescription", "i", "-" },
    { "Table", "GetRowExtentAt", "ii", "--" },
    { "Table", "GetRowHeader", "i", "-" },
    { "Table", "GetSelectedColumns", "", "" },
    { "Table", "GetSelectedRows", "", "" },
    { "Table", "IsColumnSelected", "i", "-" },
    { "Table", "IsRowSelected", "i", "-" },
    { "Table", "IsSelected", "ii", "--" },
    { "Table", "RemoveColumnSelection", "i", "-" },
    { "Table", "RemoveRowSelection", "i", "-" },
    { "TableCell", "GetColumnHeaderCells", "", "" },
    { "TableCell", "GetRowColumnSpan", "", "" },
    { "TableCell", "GetRowHeaderCells", "", "" },
    { "Text", "AddSelection", "ii", "oo" },
    { "Text", "GetAttributeRun", "ib", "o-" },
    { "Text", "GetAttributeValue", "is", "o-" },
    { "Text", "GetAttributes", "i", "o" },
    { "Text", "GetBoundedRanges", "iiiiuuu", "xxwwckk" },
    { "Text", "GetCharacterAtOffset", "i", "o" },
    { "Text", "GetCharacterExtents", "iu", "oc" },
    { "Text", "GetDefaultAttributeSet", "", "" },
    { "Text", "GetDefaultAttributes", "", "" },
    { "Text", "GetNSelections", "", "" },
    { "Text", "GetOffsetAtPoint", "iiu", "xxc" },
    { "Text", "GetRangeExtents", "iiu", "ooc" },
    { "Text", "GetSelection", "i", "-" },
    { "Text", "GetStringAtOffset", "iu", "og" },
    { "Text", "GetText", "ii", "oo" },
    { "Text", "GetTextAfterOffset", "iu", "ob" },
    { "Text", "GetTextAtOffset", "iu", "ob" },
    { "Text", "GetTextBeforeOffset", "iu", "ob" },
    { "Text", "RemoveSelection", "i", "-" },
    { "Text", "ScrollSubstringTo", "iiu", "oos" },
    { "Text", "ScrollSubstringToPoint", "iiuii", "oocxx" },
    { "Text", "SetCaretOffset", "i", "o" },
    { "Text", "SetSelection", "iii", "-oo" },
};

// The properties a client may set, with the one type each takes: the adaptor's setters read the value
// without looking at its type.
constexpr Method settable[] = {
    { "Application", "Id", "i", "" },
    { "Value", "CurrentValue", "d", "" },
};

// Far beyond any text, screen or window of the program, and far from the integers' ends: ATK's default
// range functions ask once per offset, so a range is as long as the longest text the windows show,
// many times over, and no more.
constexpr std::int64_t maxOffset = 65535;
constexpr std::int64_t maxCoordinate = 1 << 20;

constexpr const char* atspiPrefix = "org.a11y.atspi.";
constexpr const char* invalidArgs = DBUS_ERROR_INVALID_ARGS;
constexpr const char* unknownMethod = DBUS_ERROR_UNKNOWN_METHOD;
constexpr const char* limitsExceeded = DBUS_ERROR_LIMITS_EXCEEDED;
constexpr const char* accessDenied = DBUS_ERROR_ACCESS_DENIED;

BusVerdict refuse (const char* error, std::string why)
{
    return { BusVerdict::Kind::refuse, error, std::move (why) };
}

bool inRange (char kind, std::int64_t v)
{
    switch (kind)
    {
        case 'o': return v >= -1 && v <= maxOffset;
        case 'x': return v >= -maxCoordinate && v <= maxCoordinate;
        case 'w': return v >= 0 && v <= maxCoordinate;
        case 'c': return v >= 0 && v <= 2;  // screen, window, parent
        case 'g': return v >= 0 && v <= 4;  // character, word, sentence, line, paragraph
        case 'b': return v >= 0 && v <= 6;  // character, word start/end, sentence start/end, line start/end
        case 'k': return v >= 0 && v <= 3;  // none, minimum, maximum, both
        case 's': return v >= 0 && v <= 6;  // top left ... anywhere
        default:  return true;
    }
}

BusVerdict judgeAtspi (const BusRequest& r, const std::string& interface)
{
    if (interface == "Socket")
        return refuse (accessDenied, "a window of this program embeds nothing");

    if (interface == "Application" && r.member == "GetApplicationBusAddress")
        return r.signature.empty() ? BusVerdict { BusVerdict::Kind::answerNoPeerAddress, nullptr, {} }
                                   : refuse (invalidArgs, "GetApplicationBusAddress takes no arguments");

    const auto* method = std::find_if (std::begin (methods), std::end (methods), [&] (const Method& m)
    {
        return interface == m.interface && r.member == m.member;
    });

    if (method == std::end (methods))
        return refuse (unknownMethod, "no method " + r.member + " in " + interface);

    if (r.signature != method->signature)
        return refuse (invalidArgs, r.member + " takes (" + method->signature + "), not (" + r.signature + ")");

    for (size_t i = 0; method->kinds[i] != 0; ++i)
        if (i >= r.numbers.size() || ! inRange (method->kinds[i], r.numbers[i]))
            return refuse (invalidArgs, r.member + ": argument " + std::to_string (i + 1) + " out of range");

    return {};
}

BusVerdict judgeProperties (const BusRequest& r)
{
    if (r.member == "Get")
        return r.signature == "ss" ? BusVerdict {} : refuse (invalidArgs, "Get takes (ss)");

    if (r.member == "GetAll")
        return r.signature == "s" ? BusVerdict {} : refuse (invalidArgs, "GetAll takes (s)");

    if (r.member != "Set")
        return refuse (unknownMethod, "no method " + r.member + " in Properties");

    if (r.signature != "ssv" || r.strings.size() < 2)
        return refuse (invalidArgs, "Set takes (ssv)");

    const auto& interface = r.strings[0];
    const auto& name = r.strings[1];

    for (const auto& p : settable)
        if (interface == atspiPrefix + std::string (p.interface) && name == p.member)
            return r.variantSignature == p.signature ? BusVerdict {}
                                                     : refuse (invalidArgs, name + " takes a value of type " + p.signature);

    return refuse (accessDenied, "property " + interface + "." + name + " cannot be set");
}

} // namespace

BusVerdict judgeBusRequest (const BusRequest& r)
{
    if (r.weight > maxRequestWeight)
        return refuse (limitsExceeded, "a request of " + std::to_string (r.weight) + " values");

    if (r.interface.rfind (atspiPrefix, 0) == 0)
        return judgeAtspi (r, r.interface.substr (std::strlen (atspiPrefix)));

    if (r.interface == DBUS_INTERFACE_PROPERTIES)
        return judgeProperties (r);

    if (r.interface == DBUS_INTERFACE_INTROSPECTABLE && r.member == "Introspect")
        return r.signature.empty() ? BusVerdict {} : refuse (invalidArgs, "Introspect takes no arguments");

    if (r.interface == DBUS_INTERFACE_PEER && (r.member == "Ping" || r.member == "GetMachineId"))
        return r.signature.empty() ? BusVerdict {} : refuse (invalidArgs, r.member + " takes no arguments");

    return refuse (unknownMethod, "no interface " + (r.interface.empty() ? std::string ("given") : r.interface));
}

//==============================================================================
namespace
{

// Counts the values below one argument, strings by their bytes; stops as soon as the request is too
// heavy, so that a huge message costs no more than a small one.
void weigh (DBusMessageIter* iter, std::size_t& weight)
{
    for (int type; (type = dbus_message_iter_get_arg_type (iter)) != DBUS_TYPE_INVALID && weight <= maxRequestWeight;
         dbus_message_iter_next (iter))
    {
        ++weight;

        if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH || type == DBUS_TYPE_SIGNATURE)
        {
            const char* text = nullptr;
            dbus_message_iter_get_basic (iter, &text);
            weight += text != nullptr ? std::strlen (text) / 16 : 0;
        }
        else if (type == DBUS_TYPE_ARRAY && dbus_type_is_fixed (dbus_message_iter_get_element_type (iter)))
        {
            DBusMessageIter inner;
            dbus_message_iter_recurse (iter, &inner);
            int count = 0;
            const void* items = nullptr;
            dbus_message_iter_get_fixed_array (&inner, &items, &count);
            weight += (std::size_t) std::max (count, 0);
        }
        else if (dbus_type_is_container (type))
        {
            DBusMessageIter inner;
            dbus_message_iter_recurse (iter, &inner);
            weigh (&inner, weight);
        }
    }
}

BusRequest readRequest (DBusMessage* message)
{
    const auto text = [] (const char* s) { return s != nullptr ? std::string (s) : std::string(); };
    BusRequest r;
    r.interface = text (dbus_message_get_interface (message));
    r.member = text (dbus_message_get_member (message));
    r.signature = text (dbus_message_get_signature (message));

    DBusMessageIter iter;

    if (! dbus_message_iter_init (message, &iter))
        return r;

    for (int type; (type = dbus_message_iter_get_arg_type (&iter)) != DBUS_TYPE_INVALID && r.weight <= maxRequestWeight;
         dbus_message_iter_next (&iter))
    {
        std::int64_t number = 0;

        if (type == DBUS_TYPE_INT32)
        {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic (&iter, &v);
            number = v;
        }
        else if (type == DBUS_TYPE_UINT32)
        {
            dbus_uint32_t v = 0;
            dbus_message_iter_get_basic (&iter, &v);
            number = v;
        }
        else if (type == DBUS_TYPE_STRING)
        {
            const char* s = nullptr;
            dbus_message_iter_get_basic (&iter, &s);
            r.strings.push_back (text (s));
        }
        else if (type == DBUS_TYPE_VARIANT && r.variantSignature.empty())
        {
            DBusMessageIter inner;
            dbus_message_iter_recurse (&iter, &inner);
            auto* signature = dbus_message_iter_get_signature (&inner);
            r.variantSignature = text (signature);
            dbus_free (signature);
        }

        r.numbers.push_back (number);
        r.weight += 1 + (type == DBUS_TYPE_STRING ? r.strings.back().size() / 16 : 0);

        if (dbus_type_is_container (type))
        {
            DBusMessageIter inner;
            dbus_message_iter_recurse (&iter, &inner);
            weigh (&inner, r.weight);
        }
    }

    return r;
}

// Touched on the message thread alone, where libdbus dispatches the bridge's connection.
bool heavyRefused = false;

DBusHandlerResult filter (DBusConnection* connection, DBusMessage* message, void*)
{
    if (dbus_message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    const auto verdict = judgeBusRequest (readRequest (message));

    if (verdict.passes())
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    heavyRefused = heavyRefused || verdict.error == limitsExceeded;

    if (! dbus_message_get_no_reply (message))
    {
        DBusMessage* reply = nullptr;

        if (verdict.kind == BusVerdict::Kind::answerNoPeerAddress)
        {
            const char* none = "";
            reply = dbus_message_new_method_return (message);

            if (reply != nullptr)
                dbus_message_append_args (reply, DBUS_TYPE_STRING, &none, DBUS_TYPE_INVALID);
        }
        else
        {
            reply = dbus_message_new_error (message, verdict.error, verdict.why.c_str());
        }

        if (reply != nullptr)
        {
            dbus_connection_send (connection, reply, nullptr);
            dbus_message_unref (reply);
        }
    }

    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

bool guardConnection (DBusConnection* connection)
{
    return connection != nullptr && dbus_connection_add_filter (connection, filter, nullptr, nullptr);
}

bool refusedHeavyRequest()
{
    return std::exchange (heavyRefused, false);
}

} // namespace view::atspi
