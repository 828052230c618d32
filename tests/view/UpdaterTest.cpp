/*
 * Checks how the updater panel answers messages and clicks, without a window on the screen.
 * Messages go in two ways: processMessage acts at once and can be checked on the next line, while
 * sendMessage goes through the message queue and needs the loop pumped first. Clicks come out
 * through the queue as well and end up in the recording controller's list. The tests read the
 * result back from the child widgets, from getProgress, or from snapshots in which the widgets are
 * drawn into an image. Pixel tests poll where the bar is concerned, since its drawing may lag
 * behind the value.
 */
#include "view/Updater.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <algorithm>
#include <gtest/gtest.h>

using message::MessageType;

namespace
{

/** A panel at the main window's size, not on the desktop, talking to a recording controller. The
    widgets are found by their place among the panel's children, which is their creation order. */
class UpdaterPanel : public ::testing::Test
{
protected:
    // No window sizes the panel here, so this call is what gives the widgets their bounds; the
    // snapshot tests would otherwise have nothing to draw.
    UpdaterPanel() { panel.setSize (650, 270); }

    // Valid indexes are 0 to 6. The result is dereferenced unchecked, so the panel must already
    // have that many children.
    juce::Component& child (int index) { return *panel.getChildComponent (index); }
    // The casts are to references, so a child of another type at this place throws std::bad_cast
    // and fails the test. Two labels that swapped places would pass the cast and show up only in
    // the text and bounds checks.
    juce::TextButton& updateButton() { return dynamic_cast<juce::TextButton&> (child (0)); }
    juce::Label& productLabel() { return dynamic_cast<juce::Label&> (child (1)); }
    juce::ProgressBar& progressBar() { return dynamic_cast<juce::ProgressBar&> (child (2)); }
    juce::Label& caption() { return dynamic_cast<juce::Label&> (child (3)); }
    juce::TextButton& helpButton() { return dynamic_cast<juce::TextButton&> (child (4)); }
    juce::Label& deviceLabel() { return dynamic_cast<juce::Label&> (child (5)); }
    juce::Label& statusLabel() { return dynamic_cast<juce::Label&> (child (6)); }

    /** Clicks go through the message queue; waits until the controller has heard of them. */
    void click (juce::Button& b)
    {
        // Taken before the click, so that messages recorded earlier in the same test do not end
        // the wait. A click that sends nothing uses up the full timeout, which is not reported
        // here; callers check the recorded types or counts themselves.
        const auto before = controller.received.size();
        b.triggerClick();
        testing_support::pumpUntil ([&] { return controller.received.size() > before; }, 1000);
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_TRUE (testing_support::drainMessages()); // anything sent twice has arrived now
    }

    juce::Image renderBar()
    {
        // Each call draws the bar anew as it stands at that moment. The bar moves its drawn value
        // on a timer, so a caller waiting for a change has to render repeatedly while pumping
        // messages.
        return progressBar().createComponentSnapshot (progressBar().getLocalBounds(), false);
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Must come before the loops: they run over the size of the first image only, so a larger
        // second image with the same pixels in that area would otherwise count as equal.
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Declared before the panel because the panel is built with its address: members are
    // constructed in this order and destroyed in reverse, so the controller outlives the panel.
    testing_support::RecordingController controller;
    view::Updater panel { &controller };
};

TEST_F (UpdaterPanel, BuildsItsWidgetsInOrderWithTheirTextsAndTooltips)
{
    // An ASSERT, not an EXPECT, since the accessors below dereference children up to index 6.
    ASSERT_EQ (panel.getNumChildComponents(), 7);

    EXPECT_EQ (updateButton().getName(), "update");
    EXPECT_EQ (updateButton().getButtonText(), "update");
    EXPECT_EQ (updateButton().getTooltip(), "click here to update the product");
    // The joined left edge is where the progress bar meets the button; see the bounds in the
    // layout test.
    EXPECT_TRUE (updateButton().isConnectedOnLeft());
    EXPECT_FALSE (updateButton().isConnectedOnRight());
    EXPECT_FALSE (updateButton().isConnectedOnTop());
    EXPECT_FALSE (updateButton().isConnectedOnBottom());

    EXPECT_EQ (productLabel().getName(), "");
    EXPECT_EQ (productLabel().getText(), "This software updater will update your Firmware");

    EXPECT_EQ (progressBar().getName(), "");
    EXPECT_EQ (caption().getText(), "Update progress:");
    EXPECT_EQ (caption().getAttachedComponent(), &progressBar());
    EXPECT_FALSE (caption().isAttachedOnLeft());

    EXPECT_EQ (helpButton().getName(), "Help");
    EXPECT_EQ (helpButton().getButtonText(), "Help");
    EXPECT_EQ (helpButton().getTooltip(), "click here to get help");
    EXPECT_FALSE (helpButton().isConnectedOnLeft() || helpButton().isConnectedOnRight());

    EXPECT_EQ (deviceLabel().getText(), "Device: ");
    EXPECT_EQ (statusLabel().getText(), "");
    EXPECT_EQ (panel.getProgress(), 0.0);

    for (auto* c : panel.getChildren())
        EXPECT_TRUE (c->isVisible());

    // A new panel has the update enabled without any message, which later tests rely on when they
    // click it straight away.
    EXPECT_TRUE (updateButton().isEnabled());
}

TEST_F (UpdaterPanel, LaysItsWidgetsOutByWidth)
{
    struct Case { int width; juce::Rectangle<int> product, help, device, status, update, bar; };

    // The outer margin is 10 and both buttons stay 94 wide, so only the other widths follow the
    // panel. At 650 the buttons start at 650 - 10 - 94 = 546 and the bar is 546 - 10 = 536 wide,
    // ending exactly where the update button begins; at 800 the same sums give 696 and 686.
    const Case cases[] = {
        { 650, { 10, 15, 630, 50 }, { 546, 2, 94, 30 }, { 10, 65, 630, 30 }, { 10, 95, 630, 30 },
          { 546, 165, 94, 30 }, { 10, 165, 536, 30 } },
        { 800, { 10, 15, 780, 50 }, { 696, 2, 94, 30 }, { 10, 65, 780, 30 }, { 10, 95, 780, 30 },
          { 696, 165, 94, 30 }, { 10, 165, 686, 30 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // For 650 the size does not change, so that case checks the layout made by the fixture's
        // constructor; 800 checks a real resize.
        panel.setSize (c.width, 270);

        EXPECT_EQ (productLabel().getBounds(), c.product);
        EXPECT_EQ (helpButton().getBounds(), c.help);
        EXPECT_EQ (deviceLabel().getBounds(), c.device);
        EXPECT_EQ (statusLabel().getBounds(), c.status);
        EXPECT_EQ (updateButton().getBounds(), c.update);
        EXPECT_EQ (progressBar().getBounds(), c.bar);

        // The caption sits right on top of the bar, as wide as it.
        EXPECT_EQ (caption().getBottom(), progressBar().getY());
        EXPECT_EQ (caption().getX(), progressBar().getX());
        EXPECT_EQ (caption().getWidth(), progressBar().getWidth());
        EXPECT_GT (caption().getHeight(), 0);
        EXPECT_TRUE (caption().isVisible());
    }
}

TEST_F (UpdaterPanel, ShowsWhatEachMessageReports)
{
    struct Case
    {
        const char* what;
        // A factory rather than a message, so each object is created only when its case runs and
        // has a single owner there.
        std::function<message::BaseMessage*()> make;
        juce::String product, device, status;
    };

    const juce::String initialProduct = "This software updater will update your Firmware";
    // The status is set to this before each case, which tells a status left alone from one that
    // was cleared or set to the empty text.
    const juce::String before = "Status: before";
    const juce::String notBoot = "Status: Device is not in boot mode";

    // The device cases pin down the boot mode rule: "boot" must appear as four adjacent letters,
    // in any case and anywhere in the name. "Zarmin3bOoTloader" therefore keeps the earlier
    // status, while "Zarmin3 bo ot" and the empty name replace it. The last three messages leave
    // all the texts as they were.
    const Case cases[] = {
        { "product text", [] { return new message::ProductInfoResponse ("Zarmin3 firmware 1.2.0"); },
          "Zarmin3 firmware 1.2.0", "Device: ", before },
        { "status text", [] { return new message::TextMessage ("Erasing"); }, initialProduct, "Device: ", "Status: Erasing" },
        { "empty status text", [] { return new message::TextMessage (""); }, initialProduct, "Device: ", "Status: " },
        { "no device", [] { return new message::DeviceNotFound(); }, initialProduct, "Device: Not found", before },
        { "device in boot mode", [] { return new message::DeviceFound ("Zarmin3 Boot"); },
          initialProduct, "Device: Zarmin3 Boot", before },
        { "BOOT in capitals", [] { return new message::DeviceFound ("ZARMIN3 BOOT"); },
          initialProduct, "Device: ZARMIN3 BOOT", before },
        { "boot inside a word", [] { return new message::DeviceFound ("Zarmin3bOoTloader"); },
          initialProduct, "Device: Zarmin3bOoTloader", before },
        { "device not in boot mode", [] { return new message::DeviceFound ("Zarmin3"); },
          initialProduct, "Device: Zarmin3", notBoot },
        { "letters of boot apart", [] { return new message::DeviceFound ("Zarmin3 bo ot"); },
          initialProduct, "Device: Zarmin3 bo ot", notBoot },
        // The port Linux's USB MIDI driver makes for the pedal: its USB product string and "MIDI 1".
        { "USB MIDI port in boot mode", [] { return new message::DeviceFound ("Zarmin3 Boot MIDI 1"); },
          initialProduct, "Device: Zarmin3 Boot MIDI 1", before },
        { "USB MIDI port not in boot mode", [] { return new message::DeviceFound ("Zarmin3 MIDI 1"); },
          initialProduct, "Device: Zarmin3 MIDI 1", notBoot },
        { "empty device name", [] { return new message::DeviceFound (""); }, initialProduct, "Device: ", notBoot },
        { "package response", [] { return new message::NextPackageResponse (1, 2, { 0xf0, 0xf7 }); },
          initialProduct, "Device: ", before },
        { "model id", [] { return new message::ModelIdResponse (0x22); }, initialProduct, "Device: ", before },
        { "help text", [] { return new message::HelpResponse ("\nhelp"); }, initialProduct, "Device: ", before },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new controller and panel for each case, so no text carries over from the case before.
        testing_support::RecordingController freshController;
        view::Updater fresh { &freshController };
        fresh.processMessage (message::TextMessage ("before"));

        // The counted pointer takes over the raw object and frees it at the end of the iteration;
        // processMessage gets only a reference.
        const juce::Message::Ptr m (c.make());
        fresh.processMessage (static_cast<const message::BaseMessage&> (*m));

        auto text = [&] (int index) { return dynamic_cast<juce::Label*> (fresh.getChildComponent (index))->getText(); };
        EXPECT_EQ (text (1), c.product);
        EXPECT_EQ (text (5), c.device);
        EXPECT_EQ (text (6), c.status);
        // Even a device outside boot mode leaves the button enabled: a device message changes
        // texts only, and the button has messages of its own.
        EXPECT_TRUE (fresh.getChildComponent (0)->isEnabled());
        EXPECT_EQ (fresh.getProgress(), 0.0);
        EXPECT_TRUE (freshController.received.empty());
    }
}

TEST_F (UpdaterPanel, HandlesQueuedMessagesInPostingOrder)
{
    panel.sendMessage (new message::DeviceFound ("Zarmin3"));
    panel.sendMessage (new message::TextMessage ("Updating to new FW"));
    panel.sendMessage (new message::UpdateButtonDisable());

    // The disable was posted last, so once it shows, both earlier messages must have been handled;
    // the texts are then checked without further waiting.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! updateButton().isEnabled(); }));
    EXPECT_EQ (deviceLabel().getText(), "Device: Zarmin3");
    EXPECT_EQ (statusLabel().getText(), "Status: Updating to new FW");
}

TEST_F (UpdaterPanel, TakesProgressAsItComes)
{
    // 1.0625 and -1.0 lie outside the usual range and must come back unclamped.
    for (const double value : { 0.25, 1.0, 1.0625, -1.0, 0.5 })
    {
        panel.processMessage (message::ProgressUpdate (value));
        EXPECT_EQ (panel.getProgress(), value);
    }

    panel.processMessage (message::ProgressUpdate (std::numeric_limits<double>::quiet_NaN()));
    // NaN is unequal even to itself, so EXPECT_EQ cannot be used here.
    EXPECT_TRUE (std::isnan (panel.getProgress()));
}

TEST_F (UpdaterPanel, UpdateButtonSendsOneRequestOnlyWhileEnabled)
{
    panel.processMessage (message::UpdateButtonDisable());
    EXPECT_FALSE (updateButton().isEnabled());

    // Triggered directly, as click() would wait for a request that must not come. Draining the
    // queue gives a wrongly sent one time to arrive.
    updateButton().triggerClick();
    ASSERT_TRUE (testing_support::drainMessages());
    EXPECT_TRUE (controller.received.empty());

    panel.processMessage (message::UpdateButtonEnable());
    EXPECT_TRUE (updateButton().isEnabled());

    click (updateButton());
    // Comparing the whole list also catches a second request or one of another type.
    EXPECT_EQ (controller.types(), std::vector<int> { message::idOf (MessageType::UpdateRequest) });
    EXPECT_TRUE (controller.onMessageThread);
}

TEST_F (UpdaterPanel, HelpButtonSendsOneHelpRequest)
{
    click (helpButton());
    EXPECT_EQ (controller.types(), std::vector<int> { message::idOf (MessageType::HelpRequest) });

    // Help stays available while an update runs.
    panel.processMessage (message::UpdateButtonDisable());
    click (helpButton());
    EXPECT_EQ (controller.count (MessageType::HelpRequest), 2);
    EXPECT_EQ (controller.count (MessageType::UpdateRequest), 0);
}

TEST_F (UpdaterPanel, UpdateClickEmptiesTheBarAtOnce)
{
    // The reference picture, taken before any progress has been reported.
    const auto empty = renderBar();

    panel.processMessage (message::ProgressUpdate (1.0));
    // The bar must visibly fill first; otherwise the last comparison would also pass for a bar
    // that had never been redrawn.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! samePixels (renderBar(), empty); }, 2000));

    click (updateButton());
    ASSERT_EQ (controller.count (MessageType::UpdateRequest), 1);
    EXPECT_EQ (panel.getProgress(), 0.0);

    // No progress message has come, yet the bar is drawn empty again.
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return samePixels (renderBar(), empty); }, 2000));
}

TEST_F (UpdaterPanel, DrawsAllItsWidgets)
{
    panel.processMessage (message::DeviceFound ("Zarmin3 Boot"));
    panel.processMessage (message::TextMessage ("Ready"));

    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), false);
    ASSERT_EQ (image.getWidth(), 650);
    ASSERT_EQ (image.getHeight(), 270);

    // The panel paints no background of its own: its corner and the gap between the rows stay clear.
    EXPECT_EQ (image.getPixelAt (1, 268).getAlpha(), 0);
    // x = 5 lies left of the margin of 10, and y = 130 is below the status line, which ends at
    // 125.
    EXPECT_EQ (image.getPixelAt (5, 130).getAlpha(), 0);

    // The buttons and the bar are painted over their whole area.
    for (auto* c : { (juce::Component*) &updateButton(), (juce::Component*) &helpButton(), (juce::Component*) &progressBar() })
        EXPECT_EQ (image.getPixelAt (c->getBounds().getCentreX(), c->getBounds().getCentreY()).getAlpha(), 255);

    // Each label carries some text: ink inside it where no other widget lies (the Help button overlaps
    // the product line's right end).
    auto inkedOutsideOthers = [&] (const juce::Image& picture, const juce::Label& label)
    {
        // Leaves out two pixel rows at the top and bottom, where labels touch: the device line
        // covers y 65 to 94 and is searched from 67 to 92.
        const auto area = label.getBounds().reduced (0, 2);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // The label itself is skipped, since it contains every point searched. For the
                // product line this rules out the Help button's part, x from 546 and y up to 31,
                // whose opaque pixels would pass for text.
                const auto coveredByAnother = std::any_of (panel.getChildren().begin(), panel.getChildren().end(),
                    [&] (const juce::Component* c) { return c != &label && c->getBounds().contains (x, y); });

                if (! coveredByAnother && picture.getPixelAt (x, y).getAlpha() > 0)
                    return true;
            }

        return false;
    };

    for (auto* label : { &productLabel(), &caption(), &deviceLabel(), &statusLabel() })
        EXPECT_TRUE (inkedOutsideOthers (image, *label)) << label->getText();

    // And the check sees a missing text.
    productLabel().setText ({}, juce::dontSendNotification);
    // Needs a new snapshot, because the earlier image still shows the old text.
    EXPECT_FALSE (inkedOutsideOthers (panel.createComponentSnapshot (panel.getLocalBounds(), false), productLabel()));
}

} // namespace
