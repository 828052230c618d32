#include "app/Application.h"

Application::~Application() = default;

bool Application::isAutomaticMode (const juce::String& commandLineParameters)
{
    return commandLineParameters.equalsIgnoreCase ("--autoupdate");
}

void Application::initialise (const juce::String& commandLineParameters)
{
    juce::ignoreUnused (isAutomaticMode (commandLineParameters));

    // The loop runs here, not in the framework: initialise returns once a quit request has ended it.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::shutdown()
{
    juce::Thread::sleep (200);
}
