/*
 * Walks a firmware image once from front to back, cutting it into messages at each F7h and testing
 * one message before moving to the next. The first broken rule ends the walk: fail() turns it into
 * an ImageCheck with the rule, the offset and a readable line, so later faults stay unreported.
 * The start shape is tested on the first message, the end shape only after the loop, when the last
 * message is known.
 */
#include "model/ImageValidator.h"

#include "pedal/SysExFormat.h"

namespace model
{

namespace
{
using pedal::sysexEnd;
using pedal::sysexStart;

// The format gives these as int; as size_t they add to and compare with offsets and lengths
// without mixing signed and unsigned.
constexpr size_t minimumMessageSize = pedal::minimumImageMessageSize;
constexpr size_t manufacturerOffset = pedal::offset::manufacturer;
constexpr size_t deviceByteOffset = pedal::offset::device;
constexpr size_t modelOffset = pedal::offset::model;
constexpr size_t commandOffset = pedal::offset::command;
constexpr size_t argumentOffset = pedal::offset::argument;

// There is no default case, so a compiler that checks switches over enumerations can report a rule
// added without a name.
const char* ruleName (ImageRule rule)
{
    switch (rule)
    {
        case ImageRule::none:                   return "valid";
        case ImageRule::empty:                  return "empty image";
        case ImageRule::missingStart:           return "message does not start with F0h";
        case ImageRule::byteOutOfRange:         return "byte of 80h or above inside a message";
        case ImageRule::missingEnd:             return "missing final F7h";
        case ImageRule::shortMessage:           return "message shorter than 9 bytes";
        case ImageRule::manufacturerMismatch:   return "manufacturer identifier differs";
        case ImageRule::deviceByteNotZero:      return "device byte is not 00h";
        case ImageRule::modelMismatch:          return "model identifier differs between messages";
        case ImageRule::firstNotStart:          return "first message is not a start message (51h 01h)";
        case ImageRule::lastNotEnd:             return "last message is not an end message (52h 01h)";
    }

    return "";
}

// 0x0f gives "0Fh": the h is added after toUpperCase() and so stays lower case.
juce::String hexByte (juce::uint8 b)
{
    return juce::String::toHexString (b).paddedLeft ('0', 2).toUpperCase() + "h";
}

ImageCheck fail (ImageRule rule, size_t offset, const juce::String& detail)
{
    ImageCheck check;
    check.rule = rule;
    check.offset = offset;
    // A missingEnd at offset 26 without detail reads "missing final F7h at offset 26 (0x1A)"; the
    // colon comes only with a detail.
    check.message = juce::String (ruleName (rule)) + " at offset " + juce::String ((juce::int64) offset)
                    + " (0x" + juce::String::toHexString ((juce::int64) offset).toUpperCase() + ")"
                    + (detail.isEmpty() ? juce::String() : ": " + detail);
    return check;
}

juce::String manufacturerText()
{
    return hexByte (pedal::manufacturerId[0]) + " " + hexByte (pedal::manufacturerId[1]) + " "
         + hexByte (pedal::manufacturerId[2]);
}

juce::String messageNumber (int index)
{
    return "message " + juce::String (index);
}
} // namespace

juce::String describe (ImageRule rule)
{
    return ruleName (rule);
}

ImageCheck validateImage (const juce::uint8* data, size_t size)
{
    if (data == nullptr || size == 0)
        return fail (ImageRule::empty, 0, {});

    size_t messageStart = 0;
    size_t lastMessageStart = 0;
    int messageIndex = 0;
    juce::uint8 firstModel = 0;

    while (messageStart < size)
    {
        if (data[messageStart] != sysexStart)
            return fail (ImageRule::missingStart, messageStart,
                         messageNumber (messageIndex) + " begins with " + hexByte (data[messageStart]));

        size_t end = messageStart + 1;

        // The scan starts after the F0h, so a second F0h before the F7h counts as a byte out of
        // range. An image that ends right after an F0h leaves end equal to size, which is
        // missingEnd.
        while (end < size && data[end] != sysexEnd)
        {
            if (data[end] >= 0x80)
                return fail (ImageRule::byteOutOfRange, end,
                             hexByte (data[end]) + " in " + messageNumber (messageIndex));
            ++end;
        }

        if (end == size)
            return fail (ImageRule::missingEnd, size,
                         messageNumber (messageIndex) + ", starting at offset " + juce::String ((juce::int64) messageStart)
                             + ", runs to the end of the image");

        // Counts both the F0h and the F7h: a message from 9 with its F7h at 17 has 17 - 9 + 1 = 9
        // bytes, just enough.
        const size_t length = end - messageStart + 1;
        const juce::uint8* message = data + messageStart;

        // Must come before the field tests: the last fixed field sits at index 7, so a message
        // that passes here holds all of them.
        if (length < minimumMessageSize)
            return fail (ImageRule::shortMessage, messageStart,
                         messageNumber (messageIndex) + " is " + juce::String ((int) length) + " bytes");

        // In a second message that starts at 9, a wrong third identifier byte is reported at 9 + 1
        // + 2 = 12.
        for (size_t i = 0; i < 3; ++i)
            if (message[manufacturerOffset + i] != pedal::manufacturerId[i])
                return fail (ImageRule::manufacturerMismatch, messageStart + manufacturerOffset + i,
                             messageNumber (messageIndex) + " has " + hexByte (message[manufacturerOffset + i])
                                 + " where the manufacturer identifier " + manufacturerText() + " has "
                                 + hexByte (pedal::manufacturerId[i]));

        if (message[deviceByteOffset] != pedal::deviceByte)
            return fail (ImageRule::deviceByteNotZero, messageStart + deviceByteOffset,
                         messageNumber (messageIndex) + " has " + hexByte (message[deviceByteOffset]));

        if (messageIndex == 0)
        {
            // The first message sets the model identifier for the whole image; the value itself is
            // not compared with a fixed one.
            firstModel = message[modelOffset];

            if (! pedal::hasShape (message, length, pedal::startMessage))
                return fail (ImageRule::firstNotStart, messageStart + commandOffset,
                             "it has " + hexByte (message[commandOffset]) + " " + hexByte (message[argumentOffset]));
        }
        else if (message[modelOffset] != firstModel)
        {
            return fail (ImageRule::modelMismatch, messageStart + modelOffset,
                         messageNumber (messageIndex) + " has " + hexByte (message[modelOffset])
                             + ", the first message " + hexByte (firstModel));
        }

        lastMessageStart = messageStart;
        messageStart = end + 1;
        ++messageIndex;
    }

    const juce::uint8* last = data + lastMessageStart;

    // At least one message has passed the loop by now, so nine bytes can be read at last. A lone
    // start message gets this far and fails here, so the shortest valid image has two messages, 18
    // bytes.
    if (! pedal::hasShape (last, minimumMessageSize, pedal::endMessage))
        return fail (ImageRule::lastNotEnd, lastMessageStart + commandOffset,
                     messageNumber (messageIndex - 1) + " has " + hexByte (last[commandOffset]) + " "
                         + hexByte (last[argumentOffset]));

    ImageCheck valid;
    valid.messageCount = messageIndex;
    return valid;
}

} // namespace model
