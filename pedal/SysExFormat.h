#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The pedal's SysEx format, written down once: the bytes that frame a message, where each field sits,
    the shapes of the firmware image's messages, and how an image is cut into its messages.

    Both the MIDI link (which speaks the format with the pedal) and the model (which hands the image out
    message by message) rely on it, and so do the image validator, the virtual pedal, the image generator
    and the tests: it sits below all of them, so that none of them reaches into another for a byte. */
namespace pedal
{

using Bytes = juce::Array<juce::uint8>;

constexpr juce::uint8 sysexStart = 0xf0;
constexpr juce::uint8 sysexEnd = 0xf7;

/** The maker's MIDI manufacturer identifier: three bytes, the first 00h. */
constexpr juce::uint8 manufacturerId[3] = { 0x00, 0x22, 0x4b };

/** The byte between the manufacturer identifier and the model identifier. */
constexpr juce::uint8 deviceByte = 0x00;

/** Where the fields sit in a message, counted from its F0h. Bytes 1 to 5 (manufacturer identifier,
    device byte, model identifier) are the device header. */
namespace offset
{
constexpr int manufacturer = 1;
constexpr int device = 4;
constexpr int model = 5;
constexpr int command = 6;
constexpr int argument = 7;
} // namespace offset

constexpr int deviceHeaderSize = 5;

/** A message of the firmware image, told by its command and argument bytes. */
struct ImageShape
{
    juce::uint8 command;
    juce::uint8 argument;
};

constexpr ImageShape startMessage { 0x51, 0x01 };
constexpr ImageShape dataMessage { 0x52, 0x00 };   // followed by the firmware payload
constexpr ImageShape endMessage { 0x52, 0x01 };

/** F0h, the device header, command, argument and F7h: the shortest message an image may hold. */
constexpr int minimumImageMessageSize = 9;

/** Manufacturer identifier, device byte, model identifier: five bytes. */
Bytes deviceHeader (int modelId);

/** A whole message: F0h, the device header, the body (command and whatever follows it), F7h. */
Bytes message (int modelId, const Bytes& body);

/** A whole message of the image: F0h, the device header, the shape's command and argument, the
    payload, F7h. */
Bytes imageMessage (ImageShape shape, int modelId, const Bytes& payload = {});

/** Whether the message (F0h at data[0]) has this shape's command and argument. False when it is too
    short to hold them. */
bool hasShape (const juce::uint8* data, size_t size, ImageShape shape);

/** The length of the message that begins at data: up to and including the first F7h, or the rest of
    the bytes when no F7h follows. Never reads beyond size. */
size_t messageLength (const juce::uint8* data, size_t size);

/** The image cut after every F7h; bytes after the last F7h make a last, unterminated message. */
std::vector<Bytes> splitImage (const juce::uint8* data, size_t size);

} // namespace pedal
