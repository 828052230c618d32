#include "model/ImageValidator.h"
#include "model/Firmware.h"
#include "model/TestImages.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using model::ImageRule;

model::ImageCheck validateExact (const Bytes& bytes)
{
    // Exactly sized, so that a read past the end is caught by AddressSanitizer.
    if (bytes.empty())
        return model::validateImage (nullptr, 0);

    const std::unique_ptr<juce::uint8[]> exact (new juce::uint8[bytes.size()]);
    std::copy (bytes.begin(), bytes.end(), exact.get());
    return model::validateImage (exact.get(), bytes.size());
}

Bytes with (Bytes bytes, size_t offset, juce::uint8 value)
{
    bytes.at (offset) = value;
    return bytes;
}

TEST (ImageValidator, AcceptsWellFormedImages)
{
    const auto small = validateExact (smallImage());
    EXPECT_TRUE (small.isValid()) << small.message;
    EXPECT_EQ (small.messageCount, 4);
    EXPECT_TRUE (small.message.isEmpty());

    // The image in use, whichever the build put in: one message per F7h.
    FirmwareClass builtIn;
    const auto check = model::validateImage (builtIn.getData(), (size_t) builtIn.getSize());
    EXPECT_TRUE (check.isValid()) << check.message;
    EXPECT_EQ (check.messageCount, std::count (builtIn.getData(), builtIn.getData() + builtIn.getSize(), 0xf7));

    // Start and end only, with another model identifier: the validator knows no model of its own.
    EXPECT_TRUE (validateExact (concat ({ imageMessage (0x51, 0x01, {}, 0x31), imageMessage (0x52, 0x01, {}, 0x31) })).isValid());
}

TEST (ImageValidator, NamesTheBrokenRuleAndItsOffset)
{
    struct Case
    {
        const char* name;
        Bytes image;
        ImageRule rule;
        size_t offset;
    };

    const auto good = smallImage();
    const Bytes truncated (good.begin(), good.end() - 1);

    auto strayByte = good;
    strayByte.insert (strayByte.begin() + 9, 0x00);

    auto shortMessage = good;
    const Bytes shortOne { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0xf7 };
    shortMessage.insert (shortMessage.begin() + 21, shortOne.begin(), shortOne.end());

    const Case cases[] = {
        { "empty", {}, ImageRule::empty, 0 },
        { "not starting with F0h", with (good, 0, 0x00), ImageRule::missingStart, 0 },
        { "a byte between messages", strayByte, ImageRule::missingStart, 9 },
        { "80h inside a data message", with (good, 13, 0x80), ImageRule::byteOutOfRange, 13 },
        { "FFh inside the start message", with (good, 7, 0xff), ImageRule::byteOutOfRange, 7 },
        { "F0h inside a message", with (good, 30, 0xf0), ImageRule::byteOutOfRange, 30 },
        { "missing final F7h", truncated, ImageRule::missingEnd, 41 },
        { "only an F0h", { 0xf0 }, ImageRule::missingEnd, 1 },
        { "message too short", shortMessage, ImageRule::shortMessage, 21 },
        { "F0h F7h alone", { 0xf0, 0xf7 }, ImageRule::shortMessage, 0 },
        { "manufacturer differs in a data message", with (good, 24, 0x4c), ImageRule::manufacturerMismatch, 24 },
        { "manufacturer differs from the protocol's", with (good, 2, 0x21), ImageRule::manufacturerMismatch, 2 },
        { "device byte not 00h", with (good, 25, 0x01), ImageRule::deviceByteNotZero, 25 },
        { "model differs in a data message", with (good, 14, 0x23), ImageRule::modelMismatch, 14 },
        { "model differs in the end message", with (good, 38, 0x21), ImageRule::modelMismatch, 38 },
        { "first message is a data message", with (good, 6, 0x52), ImageRule::firstNotStart, 6 },
        { "start message with argument 00h", with (good, 7, 0x00), ImageRule::firstNotStart, 6 },
        { "last message is a data message", with (good, 40, 0x00), ImageRule::lastNotEnd, 39 },
        { "start message alone", imageMessage (0x51, 0x01), ImageRule::lastNotEnd, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto check = validateExact (c.image);
        EXPECT_FALSE (check.isValid());
        EXPECT_EQ (check.rule, c.rule) << check.message;
        EXPECT_EQ (check.offset, c.offset) << check.message;
        EXPECT_TRUE (check.message.startsWith (model::describe (c.rule))) << check.message;
        EXPECT_TRUE (check.message.contains ("at offset " + juce::String ((juce::int64) c.offset))) << check.message;
    }

    EXPECT_EQ (model::validateImage (nullptr, 100).rule, ImageRule::empty);
}

TEST (ImageValidator, RefusesEveryProperPrefixAndNeverReadsPastTheEnd)
{
    // A prefix of a valid image ends inside a message or after one that is not the end message.
    const auto good = smallImage();

    for (size_t length = 1; length < good.size(); ++length)
    {
        SCOPED_TRACE (length);
        EXPECT_FALSE (validateExact (Bytes (good.begin(), good.begin() + (long) length)).isValid());
    }
}

TEST (ImageValidator, SurvivesRandomDamage)
{
    // Random bytes flipped in the small image: the validator must stay inside the buffer and, when it
    // accepts, the damage must have kept the rules (checked here independently).
    juce::Random random (20261211);
    const auto good = smallImage();

    for (int round = 0; round < 2000; ++round)
    {
        auto image = good;
        const int flips = 1 + random.nextInt (3);

        for (int i = 0; i < flips; ++i)
            image[(size_t) random.nextInt ((int) image.size())] = (juce::uint8) random.nextInt (256);

        if (random.nextBool())
            image.resize ((size_t) random.nextInt ((int) image.size() + 1));

        const auto check = validateExact (image);

        if (check.isValid())
        {
            ASSERT_FALSE (image.empty());
            EXPECT_EQ (image.front(), 0xf0);
            EXPECT_EQ (image.back(), 0xf7);
            EXPECT_EQ (Bytes (image.begin() + 1, image.begin() + 4), (Bytes { 0x00, 0x22, 0x4b }));
        }
        else
        {
            EXPECT_LE (check.offset, image.size());
        }
    }
}

} // namespace
