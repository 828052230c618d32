#pragma once

#include <juce_core/juce_core.h>

namespace model
{

/** The rules that a firmware image must follow before it is built into the program. */
enum class ImageRule
{
    none,                   // the image is valid
    empty,                  // no bytes at all
    missingStart,           // a message does not begin with F0h
    byteOutOfRange,         // a byte of 80h or above (other than the closing F7h) inside a message
    missingEnd,             // the image ends inside a message, without its F7h
    shortMessage,           // a message too short for F0h, the device header, command, argument and F7h
    manufacturerMismatch,   // manufacturer identifier not the protocol's own, or not the same in every message
    deviceByteNotZero,      // the byte after the manufacturer identifier is not 00h
    modelMismatch,          // model identifier differs from the first message's
    firstNotStart,          // the first message is not the start message (51h 01h)
    lastNotEnd              // the last message is not the end message (52h 01h)
};

struct ImageCheck
{
    ImageRule rule = ImageRule::none;
    size_t offset = 0;      // byte offset of the fault inside the image
    juce::String message;   // one line naming the rule and the offset; empty when valid
    int messageCount = 0;   // messages in a valid image

    bool isValid() const noexcept { return rule == ImageRule::none; }
};

/** A short name of the rule, as the check's message starts with it. */
juce::String describe (ImageRule rule);

/** Checks the image's structure in one bounded pass. Never reads outside [data, data + size);
    a null pointer counts as an empty image. */
ImageCheck validateImage (const juce::uint8* data, size_t size);

} // namespace model
