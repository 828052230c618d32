// Text units and boundaries as the screen-reader bridge reads a text by them: what ATK's
// get_text_at_offset, get_string_at_offset and their neighbours answer, for each unit, at the ends of
// the text, out of range, in an empty text, and for units ATK does not name.

#include "view/atspi/TextUnits.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <climits>

using view::atspi::TextUnit;

namespace
{

// o n e _ t w o \n t h r  e  e
// 0 1 2 3 4 5 6 7  8 9 10 11 12   (13 characters)
const juce::String text ("one two\nthree");

struct UnitCase
{
    const char* what;
    juce::String text;
    int offset;
    TextUnit unit;
    int start, end;
};

std::string rangeOf (juce::Range<int> r)
{
    return "[" + std::to_string (r.getStart()) + ", " + std::to_string (r.getEnd()) + ")";
}

std::string rangeOf (int start, int end)
{
    return rangeOf (juce::Range<int> (start, end));
}

} // namespace

TEST (TextUnits, TheUnitAroundAnOffset)
{
    const UnitCase cases[] = {
        { "the first character",              text, 0, TextUnit::character, 0, 1 },
        { "the last character",               text, 12, TextUnit::character, 12, 13 },
        { "at the end: nothing",              text, 13, TextUnit::character, 13, 13 },
        { "past the end: the end",            text, INT_MAX, TextUnit::character, 13, 13 },
        { "before the start: the start",      text, -1, TextUnit::character, 0, 1 },
        { "INT_MIN: the start",               text, INT_MIN, TextUnit::character, 0, 1 },
        { "a word with the space after it",   text, 0, TextUnit::word, 0, 4 },
        { "the space belongs to its word",    text, 3, TextUnit::word, 0, 4 },
        { "a word up to the next line",       text, 5, TextUnit::word, 4, 8 },
        { "the last word, at the end",        text, 13, TextUnit::word, 8, 13 },
        { "the last word, past the end",      text, INT_MAX, TextUnit::word, 8, 13 },
        { "a line with its line feed",        text, 0, TextUnit::line, 0, 8 },
        { "the line feed ends its line",      text, 7, TextUnit::line, 0, 8 },
        { "the last line, no line feed",      text, 8, TextUnit::line, 8, 13 },
        { "a line before the start",          text, -5, TextUnit::line, 0, 8 },
        { "no unit: nothing, there",          text, 5, TextUnit::none, 5, 5 },
        { "no unit past the end",             text, INT_MAX, TextUnit::none, 13, 13 },
        { "no unit before the start",         text, -1, TextUnit::none, 0, 0 },
        { "an empty text has no character",   {}, 0, TextUnit::character, 0, 0 },
        { "no word",                          {}, 3, TextUnit::word, 0, 0 },
        { "no line",                          {}, -3, TextUnit::line, 0, 0 },
        { "a word in the program's words",    "Device: Zarmin3 Boot", 9, TextUnit::word, 8, 16 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rangeOf (view::atspi::unitAt (c.text, c.offset, c.unit)), rangeOf (c.start, c.end)) << c.what;
}

TEST (TextUnits, TheUnitsAfterAndBefore)
{
    using view::atspi::unitAfter;
    using view::atspi::unitBefore;

    const UnitCase after[] = {
        { "the next character",          text, 0, TextUnit::character, 1, 2 },
        { "after the last: the end",     text, 12, TextUnit::character, 13, 13 },
        { "the next word",               text, 0, TextUnit::word, 4, 8 },
        { "the next line",               text, 0, TextUnit::line, 8, 13 },
        { "after the last line: the end", text, 8, TextUnit::line, 13, 13 },
        { "past the end",                text, INT_MAX, TextUnit::word, 13, 13 },
        { "no unit",                     text, 5, TextUnit::none, 5, 5 },
        { "an empty text",               {}, 0, TextUnit::word, 0, 0 },
    };

    for (const auto& c : after)
        EXPECT_EQ (rangeOf (unitAfter (c.text, c.offset, c.unit)), rangeOf (c.start, c.end)) << "after: " << c.what;

    const UnitCase before[] = {
        { "before the first: nothing",   text, 0, TextUnit::character, 0, 0 },
        { "the word before",             text, 5, TextUnit::word, 0, 4 },
        { "the line before",             text, 8, TextUnit::line, 0, 8 },
        { "before the end: the last",    text, INT_MAX, TextUnit::character, 12, 13 },
        { "before the start",            text, INT_MIN, TextUnit::line, 0, 0 },
        { "no unit",                     text, 5, TextUnit::none, 5, 5 },
        { "an empty text",               {}, 0, TextUnit::line, 0, 0 },
    };

    for (const auto& c : before)
        EXPECT_EQ (rangeOf (unitBefore (c.text, c.offset, c.unit)), rangeOf (c.start, c.end)) << "before: " << c.what;
}

TEST (TextUnits, AtkBoundariesAndGranularities)
{
    using view::atspi::unitOfBoundary;
    using view::atspi::unitOfGranularity;

    const std::pair<int, TextUnit> boundaries[] = {
        { ATK_TEXT_BOUNDARY_CHAR, TextUnit::character },
        { ATK_TEXT_BOUNDARY_WORD_START, TextUnit::word },      { ATK_TEXT_BOUNDARY_WORD_END, TextUnit::word },
        { ATK_TEXT_BOUNDARY_SENTENCE_START, TextUnit::line },  { ATK_TEXT_BOUNDARY_SENTENCE_END, TextUnit::line },
        { ATK_TEXT_BOUNDARY_LINE_START, TextUnit::line },      { ATK_TEXT_BOUNDARY_LINE_END, TextUnit::line },
        { -1, TextUnit::none }, { 7, TextUnit::none }, { INT_MAX, TextUnit::none },
    };

    for (const auto& [boundary, unit] : boundaries)
        EXPECT_EQ (unitOfBoundary (boundary), unit) << "boundary " << boundary;

    const std::pair<int, TextUnit> granularities[] = {
        { ATK_TEXT_GRANULARITY_CHAR, TextUnit::character },    { ATK_TEXT_GRANULARITY_WORD, TextUnit::word },
        { ATK_TEXT_GRANULARITY_SENTENCE, TextUnit::line },     { ATK_TEXT_GRANULARITY_LINE, TextUnit::line },
        { ATK_TEXT_GRANULARITY_PARAGRAPH, TextUnit::line },
        { -1, TextUnit::none }, { 5, TextUnit::none }, { INT_MIN, TextUnit::none },
    };

    for (const auto& [granularity, unit] : granularities)
        EXPECT_EQ (unitOfGranularity (granularity), unit) << "granularity " << granularity;

    // A client's GetStringAtOffset(-1, 5): an empty answer at the start.
    EXPECT_EQ (rangeOf (view::atspi::unitAt (text, -1, unitOfGranularity (5))), rangeOf (0, 0));
}

TEST (TextUnits, RangesAndCharactersClampedToTheText)
{
    using view::atspi::characterAt;
    using view::atspi::rangeWithin;

    const struct { const char* what; int length, start, end, wantStart, wantEnd; } ranges[] = {
        { "the whole text: an end below 0",  13, 0, -1, 0, 13 },
        { "a range inside",                  13, 2, 5, 2, 5 },
        { "an end before the start",         13, 5, 2, 5, 5 },
        { "a start before 0",                13, -3, 4, 0, 4 },
        { "an end past the text",            13, 0, INT_MAX, 0, 13 },
        { "a start past the text",           13, INT_MAX, INT_MAX, 13, 13 },
        { "INT_MIN to INT_MIN",              13, INT_MIN, INT_MIN, 0, 13 },
        { "an empty text",                   0, 0, -1, 0, 0 },
    };

    for (const auto& r : ranges)
        EXPECT_EQ (rangeOf (rangeWithin (r.length, r.start, r.end)), rangeOf (r.wantStart, r.wantEnd)) << r.what;

    EXPECT_EQ (rangeOf (characterAt (13, 12)), rangeOf (12, 13));
    EXPECT_EQ (rangeOf (characterAt (13, INT_MAX)), rangeOf (13, 13)) << "no offset + 1 past the end";
    EXPECT_EQ (rangeOf (characterAt (13, INT_MIN)), rangeOf (0, 1));
    EXPECT_EQ (rangeOf (characterAt (0, 0)), rangeOf (0, 0));
}
