#pragma once

#include "pedal/SysExFormat.h"

/** The pedal's SysEx protocol: building the updater's requests and recognising the pedal's replies.
    Bytes in, bytes out; nothing here touches a port. */
namespace midi::protocol
{

/** The two-byte constant that the extended requests carry after a 00h byte. */
constexpr juce::uint8 extensionConstant[2] = { 0x5a, 0x33 };

/** Command bytes (offset 6 of a message), written Command::name. Wrapped in a struct because the
    request builders below share the commands' names; the enumerators still convert to a byte. */
struct Command
{
    enum : juce::uint8
    {
        identityProbe = 0x00,
        probeAcknowledgement = 0x01,
        svnNumberRequest = 0x03,
        eraseDone = 0x53,
        packageDone = 0x54,
        finish = 0x55
    };
};

/** The complete identity probe, F0h ... F7h: 8 bytes, or 11 in the extended form. */
juce::Array<juce::uint8> identityProbeMessage (int modelId, bool extended);

/** The SVN number request without F0h/F7h (the link's send wraps it): 6 bytes, or 9 extended. */
juce::Array<juce::uint8> svnNumberRequest (int modelId, bool extended);

/** The finish command without F0h/F7h: 6 bytes. */
juce::Array<juce::uint8> finishCommand (int modelId);

enum class ReplyKind
{
    ignored,            // not from this pedal, or not a reply at all
    probeAcknowledged,  // 01h
    eraseDone,          // 53h
    packageDone,        // 54h
    data                // anything else: its SysEx data goes to the reply buffer
};

/** Classifies a reply by its SysEx data (the bytes between F0h and F7h). */
ReplyKind classifyReply (const juce::uint8* sysexData, int size, int modelId);

/** Unpacks 8-to-7 data: groups of a leading byte holding bit 7 of up to seven following bytes. */
juce::Array<juce::uint8> unpack8to7 (const juce::uint8* packed, int size);

/** The payload of an SVN number answer (SysEx data, header and command included) unpacked:
    everything after the command byte. Empty when the answer has nothing after it. */
juce::Array<juce::uint8> unpackSvnAnswer (const juce::Array<juce::uint8>& sysexData);

/** The SVN number read as ASCII text up to the first 00h byte, or to the end. */
juce::String svnNumberAsText (const juce::Array<juce::uint8>& unpacked);

/** The SVN number read as a signed 32-bit little-endian value in the first four bytes, as decimal
    text. False when fewer than four bytes are there: the pedal did not answer usefully. */
bool svnNumberAsValue (const juce::Array<juce::uint8>& unpacked, juce::String& number);

} // namespace midi::protocol
