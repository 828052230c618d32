/*
 * Builds the request bytes for the pedal, then sorts and decodes what it sends back. The reply
 * check compares against the same deviceHeader that starts the requests without F0h/F7h, so a
 * reply counts only when it carries the header for the given model. An SVN number answer goes
 * through unpackSvnAnswer first, and the result is then read either as text or as a value.
 */
#include "midi/DeviceProtocol.h"

namespace midi::protocol
{

namespace
{
using pedal::deviceHeader;
constexpr int headerSize = pedal::deviceHeaderSize;

void appendExtension (juce::Array<juce::uint8>& message)
{
    message.add (0x00);
    message.add (extensionConstant[0]);
    message.add (extensionConstant[1]);
}
} // namespace

juce::Array<juce::uint8> identityProbeMessage (int modelId, bool extended)
{
    juce::Array<juce::uint8> body { Command::identityProbe };

    if (extended)
        appendExtension (body);

    // The probe alone is returned as a complete message; the two builders below leave the wrapping
    // to the link's send.
    return pedal::message (modelId, body);
}

juce::Array<juce::uint8> svnNumberRequest (int modelId, bool extended)
{
    auto message = deviceHeader (modelId);
    message.add (Command::svnNumberRequest);

    if (extended)
        appendExtension (message);

    return message;
}

juce::Array<juce::uint8> finishCommand (int modelId)
{
    auto message = deviceHeader (modelId);
    message.add (Command::finish);
    return message;
}

ReplyKind classifyReply (const juce::uint8* sysexData, int size, int modelId)
{
    if (sysexData == nullptr || size < headerSize)
        return ReplyKind::ignored;

    const auto header = deviceHeader (modelId);

    for (int i = 0; i < headerSize; ++i)
        if (sysexData[i] != header.getUnchecked (i))
            return ReplyKind::ignored;

    // With only the header, the byte at the command's offset in the message is the closing F7h.
    const auto command = size > headerSize ? sysexData[headerSize] : pedal::sysexEnd;

    if (command == Command::probeAcknowledgement)
        return ReplyKind::probeAcknowledged;

    if (command == Command::eraseDone)
        return ReplyKind::eraseDone;

    if (command == Command::packageDone)
        return ReplyKind::packageDone;

    // A header without a command lands here too, since F7h matches none of the commands above.
    return ReplyKind::data;
}

juce::Array<juce::uint8> unpack8to7 (const juce::uint8* packed, int size)
{
    juce::Array<juce::uint8> result;

    if (packed == nullptr || size <= 0)
        return result;

    result.ensureStorageAllocated (size);

    for (int groupStart = 0; groupStart < size; groupStart += 8)
    {
        const auto leading = packed[groupStart];
        // The last group may be short: 10 packed bytes split into 8 and 2, giving 7 + 1 data
        // bytes, and a lone leading byte gives none.
        const auto dataBytes = juce::jmin (7, size - groupStart - 1);

        for (int i = 0; i < dataBytes; ++i)
        {
            // Bit 6 of the leading byte belongs to the first data byte and bit 0 to the seventh:
            // leading 40h with a first byte of 01h gives 81h.
            const bool highBit = (leading & (0x40 >> i)) != 0;
            result.add ((juce::uint8) (packed[groupStart + 1 + i] | (highBit ? 0x80 : 0x00)));
        }
    }

    return result;
}

juce::Array<juce::uint8> unpackSvnAnswer (const juce::Array<juce::uint8>& sysexData)
{
    constexpr int payloadStart = headerSize + 1;

    if (sysexData.size() <= payloadStart)
        return {};

    return unpack8to7 (sysexData.begin() + payloadStart, sysexData.size() - payloadStart);
}

juce::String svnNumberAsText (const juce::Array<juce::uint8>& unpacked)
{
    juce::String text;

    // One character per byte: a pedal that sends bytes above 7Fh must not yield malformed UTF-8.
    for (auto byte : unpacked)
    {
        if (byte == 0)
            break;

        text += juce::String::charToString ((juce::juce_wchar) byte);
    }

    return text;
}

bool svnNumberAsValue (const juce::Array<juce::uint8>& unpacked, juce::String& number)
{
    if (unpacked.size() < 4)
        return false;

    // Widening before the shift keeps a top byte of 80h or more out of a signed int's sign bit.
    // Bytes 10h 27h 00h 00h give 2710h, so "10000"; four FFh bytes give "-1".
    const auto value = (juce::uint32) unpacked[0]
                     | ((juce::uint32) unpacked[1] << 8)
                     | ((juce::uint32) unpacked[2] << 16)
                     | ((juce::uint32) unpacked[3] << 24);

    number = juce::String ((juce::int32) value);
    return true;
}

} // namespace midi::protocol
