#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's application object: reads the command line, has the components assembled, runs the
    message loop and hands the controller's exit code to the framework. */
class Application : public juce::JUCEApplication
{
public:
    Application() = default;
    ~Application() override;

    const juce::String getApplicationName() override { return "Reflashor by Korvane"; }
    const juce::String getApplicationVersion() override { return "2.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLineParameters) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String&) override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    /** Automatic mode: the whole parameter text is "--autoupdate", in any letter case. */
    static bool isAutomaticMode (const juce::String& commandLineParameters);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
