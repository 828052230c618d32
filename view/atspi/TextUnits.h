#pragma once

#include <juce_core/juce_core.h>

namespace view::atspi
{

/** The units ATK reads a text by. A sentence and a paragraph are read as lines, which is what the
    program's texts are made of; anything ATK does not name is no unit at all. */
enum class TextUnit { none, character, word, line };

/** ATK's boundaries (AtkTextBoundary) and granularities (AtkTextGranularity) as units; given as numbers,
    so that a value ATK does not know is answered too (as none). */
TextUnit unitOfBoundary (int boundary);
TextUnit unitOfGranularity (int granularity);

/** The unit of text around the offset, [start, end): a word runs to the start of the next word, a line
    to the start of the next line. Offsets are clamped to the text; no unit is the empty range there. */
juce::Range<int> unitAt (const juce::String& text, int offset, TextUnit unit);

/** The unit after the one around the offset, empty at the end of the text; the one before, empty at its
    start. */
juce::Range<int> unitAfter (const juce::String& text, int offset, TextUnit unit);
juce::Range<int> unitBefore (const juce::String& text, int offset, TextUnit unit);

/** [start, end) clamped to a text of the length; an end below 0 is the text's end, as ATK's get_text has it. */
juce::Range<int> rangeWithin (int length, int start, int end);

/** The character at the offset, clamped to a text of the length: empty at its end. */
juce::Range<int> characterAt (int length, int offset);

} // namespace view::atspi
