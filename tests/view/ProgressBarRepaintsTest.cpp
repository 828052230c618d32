// The progress bar in the main window on the screen: how often it is drawn, and with which value. The
// framework's bar repaints itself on a 30 ms timer while its value lies outside [0, 1); a bar that
// shows its final value must not.

#include "WindowTestSupport.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <cmath>
#include <limits>

using namespace view_testing;

namespace
{

/** Counts the bar's drawings and keeps the value and text of the last one. */
class CountingLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& text) override
    {
        ++drawings;
        lastProgress = progress;
        lastText = text;
        g.fillAll (juce::Colours::black);
        juce::ignoreUnused (width, height);
    }

    int drawings = 0;
    double lastProgress = -2.0;
    juce::String lastText;
};

class BarOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        window = std::make_unique<view::MainUI> (&controller);
        bar().setLookAndFeel (&counting);
        ASSERT_TRUE (waitForDrawing());
    }

    void TearDown() override
    {
        if (window != nullptr)
            bar().setLookAndFeel (nullptr);
    }

    view::Updater& panel() { return dynamic_cast<view::Updater&> (*window->getContentComponent()); }
    juce::ProgressBar& bar() { return dynamic_cast<juce::ProgressBar&> (*panel().getChildComponent (2)); }
    juce::Button& updateButton() { return dynamic_cast<juce::Button&> (*panel().getChildComponent (0)); }

    /** Waits until the bar has been drawn again. */
    bool waitForDrawing()
    {
        const auto before = counting.drawings;
        return testing_support::pumpUntil ([&] { return counting.drawings > before; }, 3000);
    }

    /** Waits until the bar has been drawn this value, and then until it is left alone. */
    void expectSettlesOn (double value)
    {
        ASSERT_TRUE (testing_support::pumpUntil ([&]
        {
            return counting.lastProgress == value || (std::isnan (value) && std::isnan (counting.lastProgress));
        }, 3000)) << "last drawn " << counting.lastProgress;

        // A drawing under way as the value settled may still arrive, and on a slow machine (a sanitizer
        // build) late. Settled means ten of the framework's timer periods pass without a drawing; a bar
        // that goes on repainting never stays quiet that long.
        bool quiet = false;

        for (int attempt = 0; attempt < 10 && ! quiet; ++attempt)
        {
            const auto drawings = counting.drawings;
            testing_support::pumpFor (300);
            quiet = counting.drawings == drawings;
        }

        EXPECT_TRUE (quiet) << "still drawn again and again after showing its final value " << value;
    }

    CountingLookAndFeel counting;
    testing_support::RecordingController controller;
    std::unique_ptr<view::MainUI> window;
};

TEST_F (BarOnScreen, AFullBarIsDrawnOnceAndThenLeftAlone)
{
    // The controller's own 1.0 after values past 1.0, as at the end of every update.
    panel().processMessage (message::ProgressUpdate (1.0984));
    ASSERT_TRUE (waitForDrawing());

    panel().processMessage (message::ProgressUpdate (1.0));
    expectSettlesOn (1.0);
    EXPECT_EQ (counting.lastText, "100%");
}

// Values past 1.0 and below 0 (and NaN) show the moving stripes: the bar keeps drawing them while the
// update runs, and stops once the status line tells how it ended.
TEST_F (BarOnScreen, BusyStripesMoveUntilTheStatusLineTellsTheEnd)
{
    for (const double value : { 1.05, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (value);
        panel().processMessage (message::ProgressUpdate (value));

        const auto before = counting.drawings;
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return counting.drawings >= before + 5; }, 3000))
            << "the stripes are not animated";

        panel().processMessage (message::TextMessage ("Firmware upgrade failed. Please try again by closing FW Updater and then rerun"));
        expectSettlesOn (value);
    }
}

TEST_F (BarOnScreen, ASettledBarDrawsTheNextValueAndTheUpdateClick)
{
    panel().processMessage (message::ProgressUpdate (1.0));
    expectSettlesOn (1.0);

    panel().processMessage (message::ProgressUpdate (0.25));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return counting.lastProgress == 0.25; }, 3000));

    panel().processMessage (message::ProgressUpdate (1.0));
    expectSettlesOn (1.0);

    // The click empties the bar without a progress message; the empty bar is drawn.
    panel().processMessage (message::UpdateButtonEnable());
    updateButton().triggerClick();
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return counting.lastProgress == 0.0; }, 3000));
}

// A status text while the bar shows a value inside [0, 1) changes nothing: such a bar is drawn when its
// value changes and not otherwise, before and after.
TEST_F (BarOnScreen, AStatusTextDoesNotFreezeAnOrdinaryValue)
{
    panel().processMessage (message::ProgressUpdate (0.5));
    expectSettlesOn (0.5);

    panel().processMessage (message::TextMessage ("Updating to new FW"));
    panel().processMessage (message::ProgressUpdate (0.75));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return counting.lastProgress == 0.75; }, 3000));
}

} // namespace
