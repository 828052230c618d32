// The framework's floor beside the program's figures: a bare window of the main window's size, with
// nothing in it and nothing drawn, on the screen for as long as an update took and then for the time
// watched after it. What that costs, any window of the framework costs before the program draws at all.

#include "Benchmark.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace benchmark
{

namespace
{

/** Put on the screen as the main window is (native title bar, the same size, centred), empty. */
class BareWindow final : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow ("Bare window", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (650, 270);
        setVisible (true);
    }

    void paint (juce::Graphics&) override {}
    void closeButtonPressed() override {}
};

// The update's figures start once the program's window has been up for a moment (the pedal is found
// first): so do these, past the window's mapping and first exposure.
constexpr int settleMs = 500;

} // namespace

int runBareWindow (double updateSeconds)
{
    BareWindow window;
    const auto duringMs = (int) (updateSeconds * 1000.0);
    // CPU seconds and wall-clock milliseconds at the start, at the update's length, and after.
    double cpu[3] {}, at[3] {};
    const auto note = [&cpu, &at] (int i) { cpu[i] = processCpuSeconds(); at[i] = nowMs(); };

    juce::Timer::callAfterDelay (settleMs, [&]
    {
        note (0);

        juce::Timer::callAfterDelay (duringMs, [&]
        {
            note (1);

            juce::Timer::callAfterDelay (afterUpdateMs, [&]
            {
                note (2);
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();

    // As the update's figures: seconds over the update's length, and shares of one core over the time
    // that really passed (a timer may fire late).
    const auto during = cpu[1] - cpu[0];
    print ("bare_cpu_s", fixed (during, 3) + " (" + fixed (during / (at[1] - at[0]) * 100.0 * 1000.0, 2) + " % of one core)");
    print ("bare_idle_cpu", fixed ((cpu[2] - cpu[1]) / (at[2] - at[1]) * 100.0 * 1000.0, 2) + " % of one core");
    return 0;
}

} // namespace benchmark
