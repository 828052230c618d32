/*
 * Builds SysEx messages from the inside out, imageMessage() making a body that message() frames,
 * and cuts an image back into messages by looking for F7h.
 */
#include "pedal/SysExFormat.h"

namespace pedal
{

Bytes deviceHeader (int modelId)
{
    Bytes header;
    header.addArray (manufacturerId, 3);
    header.add (deviceByte);
    header.add ((juce::uint8) modelId);
    return header;
}

Bytes message (int modelId, const Bytes& body)
{
    Bytes m;
    // The 2 is for F0h and F7h.
    m.ensureStorageAllocated (deviceHeaderSize + body.size() + 2);
    m.add (sysexStart);
    m.addArray (deviceHeader (modelId));
    m.addArray (body);
    m.add (sysexEnd);
    return m;
}

Bytes imageMessage (ImageShape shape, int modelId, const Bytes& payload)
{
    Bytes body { shape.command, shape.argument };
    body.addArray (payload);
    return message (modelId, body);
}

bool hasShape (const juce::uint8* data, size_t size, ImageShape shape)
{
    return data != nullptr && size > (size_t) offset::argument
           && data[offset::command] == shape.command && data[offset::argument] == shape.argument;
}

size_t messageLength (const juce::uint8* data, size_t size)
{
    size_t length = 0;

    // The index moves on before the comparison decides, so the F7h is counted: for 01h F7h 05h the
    // length is 2.
    while (length < size)
        if (data[length++] == sysexEnd)
            break;

    return length;
}

std::vector<Bytes> splitImage (const juce::uint8* data, size_t size)
{
    std::vector<Bytes> messages;

    if (data == nullptr)
        return messages;

    for (size_t at = 0; at < size;)
    {
        // At least 1 here, because at is below size, so the loop always moves on.
        const auto length = messageLength (data + at, size - at);
        messages.emplace_back (data + at, (int) length);
        at += length;
    }

    return messages;
}

} // namespace pedal
