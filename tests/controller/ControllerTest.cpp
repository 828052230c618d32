/*
 * Drives the controller through the message queue and checks what it posts, to whom and in what
 * order. A Harness links a SpyController to a recording view, model and downloader that all write
 * into one journal, so the journal shows the delivery order across the four. The scenario tables
 * go through run(), which starts a new harness, delivers the inputs one by one with the queue
 * drained in between, and compares journal and exit code with the row. The boot-name, start and
 * quit tests read the journal directly.
 */
#include "app/Application.h"
#include "controller/Controller.h"
#include "support/RecordingEndpoints.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{

// What the view is expected to get for UpdateStatus 0 and 1. The tables compare against these, so
// a new wording in the controller has to be repeated here.
const char* const successText = "Firmware upgrade successful";
const char* const failureText = "Firmware upgrade failed. Please try again by closing FW Updater and then rerun";

/** The controller itself, with every message it handles written into the journal first, so that what
    it posts to itself shows up in order among what it posts to the others. */
class SpyController final : public controller::Controller
{
public:
    explicit SpyController (Journal& j) : journal (j) {}

    void processMessage (const message::BaseMessage& m) override
    {
        record (journal, Dest::self, m);
        controller::Controller::processMessage (m);
    }

private:
    // Held by reference, so the journal must exist before the controller and outlive it.
    Journal& journal;
};

/** A message kind that is not in the catalogue. */
class ForeignMessage final : public message::BaseMessage
{
public:
    // Takes the id as a plain int, so ids without a MessageType, such as 99 and -1, can be sent
    // through the queue.
    explicit ForeignMessage (int id) : message::BaseMessage (id) {}
    bool operator== (const message::BaseMessage& o) const override { return o.getMessageType() == getMessageType(); }
};

/** A controller linked to recording stand-ins and started; the start's own traffic is cleared. */
struct Harness
{
    // Any value but 0 starts in interactive mode, 0 in automatic mode. The links are set before
    // start(), which posts to the view and the model at once. The drain is checked with EXPECT
    // because the ASSERT macros return from the function and cannot be used in a constructor.
    explicit Harness (int interactive)
    {
        controller.setView (&view);
        controller.setModel (&model);
        controller.setDownloader (&downloader);
        controller.start (interactive);
        EXPECT_TRUE (drainMessages());
        journal.clear();
    }

    /** Delivers each input through the queue, letting all follow-up traffic finish before the next. */
    void deliver (const std::vector<juce::Message::Ptr>& inputs)
    {
        for (auto& m : inputs)
        {
            // The cast holds only while each input is a BaseMessage. The scenario's own Ptr keeps
            // the object alive after its delivery, so its address can still be compared later.
            controller.sendMessage (static_cast<message::BaseMessage*> (m.get()));
            ASSERT_TRUE (drainMessages());
        }
    }

    Journal journal;
    SpyController controller { journal };
    RecordingView view { &controller, journal };
    RecordingModel model { &controller, journal };
    RecordingDownloader downloader { &controller, journal };
};

/** One expected arrival: either a fresh message equal to `message`, or the very object of input
    number `forwardedInput`. */
struct Expected
{
    // A pointer as second value expects a fresh message, an int expects an input to be passed on.
    // The Ptr takes hold of the new message, so the table frees it.
    Expected (Dest d, message::BaseMessage* m) : to (d), message (m) {}
    Expected (Dest d, int input) : to (d), forwardedInput (input) {}

    Dest to;
    juce::Message::Ptr message;
    int forwardedInput = -1;
};

// fwd (V, 1) expects the second input itself at the view; the default is the first, which suits
// rows with one input.
Expected fwd (Dest d, int input = 0) { return { d, input }; }

constexpr auto V = Dest::view;
constexpr auto M = Dest::model;
constexpr auto D = Dest::downloader;
constexpr auto C = Dest::self;

// With both, runAll() runs the scenario twice against the same expectation and exit code; where
// the modes differ, the tables hold a row for each.
enum class Mode
{
    interactive,
    automatic,
    both
};

struct Scenario
{
    const char* name;
    Mode mode;
    std::vector<juce::Message::Ptr> inputs;
    std::vector<Expected> expected; // everything delivered after the inputs, in delivery order
    int exitCode;
};

std::string describe (const Arrival& a)
{
    return std::string (nameOf (a.to)) + " <- " + testing_support::describe (a.get());
}

/** Runs one scenario in one mode and compares the journal, entry by entry, with the expectation. The
    inputs themselves, as they reach the controller, are left out of the comparison. */
void run (const Scenario& s, int interactive)
{
    // The mode is part of the trace because rows may share a name, as the two for DeviceNotFound
    // do, and a row for both modes runs twice.
    SCOPED_TRACE (std::string (s.name) + (interactive != 0 ? " [interactive]" : " [automatic]"));

    Harness h (interactive);
    h.deliver (s.inputs);

    // Compares addresses, not contents: a fresh message equal to an input is not that input. This
    // is reliable because the scenario keeps its inputs alive, so no new message can take the
    // address of one.
    auto isInput = [&] (const juce::Message* m)
    {
        for (auto& in : s.inputs)
            if (in.get() == m)
                return true;
        return false;
    };

    Journal actual;
    // Only inputs arriving at the controller are dropped. An input passed on to the view, the
    // model or the downloader stays, and so does whatever the controller posts to itself.
    // HelpRequest leaves two journal entries, the controller's and the model's, and just the
    // model's is compared.
    for (auto& a : h.journal)
        if (! (a.to == Dest::self && isInput (a.message.get())))
            actual.push_back (a);

    std::string got;
    for (auto& a : actual)
        got += "\n  " + describe (a);

    // Ends the run when the lengths differ, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ (actual.size(), s.expected.size()) << "delivered:" << got;

    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto& a = actual[i];
        const auto& e = s.expected[i];
        EXPECT_EQ (a.to, e.to) << "entry " << i << "; delivered:" << got;

        if (e.forwardedInput >= 0)
        {
            EXPECT_EQ (a.message.get(), s.inputs[(size_t) e.forwardedInput].get())
                << "entry " << i << " should be the input object itself; delivered:" << got;
        }
        else
        {
            // Equal contents are enough here, but the second check fails when the controller
            // passes on the input itself where the row asks for a new message, as for the
            // DeviceFound sent to the view.
            EXPECT_TRUE (a.get() == *static_cast<const message::BaseMessage*> (e.message.get()))
                << "entry " << i << " expected " << testing_support::describe (*static_cast<const message::BaseMessage*> (e.message.get()))
                << "; delivered:" << got;
            EXPECT_FALSE (isInput (a.message.get())) << "entry " << i << " should be a fresh message";
        }
    }

    EXPECT_EQ (h.controller.getExitCode(), s.exitCode);
}

// Each test excludes the other mode instead of naming its own, so both passes the two of them;
// interactive runs first.
void runAll (const std::vector<Scenario>& scenarios)
{
    for (auto& s : scenarios)
    {
        if (s.mode != Mode::automatic)
            run (s, 1);
        if (s.mode != Mode::interactive)
            run (s, 0);
    }
}

juce::Array<juce::uint8> somePackage()
{
    return { 0xf0, 0x00, 0x20, 0x32, 0x00, 0x22, 0x10, 0x01, 0xf7 };
}

} // namespace

// Every kind once, from the state right after start.
TEST (ControllerRouting, EachKindFromStart)
{
    using namespace message;
    const auto both = Mode::both;

    // An empty list expects the controller to post nothing, as for a lone SVNUpdate or an unknown
    // id. A row with new instead of fwd wants a separate object: one UpdateRequest becomes two,
    // for the downloader and the model, before the view gets its text. DeviceFound shows how the
    // modes part: a boot device enables the button in interactive mode, but sends the downloader
    // an UpdateRequest in automatic mode.
    runAll ({
        { "HelpRequest", both, { new HelpRequest() }, { fwd (M) }, 0 },
        { "HelpResponse", both, { new HelpResponse ("help text") }, { fwd (V) }, 0 },
        { "UpdateRequest", both, { new UpdateRequest() },
          { { D, new UpdateRequest() }, { M, new UpdateRequest() }, { V, new TextMessage ("") } }, 0 },
        { "ProductInfoRequest", both, { new ProductInfoRequest() }, {}, 0 },
        { "ProductInfoResponse", both, { new ProductInfoResponse ("Zarmin3 firmware 1.4") }, { fwd (V) }, 0 },
        { "UpdateButtonEnable", both, { new UpdateButtonEnable() }, {}, 0 },
        { "UpdateButtonDisable", both, { new UpdateButtonDisable() }, {}, 0 },
        { "TextMessage", both, { new TextMessage ("hello") }, { fwd (V) }, 0 },
        { "NextPackageRequest", both, { new NextPackageRequest() }, { fwd (M) }, 0 },
        { "NextPackageResponse", both, { new NextPackageResponse (0, 5, somePackage()) },
          { fwd (D), { V, new UpdateButtonDisable() } }, 0 },
        { "last NextPackageResponse", both, { new NextPackageResponse (5, 5, {}) },
          { fwd (D), { V, new UpdateButtonDisable() } }, 0 },
        { "ProgressUpdate", both, { new ProgressUpdate (0.25) }, { fwd (V) }, 0 },
        { "ProgressUpdate past 1", both, { new ProgressUpdate (1.02) }, { fwd (V) }, 0 },
        { "ModelIdRequest", both, { new ModelIdRequest() }, { fwd (M) }, 0 },
        { "ModelIdResponse", both, { new ModelIdResponse (0x22) }, { fwd (D) }, 0 },
        { "SVNUpdate image only", both, { new SVNUpdate (sourceImage, "1.4.08") }, {}, 0 },
        { "SVNUpdate device only", both, { new SVNUpdate (sourceDevice, "1.4.08") }, {}, 0 },
        { "SVNNumberRequest", both, { new SVNNumberRequest() }, {}, 0 },
        { "CloseRequest", Mode::interactive, { new CloseRequest() }, {}, 0 },
        { "CloseRequest", Mode::automatic, { new CloseRequest() }, {}, -1 },
        { "unknown id 8", both, { new ForeignMessage (8) }, {}, 0 },
        { "unknown id 18", both, { new ForeignMessage (18) }, {}, 0 },
        { "unknown id 99", both, { new ForeignMessage (99) }, {}, 0 },
        { "unknown id -1", both, { new ForeignMessage (-1) }, {}, 0 },

        { "DeviceNotFound", Mode::interactive, { new DeviceNotFound() },
          { fwd (V), { V, new UpdateButtonDisable() } }, 0 },
        { "DeviceNotFound", Mode::automatic, { new DeviceNotFound() },
          { fwd (V), { V, new UpdateButtonDisable() }, { C, new CloseRequest() } }, -1 },

        { "DeviceFound boot", Mode::interactive, { new DeviceFound ("Zarmin3 Boot") },
          { { V, new DeviceFound ("Zarmin3 Boot") }, { V, new UpdateButtonEnable() } }, 0 },
        { "DeviceFound not boot", Mode::interactive, { new DeviceFound ("Zarmin3") },
          { { V, new DeviceFound ("Zarmin3") }, { V, new UpdateButtonDisable() } }, 0 },
        { "DeviceFound boot", Mode::automatic, { new DeviceFound ("Zarmin3 Boot") },
          { { V, new DeviceFound ("Zarmin3 Boot") }, { D, new UpdateRequest() } }, 0 },
        { "DeviceFound not boot", Mode::automatic, { new DeviceFound ("Zarmin3") },
          { { V, new DeviceFound ("Zarmin3") } }, 0 },
        // The names Linux's USB MIDI driver gives the pedal's port.
        { "DeviceFound boot, USB MIDI port", Mode::automatic, { new DeviceFound ("Zarmin3 Boot MIDI 1") },
          { { V, new DeviceFound ("Zarmin3 Boot MIDI 1") }, { D, new UpdateRequest() } }, 0 },
        { "DeviceFound not boot, USB MIDI port", Mode::automatic, { new DeviceFound ("Zarmin3 MIDI 1") },
          { { V, new DeviceFound ("Zarmin3 MIDI 1") } }, 0 },

        { "UpdateStatus 0", Mode::interactive, { new UpdateStatus (0) }, { { V, new TextMessage (successText) } }, 0 },
        { "UpdateStatus 0", Mode::automatic, { new UpdateStatus (0) },
          { { V, new TextMessage (successText) }, { C, new CloseRequest() } }, 0 },
        { "UpdateStatus 1", Mode::interactive, { new UpdateStatus (1) }, { { V, new TextMessage (failureText) } }, -1 },
        { "UpdateStatus 1", Mode::automatic, { new UpdateStatus (1) },
          { { V, new TextMessage (failureText) }, { C, new CloseRequest() } }, -1 },
        { "UpdateStatus 2", both, { new UpdateStatus (2) }, { { V, new TextMessage ("Erasing old FW") } }, 0 },
        { "UpdateStatus 3", both, { new UpdateStatus (3) }, { { V, new TextMessage ("Updating to new FW") } }, 0 },
        { "UpdateStatus 4", both, { new UpdateStatus (4) }, {}, 0 },
        { "UpdateStatus -1", both, { new UpdateStatus (-1) }, {}, 0 },
    });
}

TEST (ControllerRouting, DeviceSequences)
{
    using namespace message;

    // These rows check what the controller remembers in automatic mode. Once a device has been
    // seen, in boot mode or not, DeviceNotFound no longer leads to the CloseRequest it causes
    // right after start. The update starts by itself once, at the first boot device; a later
    // device only switches the button, so the downloader gets no second UpdateRequest.
    runAll ({
        { "device lost after it was seen does not close", Mode::automatic,
          { new DeviceFound ("Zarmin3 Boot"), new DeviceNotFound() },
          { { V, new DeviceFound ("Zarmin3 Boot") }, { D, new UpdateRequest() }, fwd (V, 1), { V, new UpdateButtonDisable() } }, 0 },
        { "device outside boot mode, then lost: still no close", Mode::automatic,
          { new DeviceFound ("Zarmin3"), new DeviceNotFound() },
          { { V, new DeviceFound ("Zarmin3") }, fwd (V, 1), { V, new UpdateButtonDisable() } }, 0 },
        { "second boot device after the update started enables the button", Mode::automatic,
          { new DeviceFound ("Zarmin3 Boot"), new DeviceFound ("Zarmin3 Boot") },
          { { V, new DeviceFound ("Zarmin3 Boot") }, { D, new UpdateRequest() },
            { V, new DeviceFound ("Zarmin3 Boot") }, { V, new UpdateButtonEnable() } }, 0 },
        { "non-boot device after the update started disables the button", Mode::automatic,
          { new DeviceFound ("Zarmin3 boot"), new DeviceFound ("Zarmin3") },
          { { V, new DeviceFound ("Zarmin3 boot") }, { D, new UpdateRequest() },
            { V, new DeviceFound ("Zarmin3") }, { V, new UpdateButtonDisable() } }, 0 },
        { "device outside boot mode, then in boot mode: the update starts then", Mode::automatic,
          { new DeviceFound ("Zarmin3"), new DeviceFound ("Zarmin3 Boot") },
          { { V, new DeviceFound ("Zarmin3") }, { V, new DeviceFound ("Zarmin3 Boot") }, { D, new UpdateRequest() } }, 0 },
    });
}

// Source 3 brings the image's number and source 2 the device's. Whichever comes first is kept
// until the other is there; then the controller either confirms the update or asks the downloader
// for the device's number again.
TEST (ControllerRouting, NumberComparison)
{
    using namespace message;
    const auto both = Mode::both;

    // What the controller posts to itself on a confirmed update, and what that leads to.
    auto confirmed = [] (Mode mode)
    {
        // Both messages to the controller are queued before either is handled, so they come first;
        // handling them puts the view's progress and text behind them. In automatic mode
        // UpdateStatus 0 also posts the CloseRequest, after the text.
        std::vector<Expected> e { { C, new ProgressUpdate (1.0) }, { C, new UpdateStatus (0) },
                                  { V, new ProgressUpdate (1.0) }, { V, new TextMessage (successText) } };
        if (mode == Mode::automatic)
            e.push_back ({ C, new CloseRequest() });
        return e;
    };

    std::vector<Scenario> scenarios;

    for (auto mode : { Mode::interactive, Mode::automatic })
    {
        scenarios.push_back ({ "image then equal device number", mode,
                               { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "1.4.08") }, confirmed (mode), 0 });
        scenarios.push_back ({ "device number first, then the image's", mode,
                               { new SVNUpdate (2, "1.4.08"), new SVNUpdate (3, "1.4.08") }, confirmed (mode), 0 });
        // The marker is accepted whatever the image's number is, but not in place of one: the
        // confirmation waits for source 3.
        scenarios.push_back ({ "legacy marker before the image number: nothing until the image's arrives", mode,
                               { new SVNUpdate (2, "VERYOLDLEGACY"), new SVNUpdate (3, "1.4.08") }, confirmed (mode), 0 });
        scenarios.push_back ({ "legacy marker after the image number", mode,
                               { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "VERYOLDLEGACY") }, confirmed (mode), 0 });
        // The image's number survives the mismatch: "1.4.07" causes one request to the downloader,
        // then "1.4.08" is compared with the kept "1.4.08" and confirms. The request is inserted
        // at the front because it is posted before the confirmation.
        scenarios.push_back ({ "mismatch, then the engine's second answer matches", mode,
                               { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "1.4.07"), new SVNUpdate (2, "1.4.08") },
                               [&] { auto e = confirmed (mode); e.insert (e.begin(), { D, new SVNNumberRequest() }); return e; }(), 0 });
        // In automatic mode this makes six entries, two of them a CloseRequest: one from the
        // success, one from the failure.
        scenarios.push_back ({ "a failed update after a confirmed one: the last word counts", mode,
                               { new SVNUpdate (3, "7"), new SVNUpdate (2, "7"), new UpdateStatus (1) },
                               [&]
                               {
                                   // In automatic mode the success has already closed: the view is
                                   // no longer told, but the exit code still changes.
                                   auto e = confirmed (mode);
                                   if (mode == Mode::automatic)
                                       e.push_back ({ C, new CloseRequest() });
                                   else
                                       e.push_back ({ V, new TextMessage (failureText) });
                                   return e;
                               }(), -1 });
    }

    for (auto& s : scenarios)
        runAll ({ s });

    // These rows tell a different number from a missing one. A difference, even in letter case
    // alone, causes one SVNNumberRequest, while "-1" from the device counts as no number yet and
    // posts nothing. Sources 5 and 0 wipe both numbers, so the device's "1.4.08" after source 5
    // finds no image number to match. In the row with "a" and "b" the single request comes from
    // the mismatch, before the wipe.
    runAll ({
        { "different device number asks the engine again", both,
          { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "1211") }, { { D, new SVNNumberRequest() } }, 0 },
        { "numbers differ only in letter case", both,
          { new SVNUpdate (3, "r1a"), new SVNUpdate (2, "R1A") }, { { D, new SVNNumberRequest() } }, 0 },
        { "lower-case legacy marker is an ordinary number", both,
          { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "veryoldlegacy") }, { { D, new SVNNumberRequest() } }, 0 },
        { "lower-case legacy marker equal to the image's text", Mode::interactive,
          { new SVNUpdate (3, "veryoldlegacy"), new SVNUpdate (2, "veryoldlegacy") }, confirmed (Mode::interactive), 0 },
        { "device reports -1: still missing", both,
          { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "-1") }, {}, 0 },
        { "empty numbers are reported numbers", Mode::interactive,
          { new SVNUpdate (3, ""), new SVNUpdate (2, "") }, confirmed (Mode::interactive), 0 },
        { "source 5 forgets both numbers and posts nothing", both,
          { new SVNUpdate (3, "1.4.08"), new SVNUpdate (5, "1.4.08"), new SVNUpdate (2, "1.4.08") }, {}, 0 },
        { "source 5 after a mismatch", both,
          { new SVNUpdate (3, "a"), new SVNUpdate (2, "b"), new SVNUpdate (5, "a") }, { { D, new SVNNumberRequest() } }, 0 },
        { "source 0 forgets too", both,
          { new SVNUpdate (2, "9"), new SVNUpdate (0, "9"), new SVNUpdate (3, "9") }, {}, 0 },
    });
}

TEST (ControllerRouting, AfterCloseOnlyTheControllersOwnStateChanges)
{
    using namespace message;

    // The test binary has no application object, so the close request clears the links and quits
    // nothing: whatever arrives later shows what the controller still does on its own.
    auto late = [] { return std::vector<juce::Message::Ptr> {
        new CloseRequest(), new ProgressUpdate (0.7), new TextMessage ("x"), new NextPackageRequest(),
        new NextPackageResponse (1, 2, somePackage()), new ModelIdResponse (0x22), new HelpRequest(),
        new UpdateRequest(), new DeviceFound ("Zarmin3 Boot"), new DeviceNotFound(), new SVNUpdate (3, "5"),
        new SVNUpdate (2, "6"), new UpdateStatus (3), new UpdateStatus (1) }; };

    // With the links gone, nothing reaches the view, the model or the downloader, yet the final
    // UpdateStatus 1 still sets the code to -1. In the last row the code goes from -1 back to 0:
    // the two equal numbers arrive after the close and are confirmed through the controller's own
    // queue, without a word to the view.
    runAll ({
        { "late messages in interactive mode", Mode::interactive, late(), {}, -1 },
        // The late UpdateStatus 1 still closes (again) through the controller's own queue.
        { "late messages in automatic mode", Mode::automatic, late(), { { C, new CloseRequest() } }, -1 },
        { "a late success still decides the exit code", Mode::interactive,
          { new UpdateStatus (1), new CloseRequest(), new SVNUpdate (3, "5"), new SVNUpdate (2, "5") },
          { { V, new TextMessage (failureText) }, { C, new ProgressUpdate (1.0) }, { C, new UpdateStatus (0) } }, 0 },
    });
}

// An unattended caller has nothing but the exit code: a close before the controller confirmed the update
// (the window closed mid-transfer, or before anything started) is a failure there; the user at the
// window saw what happened and gets the code decided so far.
TEST (ControllerRouting, CloseBeforeTheUpdateIsConfirmed)
{
    using namespace message;

    // The first two rows have the same inputs and differ only in mode and exit code. In the third,
    // the close comes before a second answer to the mismatch, so nothing was confirmed. The last
    // has two close requests but lists one, because the other is an input and run() leaves it out.
    runAll ({
        { "closed during the transfer", Mode::interactive,
          { new UpdateStatus (3), new ProgressUpdate (0.4), new CloseRequest() },
          { { V, new TextMessage ("Updating to new FW") }, fwd (V, 1) }, 0 },
        { "closed during the transfer", Mode::automatic,
          { new UpdateStatus (3), new ProgressUpdate (0.4), new CloseRequest() },
          { { V, new TextMessage ("Updating to new FW") }, fwd (V, 1) }, -1 },
        { "closed while the numbers are still being compared", Mode::automatic,
          { new SVNUpdate (3, "1.4.08"), new SVNUpdate (2, "1.4.07"), new CloseRequest() },
          { { D, new SVNNumberRequest() } }, -1 },
        { "closed by the window after a confirmed update", Mode::automatic,
          { new UpdateStatus (0), new CloseRequest() },
          { { V, new TextMessage (successText) }, { C, new CloseRequest() } }, 0 },
    });
}

TEST (ControllerRouting, WholeInteractiveUpdate)
{
    using namespace message;

    // Inputs count from 0, so fwd (M, 5) is the first NextPackageRequest and fwd (D, 8) the
    // response with the empty package. The image's number, input 1, leaves no entry of its own;
    // its effect shows at input 11, when the device's equal number sets off the last four entries.
    runAll ({ { "the road of one update", Mode::interactive,
                { new ProductInfoResponse ("Zarmin3, firmware 1.4.08"), new SVNUpdate (3, "1.4.08"),
                  new ModelIdResponse (0x22), new DeviceFound ("Zarmin3 Boot"), new UpdateRequest(),
                  new NextPackageRequest(), new NextPackageResponse (0, 1, somePackage()),
                  new NextPackageRequest(), new NextPackageResponse (1, 1, {}), new UpdateStatus (3),
                  new ProgressUpdate (0.5), new SVNUpdate (2, "1.4.08") },
                { fwd (V, 0), fwd (D, 2), { V, new DeviceFound ("Zarmin3 Boot") }, { V, new UpdateButtonEnable() },
                  { D, new UpdateRequest() }, { M, new UpdateRequest() }, { V, new TextMessage ("") },
                  fwd (M, 5), fwd (D, 6), { V, new UpdateButtonDisable() },
                  fwd (M, 7), fwd (D, 8), { V, new UpdateButtonDisable() },
                  { V, new TextMessage ("Updating to new FW") }, fwd (V, 10),
                  { C, new ProgressUpdate (1.0) }, { C, new UpdateStatus (0) },
                  { V, new ProgressUpdate (1.0) }, { V, new TextMessage (successText) } },
                0 } });
}

TEST (ControllerRouting, BootTestIgnoresCaseAndPosition)
{
    const std::vector<std::pair<const char*, bool>> names {
        { "Zarmin3 Boot", true }, { "ZARMIN3 BOOT", true }, { "boot", true }, { "Zarmin3 bOoT 2", true },
        { "Zarmin3 Bootloader", true }, { "Reboot", true }, { "Zarmin3", false }, { "", false },
        { "Zarmin3 B o o t", false }, { "Zarmin3 boo", false }, { "Zarmin3 bot", false }, { "toob", false },
    };

    for (auto& [name, boot] : names)
    {
        SCOPED_TRACE (name);
        Harness h (1);
        h.deliver ({ new message::DeviceFound (name) });

        // The input at the controller, the DeviceFound at the view, then the button message, which
        // is read at index 2.
        ASSERT_EQ (h.journal.size(), 3u);
        EXPECT_EQ (h.journal[2].get().getMessageType(),
                   message::idOf (boot ? message::MessageType::UpdateButtonEnable : message::MessageType::UpdateButtonDisable));

        Harness a (0);
        a.deliver ({ new message::DeviceFound (name) });
        int updateRequests = 0;
        // Counted rather than read at a fixed index, because in automatic mode a name without the
        // word leaves no third entry.
        for (auto& e : a.journal)
            updateRequests += (e.to == Dest::downloader && e.get().getMessageType() == message::idOf (message::MessageType::UpdateRequest)) ? 1 : 0;
        EXPECT_EQ (updateRequests, boot ? 1 : 0);
    }
}

TEST (ControllerStart, PostsItsFourRequestsInOrder)
{
    for (int interactive : { 1, 0, 7 })
    {
        SCOPED_TRACE (interactive);
        Journal journal;
        // Put together by hand because a Harness clears the start's traffic, which is what this
        // test looks at.
        SpyController c { journal };
        RecordingView v { &c, journal };
        RecordingModel m { &c, journal };
        RecordingDownloader d { &c, journal };
        c.setView (&v);
        c.setModel (&m);
        c.setDownloader (&d);

        c.start (interactive);
        ASSERT_TRUE (drainMessages());

        // Four requests make five arrivals: the ModelIdRequest goes to the controller first and is
        // passed on to the model from there, so it comes last.
        const std::vector<std::pair<Dest, message::MessageType>> expected {
            { Dest::view, message::MessageType::UpdateButtonDisable },
            { Dest::model, message::MessageType::ProductInfoRequest },
            { Dest::model, message::MessageType::SVNNumberRequest },
            { Dest::self, message::MessageType::ModelIdRequest },
            { Dest::model, message::MessageType::ModelIdRequest },
        };

        ASSERT_EQ (journal.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (journal[i].to, expected[i].first) << i;
            EXPECT_EQ (journal[i].get().getMessageType(), message::idOf (expected[i].second)) << i;
        }

        // The model gets the very request that went round through the controller.
        EXPECT_EQ (journal[4].message.get(), journal[3].message.get());
        EXPECT_EQ (c.getExitCode(), 0);

        // Any nonzero value counts as interactive: a boot device only enables the button.
        journal.clear();
        c.sendMessage (new message::DeviceFound ("Zarmin3 Boot"));
        ASSERT_TRUE (drainMessages());
        ASSERT_EQ (journal.size(), 3u);
        EXPECT_EQ (journal[2].to, interactive != 0 ? Dest::view : Dest::downloader);
    }
}

TEST (ControllerStart, UnlinkedControllerPostsOnlyToItself)
{
    Journal journal;
    SpyController c { journal };
    // Without links, start() leaves only the ModelIdRequest that the controller posts to itself.
    // The inputs are not filtered out here and count as entries. No device was seen before the
    // DeviceNotFound, so in automatic mode it leads to the CloseRequest and to -1.
    c.start (0);
    c.sendMessage (new message::UpdateStatus (2));
    c.sendMessage (new message::DeviceNotFound());
    ASSERT_TRUE (drainMessages());

    ASSERT_EQ (journal.size(), 4u); // ModelIdRequest, the two inputs, the CloseRequest it posts itself
    EXPECT_EQ (journal[3].get().getMessageType(), message::idOf (message::MessageType::CloseRequest));
    EXPECT_EQ (c.getExitCode(), -1);
}

namespace
{

/** Runs in the child process: ends it with 0 when everything holds, else with the failed step. */
[[noreturn]] void closeWithARunningApplication()
{
    // Must exist before the close request is handled; without an application object, as in the
    // tests above, the controller has nothing to quit.
    Application app;
    Journal journal;
    SpyController c { journal };
    RecordingView v { &c, journal };
    c.setView (&v);
    c.start (0);
    // std::_Exit ends the child at once, without running destructors. The code names the step: 10
    // for a queue that did not drain, 11 for no stop request, 12 for a wrong exit code, 13 for a
    // late delivery.
    if (! drainMessages())
        std::_Exit (10);

    // Handled at once, as if the queue had delivered them; the spy keeps a reference to each.
    auto handleNow = [&c] (message::BaseMessage* m)
    {
        // Holds a reference during the call and afterwards frees the message, unless the journal
        // still keeps it.
        const juce::Message::Ptr keep (m);
        c.processMessage (*m);
    };

    handleNow (new message::CloseRequest());
    if (! juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        std::_Exit (11);

    // The loop is stopping, so nothing queued now would be delivered. The failure still counts, and
    // the close request it posts to the controller goes nowhere.
    handleNow (new message::UpdateStatus (message::statusFailed));
    if (c.getExitCode() != -1)
        std::_Exit (12);

    journal.clear();
    c.sendMessage (new message::ProgressUpdate (0.5));
    // Runs the loop for 50 ms, time for a message still in the queue to reach the journal. The
    // journal was cleared just before, so the two messages handled by hand do not count.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    std::_Exit (journal.empty() ? 0 : 13);
}

} // namespace

// With a running application, a close request asks it to quit. Quitting is for the whole process, so
// this runs in a child process of its own.
TEST (ControllerCloseDeathTest, AsksTheApplicationToQuitAndDropsLaterSelfPosts)
{
    // In this style the child starts the test binary anew instead of going on from a plain fork,
    // so it does not depend on threads that already run in the parent.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (closeWithARunningApplication(), ::testing::ExitedWithCode (0), "");
}
