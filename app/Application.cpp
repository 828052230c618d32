#include "app/Application.h"

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"
#include "view/MainUI.h"

#include <iostream>

const char* const Application::noDisplayMessage =
    "Reflashor by Korvane needs a graphical display, but none could be opened (is DISPLAY set?)";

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
}

bool Application::isAutomaticMode (const juce::String& commandLineParameters)
{
    return commandLineParameters.equalsIgnoreCase ("--autoupdate");
}

std::unique_ptr<midi::MidiIf> Application::createMidiLink()
{
    return std::make_unique<midi::Midi>();
}

void Application::initialise (const juce::String& commandLineParameters)
{
    const auto interactive = ! isAutomaticMode (commandLineParameters);

    // Without a screen the framework cannot place a window, and a caller of the automatic mode would
    // otherwise get no answer at all. Nothing is built: the program says why and ends as a failure.
    if (! view::MainUI::isDisplayAvailable())
    {
        std::cerr << noDisplayMessage << std::endl;
        setApplicationReturnValue (-1);
        quit();
        return;
    }

    assemble (interactive);

    // The loop runs here, not in the framework: initialise returns once a quit request has ended it.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::assemble (bool interactive)
{
    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>();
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

    // With nothing assembled (a second instance, or no screen) the return value stays as it is.
    if (controller != nullptr)
        setApplicationReturnValue (controller->getExitCode());
}
