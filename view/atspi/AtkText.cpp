// AtkText: the framework's text interface where the element has one (the help text), else the text a
// label shows, which the framework gives as its title. Offsets count characters; every offset a client
// sends is clamped to the text (TextUnits.h), and nothing here loops over a client's range.

#include "view/atspi/AtkInterfaces.h"
#include "view/atspi/TextUnits.h"

namespace view::atspi
{

namespace
{

juce::String textOfObject (gpointer object)
{
    auto* node = nodeOf (object);
    return node != nullptr ? textOf (*node) : juce::String();
}

juce::AccessibilityTextInterface* textInterfaceOf (gpointer object)
{
    auto* handler = handlerOf (object);
    return handler != nullptr ? handler->getTextInterface() : nullptr;
}

gchar* copyOf (const juce::String& text)
{
    return g_strdup (text.toRawUTF8());
}

gchar* textIn (const juce::String& text, juce::Range<int> range, gint* startOffset, gint* endOffset)
{
    if (startOffset != nullptr) *startOffset = range.getStart();
    if (endOffset != nullptr) *endOffset = range.getEnd();
    return copyOf (text.substring (range.getStart(), range.getEnd()));
}

/** Where a range of the text is on the screen, in the framework's coordinates: one question to the
    framework whatever the range. An empty range is the place after the character before it; a text
    without a text interface of its own (a label) is where its element is. */
juce::Rectangle<int> screenAreaOf (const juce::AccessibilityHandler& handler, juce::Range<int> range)
{
    auto* text = handler.getTextInterface();

    if (text == nullptr)
        return handler.getComponent().getScreenBounds();

    const auto length = text->getTotalNumCharacters();
    range = rangeWithin (length, range.getStart(), range.getEnd());

    if (! range.isEmpty())
        return text->getTextBounds (range).getBounds();

    if (range.getStart() == 0)
        return handler.getComponent().getScreenBounds().withWidth (0);

    const auto before = text->getTextBounds ({ range.getStart() - 1, range.getStart() }).getBounds();
    return before.withX (before.getRight()).withWidth (0);
}

gchar* getText (AtkText* object, gint start, gint end)
{
    const auto text = textOfObject (object);
    const auto range = rangeWithin (text.length(), start, end);
    return copyOf (text.substring (range.getStart(), range.getEnd()));
}

gchar* getTextAtOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitAt (text, offset, unitOfBoundary (boundary)), startOffset, endOffset);
}

gchar* getTextAfterOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitAfter (text, offset, unitOfBoundary (boundary)), startOffset, endOffset);
}

gchar* getTextBeforeOffset (AtkText* object, gint offset, AtkTextBoundary boundary, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitBefore (text, offset, unitOfBoundary (boundary)), startOffset, endOffset);
}

gchar* getStringAtOffset (AtkText* object, gint offset, AtkTextGranularity granularity, gint* startOffset, gint* endOffset)
{
    const auto text = textOfObject (object);
    return textIn (text, unitAt (text, offset, unitOfGranularity (granularity)), startOffset, endOffset);
}

gunichar getCharacterAtOffset (AtkText* object, gint offset)
{
    const auto text = textOfObject (object);
    return offset >= 0 && offset < text.length() ? (gunichar) text[offset] : 0;
}

gint getCharacterCount (AtkText* object)
{
    return textOfObject (object).length();
}

gint getCaretOffset (AtkText* object)
{
    auto* text = textInterfaceOf (object);
    return text != nullptr ? text->getTextInsertionOffset() : 0;
}

void getCharacterExtents (AtkText* object, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    auto* handler = handlerOf (object);

    if (handler == nullptr)
        return putArea ({}, x, y, width, height);

    const auto area = handler->getTextInterface() != nullptr
                    ? screenAreaOf (*handler, characterAt (handler->getTextInterface()->getTotalNumCharacters(), offset))
                    : handler->getComponent().getScreenBounds();
    putArea (toDesktop (area, windowOf (*handler), originOf (coords)), x, y, width, height);
}

// ATK's own would ask for each character's extents in turn: a client's range of two thousand million
// characters would hold the program for half an hour.
void getRangeExtents (AtkText* object, gint start, gint end, AtkCoordType coords, AtkTextRectangle* rect)
{
    if (rect == nullptr)
        return;

    auto* handler = handlerOf (object);
    const auto area = handler != nullptr ? toDesktop (screenAreaOf (*handler, { juce::jmax (0, start), juce::jmax (0, start, end) }),
                                                      windowOf (*handler), originOf (coords))
                                         : juce::Rectangle<int>();
    putArea (area, &rect->x, &rect->y, &rect->width, &rect->height);
}

gint getOffsetAtPoint (AtkText* object, gint x, gint y, AtkCoordType coords)
{
    auto* handler = handlerOf (object);
    auto* text = handler != nullptr ? handler->getTextInterface() : nullptr;

    if (text == nullptr)
        return -1;

    const auto offset = text->getOffsetAtPoint (fromDesktop ({ x, y }, windowOf (*handler), originOf (coords)));
    return juce::jlimit (0, text->getTotalNumCharacters(), offset);
}

// ATK's own would ask for the offset of each point and the extents of each character of the area. Here:
// the text from the area's top left to its bottom right, as one range (the program's texts are
// read-only and shown whole), or none where the area misses the text.
AtkTextRange** getBoundedRanges (AtkText* object, AtkTextRectangle* rect, AtkCoordType coords, AtkTextClipType, AtkTextClipType)
{
    auto** ranges = g_new0 (AtkTextRange*, 2);
    auto* handler = handlerOf (object);

    if (handler == nullptr || rect == nullptr)
        return ranges;

    const auto text = textOfObject (object);
    const auto* window = windowOf (*handler);
    const auto origin = originOf (coords);
    const auto clamp = [] (gint v) { return juce::jlimit (-coordinateLimit, coordinateLimit, v); };
    const auto topLeft = fromDesktop ({ rect->x, rect->y }, window, origin);
    const auto bottomRight = fromDesktop ({ clamp (rect->x) + clamp (rect->width), clamp (rect->y) + clamp (rect->height) }, window, origin);
    const auto area = juce::Rectangle<int> (topLeft, bottomRight);

    if (text.isEmpty() || ! area.intersects (screenAreaOf (*handler, { 0, text.length() })))
        return ranges;

    auto range = juce::Range<int> (0, text.length());

    if (auto* textInterface = handler->getTextInterface())
    {
        const auto first = juce::jlimit (0, text.length(), textInterface->getOffsetAtPoint (area.getTopLeft()));
        const auto last = juce::jlimit (0, text.length(), textInterface->getOffsetAtPoint (area.getBottomRight()));
        range = rangeWithin (text.length(), juce::jmin (first, last), juce::jmax (first, last) + 1);
    }

    auto* result = g_new0 (AtkTextRange, 1);
    const auto bounds = toDesktop (screenAreaOf (*handler, range), window, origin);
    putArea (bounds, &result->bounds.x, &result->bounds.y, &result->bounds.width, &result->bounds.height);
    result->start_offset = range.getStart();
    result->end_offset = range.getEnd();
    result->content = copyOf (text.substring (range.getStart(), range.getEnd()));
    ranges[0] = result;
    return ranges;
}

gint getSelectionCount (AtkText* object)
{
    auto* text = textInterfaceOf (object);
    return text != nullptr && ! text->getSelection().isEmpty() ? 1 : 0;
}

gchar* getSelection (AtkText* object, gint index, gint* startOffset, gint* endOffset)
{
    auto* text = textInterfaceOf (object);

    if (text == nullptr || index != 0 || text->getSelection().isEmpty())
        return nullptr;

    const auto all = textOfObject (object);
    const auto selection = text->getSelection();
    return textIn (all, rangeWithin (all.length(), selection.getStart(), selection.getEnd()), startOffset, endOffset);
}

} // namespace

void initText (gpointer iface, gpointer)
{
    auto* text = static_cast<AtkTextIface*> (iface);
    text->get_text = getText;
    text->get_text_after_offset = getTextAfterOffset;
    text->get_text_at_offset = getTextAtOffset;
    text->get_text_before_offset = getTextBeforeOffset;
    text->get_string_at_offset = getStringAtOffset;
    text->get_character_at_offset = getCharacterAtOffset;
    text->get_character_count = getCharacterCount;
    text->get_caret_offset = getCaretOffset;
    text->get_character_extents = getCharacterExtents;
    text->get_range_extents = getRangeExtents;
    text->get_bounded_ranges = getBoundedRanges;
    text->get_offset_at_point = getOffsetAtPoint;
    text->get_n_selections = getSelectionCount;
    text->get_selection = getSelection;
}

} // namespace view::atspi
