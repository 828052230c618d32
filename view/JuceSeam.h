#pragma once

#include <juce_graphics/juce_graphics.h>

/** The few framework calls that differ between JUCE 7 (Debian 12; the Windows build too) and JUCE 8
    (Debian 13), which deprecates the first spellings. The rest of the program calls these and never
    asks which JUCE it is built with.
*/
namespace juce_seam
{

/** The default typeface at this height, in the given style (juce::Font::bold, ...). */
inline juce::Font font (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
   #else
    return juce::Font (height, styleFlags);
   #endif
}

/** The width of the text on one line in this font, in whole pixels, rounded up. */
inline int stringWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidthInt (font, text);
   #else
    return font.getStringWidth (text);
   #endif
}

} // namespace juce_seam
