#include "app/Application.h"

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"
#include "view/MainUI.h"
#include "view/ScreenReader.h"
#include "view/WindowSystem.h"

#include <iostream>

const char* const Application::noDisplayMessage = view::noWindowSystemMessage;

const char* const Application::alreadyRunningMessage =
    "Reflashor by Korvane is already running; this automatic run updated nothing";

Application::Application() = default;

Application::~Application()
{
    // The engine's thread sends through the MIDI link and posts to the controller, so it is stopped
    // (by the engine's destructor) before either goes, even in the middle of an update.
    downloader.reset();
    midi.reset();
    firmware.reset();
    controller.reset();
    model.reset();
    mainWindow.reset();
    screenReader.reset();
}

bool Application::isAutomaticMode (const juce::StringArray& arguments)
{
    return arguments.size() == 1 && arguments[0].equalsIgnoreCase ("--autoupdate");
}

juce::String Application::outcomeLine (const juce::String& deviceLine, const juce::String& statusLine)
{
    // The status line reads "Status: " alone once an update has cleared it: that says nothing.
    if (statusLine.fromFirstOccurrenceOf (":", false, false).trim().isEmpty())
        return deviceLine;

    return deviceLine + "; " + statusLine;
}

std::unique_ptr<midi::MidiIf> Application::createMidiLink()
{
    return std::make_unique<midi::Midi>();
}

void Application::initialise (const juce::String&)
{
    // The mode is read from the arguments as the platform splits them, not from the parameter text:
    // on Windows that text is the raw command line, quotes and trailing blanks included.
    initialised = true;
    automatic = isAutomaticMode (getCommandLineParameterArray());
    const auto interactive = ! automatic;

    // Without a screen the framework cannot place a window, and a caller of the automatic mode would
    // otherwise get no answer at all. Nothing is built: the program says why and ends as a failure.
    if (! view::MainUI::isDisplayAvailable())
    {
        std::cerr << noDisplayMessage << std::endl;
        setApplicationReturnValue (-1);
        quit();
        return;
    }

    // The framework runs the loop once this returns. Until then it counts the program as starting up,
    // and its Windows accessibility answers no screen reader then: a loop run in here would keep the
    // window unreadable for its whole life.
    assemble (interactive);
}

void Application::assemble (bool interactive)
{
    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>();
    screenReader = view::ScreenReaderBridge::create();
    mainWindow = std::make_unique<view::MainUI> (controller.get());
    model = std::make_unique<model::Model> (controller.get(), firmware.get());
    midi = createMidiLink();
    downloader = std::make_unique<downloader::Downloader> (controller.get(), midi.get(), ! interactive);

    controller->setModel (model.get());
    controller->setView (mainWindow.get());
    controller->setDownloader (downloader.get());

    controller->start (interactive ? 1 : 0);
}

void Application::shutdown()
{
    juce::Thread::sleep (200);

    if (controller != nullptr)
    {
        // The framework can end the loop without the controller's close request: at Ctrl+C on Linux
        // (its SIGINT handler quits at once), and on Windows when the session ends or WM_QUIT arrives.
        // The controller settles the code for those ends as for its own.
        controller->settleExitCode();
        setApplicationReturnValue (controller->getExitCode());

        // A script's log then says why it got what it got, in the window's own words.
        if (automatic)
            std::cerr << outcomeLine (mainWindow->getDeviceLine(), mainWindow->getStatusLine()) << std::endl;

        return;
    }

    // The framework ends a second instance before initialise, then comes here. An automatic caller
    // must not read that as a successful update; an interactive start keeps the plain 0.
    if (! initialised && isAutomaticMode (getCommandLineParameterArray()))
    {
        std::cerr << alreadyRunningMessage << std::endl;
        setApplicationReturnValue (-1);
    }

    // Otherwise nothing was assembled (no screen): the return value stays as initialise left it.
}
