#include "support/Bytes.h"
#include "midi/DeviceProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using testing_support::Bytes;
using testing_support::toArray;
using testing_support::toVector;
using namespace midi::protocol;

constexpr int zarmin3 = 0x22;

// The bytes handed to the parser live in a vector of exactly that size, so AddressSanitizer catches
// any read past the input.
Bytes unpack (const Bytes& packed)
{
    if (packed.empty())
        return toVector (unpack8to7 (nullptr, 0));

    const std::unique_ptr<juce::uint8[]> exact (new juce::uint8[packed.size()]);
    std::copy (packed.begin(), packed.end(), exact.get());
    return toVector (unpack8to7 (exact.get(), (int) packed.size()));
}

TEST (DeviceProtocol, BuildsRequestsByteForByte)
{
    EXPECT_EQ (toVector (pedal::deviceHeader (zarmin3)), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22 }));
    EXPECT_EQ (toVector (identityProbeMessage (zarmin3, false)),
               (Bytes { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x00, 0xf7 }));
    EXPECT_EQ (toVector (identityProbeMessage (zarmin3, true)),
               (Bytes { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x00, 0x00, 0x5a, 0x33, 0xf7 }));
    EXPECT_EQ (toVector (svnNumberRequest (zarmin3, false)), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03 }));
    EXPECT_EQ (toVector (svnNumberRequest (zarmin3, true)),
               (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x00, 0x5a, 0x33 }));
    EXPECT_EQ (toVector (finishCommand (zarmin3)), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x55 }));

    // The model identifier is whatever the image says, never a constant of the code.
    EXPECT_EQ (toVector (finishCommand (0x31)), (Bytes { 0x00, 0x22, 0x4b, 0x00, 0x31, 0x55 }));
}

TEST (DeviceProtocol, UnpacksEightToSeven)
{
    struct Case
    {
        const char* name;
        Bytes packed, unpacked;
    };

    const Case cases[] = {
        { "two groups", { 0x41, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x02, 0x08 },
          { 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0x08 } },
        { "text answer", { 0x00, 0x31, 0x2e, 0x30, 0x00 }, { 0x31, 0x2e, 0x30, 0x00 } },
        { "numeric answer", { 0x40, 0x68, 0x03, 0x00, 0x00 }, { 0xe8, 0x03, 0x00, 0x00 } },
        { "all high bits", { 0x7f, 0, 0, 0, 0, 0, 0, 0 }, { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80 } },
        { "leading byte alone", { 0x7f }, {} },
        { "trailing leading byte yields nothing", { 0x00, 1, 2, 3, 4, 5, 6, 7, 0x40 }, { 1, 2, 3, 4, 5, 6, 7 } },
        { "empty", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (unpack (c.packed), c.unpacked);

        // n packed bytes give n - ceil (n / 8).
        EXPECT_EQ (c.unpacked.size(), c.packed.size() - (c.packed.size() + 7) / 8);
    }
}

TEST (DeviceProtocol, ClassifiesReplies)
{
    struct Case
    {
        const char* name;
        Bytes sysexData;
        ReplyKind expected;
    };

    const Case cases[] = {
        { "probe acknowledgement", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x01 }, ReplyKind::probeAcknowledged },
        { "erase done", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x53 }, ReplyKind::eraseDone },
        { "package done", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x54, 0x10 }, ReplyKind::packageDone },
        { "svn answer", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x00, 0x31 }, ReplyKind::data },
        { "header only is data (F7h at offset 6)", { 0x00, 0x22, 0x4b, 0x00, 0x22 }, ReplyKind::data },
        { "other command is data", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x7f }, ReplyKind::data },
        { "another model", { 0x00, 0x22, 0x4b, 0x00, 0x23, 0x01 }, ReplyKind::ignored },
        { "another maker", { 0x00, 0x22, 0x4c, 0x00, 0x22, 0x01 }, ReplyKind::ignored },
        { "device byte not 00h", { 0x00, 0x22, 0x4b, 0x01, 0x22, 0x01 }, ReplyKind::ignored },
        { "four bytes", { 0x00, 0x22, 0x4b, 0x00 }, ReplyKind::ignored },
        { "empty", {}, ReplyKind::ignored },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::unique_ptr<juce::uint8[]> exact (new juce::uint8[c.sysexData.size()]);
        std::copy (c.sysexData.begin(), c.sysexData.end(), exact.get());
        const auto* data = c.sysexData.empty() ? nullptr : exact.get();
        EXPECT_EQ (classifyReply (data, (int) c.sysexData.size(), zarmin3), c.expected);
    }

    // A non-null pointer with a short size must not be read beyond that size.
    const juce::uint8 shortInput[] = { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x01 };
    EXPECT_EQ (classifyReply (shortInput, 4, zarmin3), ReplyKind::ignored);
    EXPECT_EQ (classifyReply (shortInput, 5, zarmin3), ReplyKind::data);
}

TEST (DeviceProtocol, ReadsTheSvnNumberAsText)
{
    struct Case
    {
        const char* name;
        Bytes answer; // SysEx data of the answer: header, command, packed payload
        juce::String text;
    };

    const Case cases[] = {
        { "ends at the first 00h", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x00, 0x31, 0x2e, 0x30, 0x00 }, "1.0" },
        { "no 00h: ends with the last byte", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x00, 0x31, 0x32, 0x31, 0x31 }, "1211" },
        { "nothing after the command", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03 }, "" },
        { "header only", { 0x00, 0x22, 0x4b, 0x00, 0x22 }, "" },
        { "stops at 00h in the middle", { 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03, 0x00, 0x39, 0x00, 0x39 }, "9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (svnNumberAsText (unpackSvnAnswer (toArray (c.answer))), c.text);
    }

    // Bytes above 7Fh become one character each instead of breaking the text.
    const auto high = svnNumberAsText (toArray ({ 0x31, 0xe8, 0x32 }));
    EXPECT_EQ (high.length(), 3);
    EXPECT_EQ (high[1], (juce::juce_wchar) 0xe8);
}

TEST (DeviceProtocol, ReadsTheSvnNumberAsValue)
{
    juce::String number ("unchanged");

    ASSERT_TRUE (svnNumberAsValue (unpackSvnAnswer (toArray ({ 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03,
                                                               0x40, 0x68, 0x03, 0x00, 0x00 })),
                                   number));
    EXPECT_EQ (number, "1000");

    ASSERT_TRUE (svnNumberAsValue (toArray ({ 0xff, 0xff, 0xff, 0xff, 0x55 }), number));
    EXPECT_EQ (number, "-1");

    ASSERT_TRUE (svnNumberAsValue (toArray ({ 0xbb, 0x04, 0x00, 0x00 }), number));
    EXPECT_EQ (number, "1211");

    // Fewer than four bytes is a failed query, not a number made up from bytes that never came.
    number = "unchanged";
    EXPECT_FALSE (svnNumberAsValue (toArray ({ 0xe8, 0x03, 0x00 }), number));
    EXPECT_FALSE (svnNumberAsValue ({}, number));
    EXPECT_FALSE (svnNumberAsValue (unpackSvnAnswer (toArray ({ 0x00, 0x22, 0x4b, 0x00, 0x22, 0x03,
                                                                0x40, 0x68, 0x03, 0x00 })),
                                    number));
    EXPECT_EQ (number, "unchanged");
}

} // namespace
