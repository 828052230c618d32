/*
 * Drives a model over the built-in firmware, hand-made images and bare pointer and size pairs, and
 * checks how it cuts an image into packages and answers requests. Most tests go through the queue:
 * the rig posts requests, pumps the message loop until the recording controller holds enough
 * replies, and the test reads them back by type. The waits go by the number of replies, so a test
 * has to know how many its messages cause. Where the place in the image or the cutting alone
 * matters, the model is also called directly. Each image is declared before the model that gets
 * its pointer, and so outlives it.
 */
#include "support/Bytes.h"
#include "model/ImageValidator.h"
#include "model/Model.h"
#include "model/TestImages.h"
#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using message::MessageType;

/** A model over some image, with a recording controller and a way to send it messages. */
struct ModelRig
{
    explicit ModelRig (FirmwareBaseClass* firmware) : model (&controller, firmware) {}

    /** Sends a message through the queue and waits until the controller holds `expected` messages. */
    void send (message::BaseMessage* m, size_t expected)
    {
        model.sendMessage (m);
        // `expected` is the total since the rig was built, not the number of new replies: three
        // sends in a row pass 1, 2 and 3. A failed ASSERT leaves only this function, and the
        // calling test goes on.
        ASSERT_TRUE (pumpUntil ([&] { return controller.received.size() >= expected; }));
    }

    // Returns the last n package replies. The wait starts from the number already held, so calls
    // can follow each other: with 3 replies held, n = 2 waits for 5 and returns the last two. It
    // counts replies of every type, so no other request may be waiting for its answer at that
    // time.
    std::vector<const message::NextPackageResponse*> requestPackages (int n)
    {
        const auto before = controller.received.size();
        for (int i = 0; i < n; ++i)
            model.sendMessage (new message::NextPackageRequest());
        // EXPECT, since ASSERT works only in functions that return void.
        EXPECT_TRUE (pumpUntil ([&] { return controller.received.size() >= before + (size_t) n; }));

        auto all = controller.all<message::NextPackageResponse> (MessageType::NextPackageResponse);
        return std::vector<const message::NextPackageResponse*> (all.end() - n, all.end());
    }

    // Comes before the model, so that it exists when its address is handed over and is destroyed
    // after the model.
    RecordingController controller;
    model::Model model;
};

/** How many messages the validator counts in the built-in image: the packages the model must hand out. */
int builtInMessageCount (FirmwareClass& firmware)
{
    // The expected count comes from the validator, so the tests hold two separate counts of the
    // same bytes against each other.
    const auto check = model::validateImage (firmware.getData(), (size_t) firmware.getSize());
    EXPECT_TRUE (check.isValid()) << check.message;
    return check.messageCount;
}

TEST (Model, HandsOutTheBuiltInImagePackageByPackage)
{
    FirmwareClass firmware;
    const auto count = builtInMessageCount (firmware);
    ModelRig rig (&firmware);
    EXPECT_EQ (rig.model.getPackageCount(), count);

    // Two requests more than there are packages, to see what the model answers once the image is
    // used up.
    const auto responses = rig.requestPackages (count + 2);
    ASSERT_EQ (responses.size(), (size_t) count + 2);

    Bytes joined;
    for (int i = 0; i < count + 2; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (responses[(size_t) i]->getPackageIndex(), i);
        EXPECT_EQ (responses[(size_t) i]->getPackageCount(), count);

        const auto package = toVector (responses[(size_t) i]->getPackageData());

        if (i >= count)
        {
            // Past the end the index still counts up, but the data is empty. Empty data is
            // therefore the end marker.
            EXPECT_TRUE (package.empty());
            continue;
        }

        // One whole message each: F0h first, F7h last and nowhere else.
        ASSERT_GE (package.size(), 9u);
        // The size check above has to stop the test first: front() and back() of an empty vector
        // are undefined.
        EXPECT_EQ (package.front(), 0xf0);
        EXPECT_EQ (package.back(), 0xf7);
        EXPECT_EQ (std::count (package.begin(), package.end(), 0xf7), 1);
        joined.insert (joined.end(), package.begin(), package.end());
    }

    // Byte 6 is the command and byte 7 its argument: 51h 01h starts the image and 52h 01h ends it,
    // while data messages have 52h 00h.
    EXPECT_EQ (toVector (responses[0]->getPackageData()), (Bytes { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x51, 0x01, 0xf7 }));
    EXPECT_EQ (toVector (responses[(size_t) count - 1]->getPackageData()), (Bytes { 0xf0, 0x00, 0x22, 0x4b, 0x00, 0x22, 0x52, 0x01, 0xf7 }));
    // The joined packages must give the image byte for byte, so nothing is lost, doubled or moved
    // at the cuts.
    EXPECT_EQ (joined, Bytes (firmware.getData(), firmware.getData() + firmware.getSize()));
    EXPECT_TRUE (rig.controller.onMessageThread);
}

TEST (Model, UpdateRequestRewindsToTheStartMessage)
{
    FirmwareClass firmware;
    const auto count = builtInMessageCount (firmware);
    ModelRig rig (&firmware);
    // Moves the place to package 3, so that an index of 0 afterwards can only come from the
    // rewind.
    rig.requestPackages (3);

    // Posted back to back: the rewind is handled before the request that follows it.
    rig.model.sendMessage (new message::UpdateRequest());
    const auto after = rig.requestPackages (2);

    // Three replies from before the rewind and two from after it.
    EXPECT_EQ (rig.controller.received.size(), 5u); // UpdateRequest has no reply
    EXPECT_EQ (after[0]->getPackageIndex(), 0);
    EXPECT_EQ (after[0]->getPackageData().size(), 9);
    EXPECT_EQ (after[0]->getPackageData()[6], 0x51);
    EXPECT_EQ (after[1]->getPackageIndex(), 1);
    EXPECT_EQ (after[1]->getPackageData()[6], 0x52);
    // The end message has command 52h too; only the argument 00h shows that this is a data
    // message.
    EXPECT_EQ (after[1]->getPackageData()[7], 0x00);

    // Also straight after the end marker.
    rig.requestPackages (count + 8);
    // Called directly this time, not through the queue. The replies to all earlier requests have
    // been waited for, so none of them can move the place afterwards.
    rig.model.rewind();
    // Rewinding changes the place only; the count stays.
    EXPECT_EQ (rig.model.getPackageCount(), count);
    EXPECT_EQ (rig.model.getNextPackage().size(), 9);
}

// The rule behind the cases: each F7h closes a package, and bytes left after the last F7h make one
// more. F7h F7h 05h therefore gives three packages. A leading F0h is not needed for the cut.
TEST (Model, CountsAndCutsHandMadeImages)
{
    struct Case
    {
        const char* name;
        Bytes image;
        std::vector<Bytes> packages;
    };

    const auto start = imageMessage (0x51, 0x01);
    const auto data = imageMessage (0x52, 0x00, { 0x01, 0x02 });

    // In each case the packages joined together give the image again.
    const Case cases[] = {
        { "empty image", {}, {} },
        { "one message", start, { start } },
        { "no final F7h: the rest is the last package", concat ({ start, { 0xf0, 0x00, 0x22 } }), { start, { 0xf0, 0x00, 0x22 } } },
        { "no F7h at all", { 0xf0, 0x01, 0x02 }, { { 0xf0, 0x01, 0x02 } } },
        { "single F7h", { 0xf7 }, { { 0xf7 } } },
        { "F7h back to back", { 0xf7, 0xf7, 0x05 }, { { 0xf7 }, { 0xf7 }, { 0x05 } } },
        { "three messages", concat ({ start, data, start }), { start, data, start } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestImage image (c.image);
        // A new rig for each case, so that the place and the recorded replies start from nothing.
        ModelRig rig (&image);
        EXPECT_EQ (rig.model.getPackageCount(), (int) c.packages.size());

        const auto n = (int) c.packages.size();
        // For the empty image n is 0, and the two replies have the indexes 0 and 1, a count of 0
        // and no data.
        const auto responses = rig.requestPackages (n + 2);

        for (int i = 0; i < n + 2; ++i)
        {
            EXPECT_EQ (responses[(size_t) i]->getPackageIndex(), i);
            EXPECT_EQ (responses[(size_t) i]->getPackageCount(), n);
            EXPECT_EQ (toVector (responses[(size_t) i]->getPackageData()), i < n ? c.packages[(size_t) i] : Bytes());
        }
    }
}

TEST (Model, CutsEveryPrefixOfAnImageWithoutReadingPastIt)
{
    // Every prefix of a valid image, the last package of most of them cut short: the packages join
    // back to exactly the prefix. The image's exact-size buffer lets AddressSanitizer watch the scan.
    const auto full = smallImage();

    // Runs from 0 to 42 inclusive, so both the empty image and the whole one take part.
    for (size_t length = 0; length <= full.size(); ++length)
    {
        SCOPED_TRACE (length);
        const Bytes prefix (full.begin(), full.begin() + (long) length);
        TestImage image (prefix);
        RecordingController controller;
        model::Model m (&controller, &image);

        Bytes joined;
        int packages = 0;

        // An empty package can serve as the end of the loop because a real one holds at least one
        // byte.
        for (auto p = m.getNextPackage(); ! p.isEmpty(); p = m.getNextPackage())
        {
            joined.insert (joined.end(), p.begin(), p.end());
            ++packages;
            // Keeps the loop from running forever should the empty package never come. The longest
            // prefix has 42 bytes, so it cannot make more than 42 packages.
            ASSERT_LE (packages, 64);
        }

        EXPECT_EQ (joined, prefix);
        // A prefix of 12 bytes, for example, holds the 9-byte start message and 3 bytes of the
        // first data message: two packages.
        EXPECT_EQ (packages, m.getPackageCount());
    }
}

TEST (Model, ImageWithoutBytesCountsNothing)
{
    TestImage image ({});
    // Scanned with their true size of 3, these bytes would make one package. A count of 0 thus
    // shows that the given size was respected.
    static const juce::uint8 someBytes[] = { 0xf0, 0x00, 0xf7 };

    // A size without data and data without size both mean no image.
    for (auto [data, size] : { std::pair<const juce::uint8*, juce::int64> { nullptr, 0 },
                               { nullptr, 100818 },
                               { someBytes, 0 },
                               { someBytes, -3 } })
    {
        // Set before the rig is built, so that each model knows only its own pair.
        image.setRaw (data, size);
        ModelRig rig (&image);
        EXPECT_EQ (rig.model.getPackageCount(), 0);

        const auto first = rig.requestPackages (1);
        EXPECT_EQ (first[0]->getPackageIndex(), 0);
        EXPECT_EQ (first[0]->getPackageCount(), 0);
        EXPECT_TRUE (first[0]->getPackageData().isEmpty());

        // The second reply in total, after the one to the package request.
        rig.send (new message::ModelIdRequest(), 2);
        // With no bytes to read it from, the model identifier is answered as 0.
        EXPECT_EQ (rig.controller.all<message::ModelIdResponse> (MessageType::ModelIdResponse)[0]->getModelId(), 0);
    }
}

TEST (Model, AnswersRequestsAboutTheImage)
{
    FirmwareClass firmware;
    ModelRig rig (&firmware);

    rig.send (new message::ProductInfoRequest(), 1);
    rig.send (new message::ModelIdRequest(), 2);
    rig.send (new message::SVNNumberRequest(), 3);

    const auto& c = rig.controller;
    // The type numbers of the replies in the order of the requests. Each send waits for its reply,
    // so the order is fixed.
    EXPECT_EQ (c.types(), (std::vector<int> { 5, 15, 16 }));
    EXPECT_EQ (c.all<message::ProductInfoResponse> (MessageType::ProductInfoResponse)[0]->getText(),
               juce::String ("This software updater will update your Zarmin3 firmware to version ") + FIRMWARE_VERSION_TEXT);
    EXPECT_EQ (c.all<message::ModelIdResponse> (MessageType::ModelIdResponse)[0]->getModelId(), 0x22);

    const auto* svn = c.all<message::SVNUpdate> (MessageType::SVNUpdate)[0];
    EXPECT_EQ (svn->getSource(), message::sourceImage);
    // Despite the getter's name this is the version text. The SVN number itself is checked through
    // getSVNNumberText() below.
    EXPECT_EQ (svn->getNumber(), FIRMWARE_VERSION_TEXT);

    EXPECT_EQ (rig.model.getName(), "Zarmin3");
    EXPECT_EQ (rig.model.getVersion(), FIRMWARE_VERSION_TEXT);
    EXPECT_EQ (rig.model.getSVNNumberText(), juce::String (FIRMWARE_SVN_NUMBER));

    // The model identifier is read from the image, not known to the model.
    TestImage other (concat ({ imageMessage (0x51, 0x01, {}, 0x31), imageMessage (0x52, 0x01, {}, 0x31) }));
    // This rig has a controller of its own, so the totals passed to send() start at 1 again.
    ModelRig otherRig (&other);
    otherRig.send (new message::ModelIdRequest(), 1);
    otherRig.send (new message::ProductInfoRequest(), 2);
    EXPECT_EQ (otherRig.controller.all<message::ModelIdResponse> (MessageType::ModelIdResponse)[0]->getModelId(), 0x31);
    // Name and version come from the descriptor TestImage fills in, not from the image bytes.
    EXPECT_EQ (otherRig.controller.all<message::ProductInfoResponse> (MessageType::ProductInfoResponse)[0]->getText(),
               "This software updater will update your Testpedal firmware to version 0.9.1");
}

TEST (Model, AnswersHelpWithTheProcedure)
{
    FirmwareClass firmware;
    ModelRig rig (&firmware);
    rig.send (new message::HelpRequest(), 1);

    const juce::String expected =
        "\n"
        "Firmware Update Procedure.\n"
        "The procedure requires a PC or Mac machine with a standard USB Interface and a 9V/100mA DC power supply.\n"
        "\n"
        "Do following steps before you start the firmware update application on your machine:\n"
        "\n"
        " 1. Unplug all cables from the pedal.\n"
        " 2. Connect the pedal to your machine with the USB cable.\n"
        " 3. Insert a jack cable into the input\n"
        " 4. Press and hold the footswitch on the pedal.\n"
        " 5. Insert a DC plug with 9V/100mA power supply.\n"
        " 6. Release the footswitch.\n"
        "\n"
        "Now your machine should recognize the pedal which is ready to receive a new firmware:\n"
        "\n"
        " 7. Launch the firmware update application (where you are now).\n"
        " 8. If device lists: Zarmin3 Boot, you are ready to FWupdate. If not, retry the previous steps.\n"
        " 9. Press the update button.\n"
        "10. Wait for the progress bar to reach 100% and for the pedal to automatically restart.\n"
        "\n"
        "Trouble Shooting:\n"
        " - Please quit any MIDI related application on your machine as it might interfere with the fwupdater.\n";

    const auto text = rig.controller.all<message::HelpResponse> (MessageType::HelpResponse)[0]->getText();
    EXPECT_EQ (text, expected);
    EXPECT_EQ (rig.model.getHelpText(), expected);
    // The text has 22 lines, each ended by a newline. Splitting also yields the empty piece after
    // the last newline, which makes 23.
    EXPECT_EQ (juce::StringArray::fromTokens (text, "\n", "").size(), 23);
    EXPECT_FALSE (text.containsChar ('\r'));
}

TEST (Model, IgnoresOtherKindsAndKeepsItsPlace)
{
    FirmwareClass firmware;
    ModelRig rig (&firmware);
    // Puts the place at package 2, where the messages below must leave it.
    rig.requestPackages (2);

    for (auto* m : std::initializer_list<message::BaseMessage*> { new message::CloseRequest(),
                                                                  new message::NextPackageResponse (0, 1, {}),
                                                                  new message::UpdateStatus (0),
                                                                  new message::DeviceNotFound(),
                                                                  new message::TextMessage ("x") })
        rig.model.sendMessage (m);

    // None of these messages has a reply to wait for, so the queue is worked off before the total
    // is checked.
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (rig.controller.received.size(), 2u);

    const auto next = rig.requestPackages (1);
    // Index 2 shows that no package was used up and no rewind took place.
    EXPECT_EQ (next[0]->getPackageIndex(), 2);
    EXPECT_EQ (next[0]->getPackageData()[6], 0x52);
}

} // namespace
