#include "model/ImageValidator.h"

#include "midi/DeviceProtocol.h"

namespace model
{

namespace
{
constexpr juce::uint8 sysexStart = 0xf0;
constexpr juce::uint8 sysexEnd = 0xf7;

// F0h, manufacturer (3), 00h, model, command, argument, F7h.
constexpr size_t minimumMessageSize = 9;
constexpr size_t deviceByteOffset = 4;
constexpr size_t modelOffset = 5;
constexpr size_t commandOffset = 6;
constexpr size_t argumentOffset = 7;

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

juce::String hexByte (juce::uint8 b)
{
    return juce::String::toHexString (b).paddedLeft ('0', 2).toUpperCase() + "h";
}

ImageCheck fail (ImageRule rule, size_t offset, const juce::String& detail)
{
    ImageCheck check;
    check.rule = rule;
    check.offset = offset;
    check.message = juce::String (ruleName (rule)) + " at offset " + juce::String ((juce::int64) offset)
                    + " (0x" + juce::String::toHexString ((juce::int64) offset).toUpperCase() + ")"
                    + (detail.isEmpty() ? juce::String() : ": " + detail);
    return check;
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

        const size_t length = end - messageStart + 1;
        const juce::uint8* message = data + messageStart;

        if (length < minimumMessageSize)
            return fail (ImageRule::shortMessage, messageStart,
                         messageNumber (messageIndex) + " is " + juce::String ((int) length) + " bytes");

        for (size_t i = 0; i < 3; ++i)
            if (message[1 + i] != midi::protocol::manufacturerId[i])
                return fail (ImageRule::manufacturerMismatch, messageStart + 1 + i,
                             messageNumber (messageIndex) + " has " + hexByte (message[1 + i])
                                 + " where the manufacturer identifier 00h 22h 4Bh has "
                                 + hexByte (midi::protocol::manufacturerId[i]));

        if (message[deviceByteOffset] != 0x00)
            return fail (ImageRule::deviceByteNotZero, messageStart + deviceByteOffset,
                         messageNumber (messageIndex) + " has " + hexByte (message[deviceByteOffset]));

        if (messageIndex == 0)
        {
            firstModel = message[modelOffset];

            if (message[commandOffset] != 0x51 || message[argumentOffset] != 0x01)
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

    if (last[commandOffset] != 0x52 || last[argumentOffset] != 0x01)
        return fail (ImageRule::lastNotEnd, lastMessageStart + commandOffset,
                     messageNumber (messageIndex - 1) + " has " + hexByte (last[commandOffset]) + " "
                         + hexByte (last[argumentOffset]));

    ImageCheck valid;
    valid.messageCount = messageIndex;
    return valid;
}

} // namespace model
