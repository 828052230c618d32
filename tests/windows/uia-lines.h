#pragma once

// How the stand-in core (uia-standin) and the client (uia-client) write an element of a UI Automation
// tree, one line each, so that the tests compare the two readings in one layout.

#include <windows.h>

#include <cstdio>
#include <string>

namespace uia_lines
{

/** The control type's name, as Windows' UIAutomationClient.h names the identifier. */
inline const char* controlTypeName (int id)
{
    switch (id)
    {
        case 50000: return "Button";
        case 50004: return "Edit";
        case 50012: return "ProgressBar";
        case 50020: return "Text";
        case 50025: return "Custom";
        case 50026: return "Group";
        case 50030: return "Document";
        case 50032: return "Window";
        case 50033: return "Pane";
        default:    return "Other";
    }
}

/** A wide text in UTF-8: `length` characters, or up to its terminating zero. */
inline std::string utf8 (const wchar_t* text, int length = -1)
{
    if (text == nullptr)
        return {};

    const auto size = WideCharToMultiByte (CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result ((std::size_t) (size > 0 ? size : 0), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);

    if (length < 0 && ! result.empty())
        result.pop_back(); // the terminating zero

    return result;
}

/** A text as one line: line feeds and tabs written out, quoted. */
inline std::string quoted (const std::string& text)
{
    std::string result = "\"";

    for (auto c : text)
        result += c == '\n' ? std::string ("\\n") : c == '\r' ? std::string ("\\r") : c == '\t' ? std::string ("\\t") : std::string (1, c);

    return result + "\"";
}

/** A range value's part of the line. */
inline std::string rangeText (double value, double minimum, double maximum)
{
    char text[96];
    std::snprintf (text, sizeof (text), " range %g in [%g..%g]", value, minimum, maximum);
    return text;
}

} // namespace uia_lines
