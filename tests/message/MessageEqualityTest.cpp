#include "message/Messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace message;

namespace
{

using Factory = std::function<BaseMessage*()>;

/** One of every kind, with the same text wherever a kind carries one, and its identifier. */
std::vector<std::pair<Factory, int>> everyKind()
{
    const juce::String same ("same");
    const juce::Array<juce::uint8> data { 0xf0, 0x01, 0xf7 };

    return {
        { [] { return new HelpRequest(); }, 0 },
        { [=] { return new HelpResponse (same); }, 1 },
        { [] { return new CloseRequest(); }, 2 },
        { [] { return new UpdateRequest(); }, 3 },
        { [] { return new ProductInfoRequest(); }, 4 },
        { [=] { return new ProductInfoResponse (same); }, 5 },
        { [] { return new UpdateButtonEnable(); }, 6 },
        { [] { return new UpdateButtonDisable(); }, 7 },
        { [=] { return new TextMessage (same); }, 10 },
        { [] { return new NextPackageRequest(); }, 11 },
        { [=] { return new NextPackageResponse (0, 0, data); }, 12 },
        { [] { return new ProgressUpdate (0.0); }, 13 },
        { [] { return new ModelIdRequest(); }, 14 },
        { [] { return new ModelIdResponse (0); }, 15 },
        { [=] { return new SVNUpdate (0, same); }, 16 },
        { [] { return new SVNNumberRequest(); }, 17 },
        { [] { return new DeviceNotFound(); }, 19 },
        { [=] { return new DeviceFound (same); }, 20 },
        { [] { return new UpdateStatus (0); }, 21 },
    };
}

} // namespace

TEST (MessageKinds, EachKindHasItsOwnIdentifierAndEqualsOnlyItsOwnKind)
{
    const auto kinds = everyKind();
    ASSERT_EQ (kinds.size(), 19u);

    std::vector<std::unique_ptr<BaseMessage>> a, b;
    for (auto& [make, id] : kinds)
    {
        a.emplace_back (make());
        b.emplace_back (make());
        EXPECT_EQ (a.back()->getMessageType(), id);
    }

    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
        {
            EXPECT_EQ (*a[i] == *b[j], i == j) << "kinds " << kinds[i].second << " and " << kinds[j].second;
            EXPECT_EQ (*a[i] != *b[j], i != j) << "kinds " << kinds[i].second << " and " << kinds[j].second;
        }
}

TEST (MessageKinds, PayloadEquality)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const juce::Array<juce::uint8> package { 0xf0, 0x00, 0x20, 0x32, 0x00, 0x22, 0x10, 0x7f, 0xf7 };
    auto oneByteOff = package;
    oneByteOff.set (7, 0x7e);
    auto shorter = package;
    shorter.removeLast();

    struct Case
    {
        const char* name;
        std::unique_ptr<BaseMessage> a, b;
        bool equal;
    };

    Case cases[] = {
        { "progress 0.5", std::make_unique<ProgressUpdate> (0.5), std::make_unique<ProgressUpdate> (0.5), true },
        { "progress differs", std::make_unique<ProgressUpdate> (0.5), std::make_unique<ProgressUpdate> (0.25), false },
        { "progress NaN", std::make_unique<ProgressUpdate> (nan), std::make_unique<ProgressUpdate> (nan), false },
        { "progress NaN and 0", std::make_unique<ProgressUpdate> (nan), std::make_unique<ProgressUpdate> (0.0), false },
        { "progress -0 and 0", std::make_unique<ProgressUpdate> (-0.0), std::make_unique<ProgressUpdate> (0.0), true },
        { "progress summed or written", std::make_unique<ProgressUpdate> (0.1 + 0.2), std::make_unique<ProgressUpdate> (0.3), true },
        { "progress one package apart", std::make_unique<ProgressUpdate> (0.5), std::make_unique<ProgressUpdate> (0.5 + 0.9 / 631.0), false },

        { "same package", std::make_unique<NextPackageResponse> (3, 9, package), std::make_unique<NextPackageResponse> (3, 9, package), true },
        { "one byte differs", std::make_unique<NextPackageResponse> (3, 9, package), std::make_unique<NextPackageResponse> (3, 9, oneByteOff), false },
        { "one byte shorter", std::make_unique<NextPackageResponse> (3, 9, package), std::make_unique<NextPackageResponse> (3, 9, shorter), false },
        { "index differs", std::make_unique<NextPackageResponse> (3, 9, package), std::make_unique<NextPackageResponse> (4, 9, package), false },
        { "count differs", std::make_unique<NextPackageResponse> (3, 9, package), std::make_unique<NextPackageResponse> (3, 8, package), false },
        { "both empty", std::make_unique<NextPackageResponse> (9, 9, juce::Array<juce::uint8>()), std::make_unique<NextPackageResponse> (9, 9, juce::Array<juce::uint8>()), true },

        { "text case counts", std::make_unique<TextMessage> ("Erasing"), std::make_unique<TextMessage> ("erasing"), false },
        { "empty texts", std::make_unique<TextMessage> (""), std::make_unique<TextMessage> (juce::String()), true },
        { "empty and blank", std::make_unique<TextMessage> (""), std::make_unique<TextMessage> (" "), false },
        { "help text", std::make_unique<HelpResponse> ("Hold the switch"), std::make_unique<HelpResponse> ("Hold the switch"), true },
        { "help text differs", std::make_unique<HelpResponse> ("Hold the switch"), std::make_unique<HelpResponse> ("Hold the switch."), false },
        { "product text case", std::make_unique<ProductInfoResponse> ("Zarmin3"), std::make_unique<ProductInfoResponse> ("ZARMIN3"), false },
        { "device name", std::make_unique<DeviceFound> ("Zarmin3 Boot"), std::make_unique<DeviceFound> ("Zarmin3 Boot"), true },
        { "device name case", std::make_unique<DeviceFound> ("Zarmin3 Boot"), std::make_unique<DeviceFound> ("Zarmin3 boot"), false },
        { "non-ASCII text", std::make_unique<TextMessage> (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), std::make_unique<TextMessage> (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), true },

        { "svn same", std::make_unique<SVNUpdate> (2, "1211"), std::make_unique<SVNUpdate> (2, "1211"), true },
        { "svn source differs", std::make_unique<SVNUpdate> (2, "1211"), std::make_unique<SVNUpdate> (3, "1211"), false },
        { "svn number differs", std::make_unique<SVNUpdate> (2, "1211"), std::make_unique<SVNUpdate> (2, "1212"), false },
        { "svn marker case", std::make_unique<SVNUpdate> (2, "VERYOLDLEGACY"), std::make_unique<SVNUpdate> (2, "veryoldlegacy"), false },

        { "status same", std::make_unique<UpdateStatus> (1), std::make_unique<UpdateStatus> (1), true },
        { "status differs", std::make_unique<UpdateStatus> (1), std::make_unique<UpdateStatus> (2), false },
        { "model id same", std::make_unique<ModelIdResponse> (0x22), std::make_unique<ModelIdResponse> (0x22), true },
        { "model id differs", std::make_unique<ModelIdResponse> (0x22), std::make_unique<ModelIdResponse> (0x23), false },
        { "model id top bit", std::make_unique<ModelIdResponse> (0xff), std::make_unique<ModelIdResponse> (0x7f), false },

        { "same text, other kind", std::make_unique<HelpResponse> ("x"), std::make_unique<TextMessage> ("x"), false },
        { "same number, other kind", std::make_unique<UpdateStatus> (3), std::make_unique<SVNUpdate> (3, "3"), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (*c.a == *c.b, c.equal);
        EXPECT_EQ (*c.b == *c.a, c.equal); // symmetric
    }

    const ProgressUpdate nanProgress (nan);
    EXPECT_FALSE (nanProgress == nanProgress);
}

TEST (MessageKinds, PayloadsAreCopiedAndReadable)
{
    juce::Array<juce::uint8> data { 0xf0, 0x10, 0xf7 };
    juce::String text ("status");
    const NextPackageResponse r (1, 2, data);
    const TextMessage t (text);
    data.set (1, 0x11);
    data.add (0x00);
    text = "changed";

    EXPECT_EQ (r.getPackageIndex(), 1);
    EXPECT_EQ (r.getPackageCount(), 2);
    EXPECT_EQ (r.getPackageData(), (juce::Array<juce::uint8> { 0xf0, 0x10, 0xf7 }));
    EXPECT_EQ (t.getText(), "status");

    // The constructor takes the source first.
    const SVNUpdate u (sourceDevice, "1211");
    EXPECT_EQ (u.getSource(), 2);
    EXPECT_EQ (u.getNumber(), "1211");

    const TextMessage empty ((juce::String()));
    EXPECT_EQ (empty.getMessageType(), 10);
    EXPECT_TRUE (empty.getText().isEmpty());

    EXPECT_EQ (ModelIdResponse (0x22).getModelId(), 0x22);
    EXPECT_EQ (UpdateStatus (statusUpdating).getStatus(), 3);
    EXPECT_EQ (DeviceFound ("Zarmin3 Boot").getDeviceName(), "Zarmin3 Boot");
    EXPECT_EQ (HelpResponse ("help").getText(), "help");
    EXPECT_EQ (ProductInfoResponse ("info").getText(), "info");
    EXPECT_DOUBLE_EQ (ProgressUpdate (0.75).getProgress(), 0.75);
}
