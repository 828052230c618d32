#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FirmwareClass;

namespace controller { class Controller; }
namespace downloader { class Downloader; }
namespace midi { class MidiIf; }
namespace model { class Model; }
namespace view { class MainUI; class ScreenReaderBridge; }

/** The program's application object: reads the command line, assembles the components (the framework
    then runs the message loop) and hands the controller's exit code to the framework. It owns every
    component. */
class Application : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override { return "Reflashor by Korvane"; }
    const juce::String getApplicationVersion() override { return "2.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLineParameters) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String&) override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    /** Automatic mode: the arguments, as the platform splits the command line (the framework's
        argument array), are exactly "--autoupdate", in any letter case. Anything else means
        interactive: a further argument, even an empty one, and blanks inside the argument, which only
        quoting can put there (the platforms' splitting ends an argument at a blank, so cmd's
        "X.exe --autoupdate & ..." arrives as the option alone). */
    static bool isAutomaticMode (const juce::StringArray& arguments);

    /** The one line the program prints, on stderr, when it cannot run for want of a screen (in the
        platform's words: X11's DISPLAY on Linux). */
    static const char* const noDisplayMessage;

    /** The one line an automatic start prints, on stderr, when another instance is already running. */
    static const char* const alreadyRunningMessage;

    /** What an automatic run tells its caller on stderr when it ends: the device line and, when it says
        anything, the status line, as the window last showed them. */
    static juce::String outcomeLine (const juce::String& deviceLine, const juce::String& statusLine);

protected:
    /** The link to the pedal's MIDI ports: the operating system's ports through the framework. A test
        host puts the same link over ports of its own here; called once, during the assembly. */
    virtual std::unique_ptr<midi::MidiIf> createMidiLink();

private:
    void assemble (bool interactive);

    // Set by initialise; a second instance goes straight to shutdown without it.
    bool initialised = false;
    bool automatic = false;

    // Declared in this order; the destructor releases them in the order the engine's thread needs.
    // The screen reader's bridge is made before the first window and goes after the last.
    std::unique_ptr<view::ScreenReaderBridge> screenReader;
    std::unique_ptr<view::MainUI> mainWindow;
    std::unique_ptr<downloader::Downloader> downloader;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<controller::Controller> controller;
    std::unique_ptr<FirmwareClass> firmware;
    std::unique_ptr<midi::MidiIf> midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
