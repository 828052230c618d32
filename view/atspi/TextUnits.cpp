#include "view/atspi/TextUnits.h"

#include <atk/atk.h>

namespace view::atspi
{

TextUnit unitOfBoundary (int boundary)
{
    switch (boundary)
    {
        case ATK_TEXT_BOUNDARY_CHAR:            return TextUnit::character;
        case ATK_TEXT_BOUNDARY_WORD_START:
        case ATK_TEXT_BOUNDARY_WORD_END:        return TextUnit::word;
        case ATK_TEXT_BOUNDARY_SENTENCE_START:
        case ATK_TEXT_BOUNDARY_SENTENCE_END:
        case ATK_TEXT_BOUNDARY_LINE_START:
        case ATK_TEXT_BOUNDARY_LINE_END:        return TextUnit::line;
        default:                                return TextUnit::none;
    }
}

TextUnit unitOfGranularity (int granularity)
{
    switch (granularity)
    {
        case ATK_TEXT_GRANULARITY_CHAR:         return TextUnit::character;
        case ATK_TEXT_GRANULARITY_WORD:         return TextUnit::word;
        case ATK_TEXT_GRANULARITY_SENTENCE:
        case ATK_TEXT_GRANULARITY_LINE:
        case ATK_TEXT_GRANULARITY_PARAGRAPH:    return TextUnit::line;
        default:                                return TextUnit::none;
    }
}

juce::Range<int> unitAt (const juce::String& text, int offset, TextUnit unit)
{
    const auto length = text.length();
    offset = juce::jlimit (0, length, offset);

    if (unit == TextUnit::none)
        return { offset, offset };

    if (unit == TextUnit::character)
        return characterAt (length, offset);

    auto start = offset, end = offset;

    if (unit == TextUnit::line)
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

juce::Range<int> unitAfter (const juce::String& text, int offset, TextUnit unit)
{
    const auto here = unitAt (text, offset, unit);

    if (unit == TextUnit::none)
        return here;

    return here.getEnd() < text.length() ? unitAt (text, here.getEnd(), unit) : juce::Range<int> (text.length(), text.length());
}

juce::Range<int> unitBefore (const juce::String& text, int offset, TextUnit unit)
{
    const auto here = unitAt (text, offset, unit);

    if (unit == TextUnit::none)
        return here;

    return here.getStart() > 0 ? unitAt (text, here.getStart() - 1, unit) : juce::Range<int>();
}

juce::Range<int> rangeWithin (int length, int start, int end)
{
    start = juce::jlimit (0, length, start);
    return { start, end < 0 ? length : juce::jlimit (start, length, end) };
}

juce::Range<int> characterAt (int length, int offset)
{
    offset = juce::jlimit (0, length, offset);
    return { offset, offset < length ? offset + 1 : offset };
}

} // namespace view::atspi
