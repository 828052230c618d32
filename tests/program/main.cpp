#include "program/ChildProcess.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The programs under test open a window, so they need an X server. Without one at hand, a private
    // Xvfb serves this run. Not on display 0: without DISPLAY the framework tries ":0", and a test
    // that takes DISPLAY away must not find a server there.
    std::unique_ptr<program_test::ChildProcess> xvfb;
    const auto* display = std::getenv ("DISPLAY");

    for (int n = 100; (display == nullptr || *display == 0) && n < 200; ++n)
    {
        const auto number = std::to_string (n);

        if (::access (("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0)
            continue;

        // It writes the number once it is ready, or ends when the display is taken after all.
        xvfb = std::make_unique<program_test::ChildProcess>();
        xvfb->start ({ "/usr/bin/Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", "1280x1024x24",
                       "-noreset", "-nolisten", "tcp" });

        if (xvfb->waitForOutput ("\n", 10000))
        {
            ::setenv ("DISPLAY", (":" + number).c_str(), 1);
            break;
        }
    }

    // Some rows run the update engine in this process. A test binary has no application object; JUCE
    // is told so before it starts (see tests/main.cpp).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
