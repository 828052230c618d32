#include "program/ChildProcess.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The programs under test open a window, so they need an X server. Without one at hand, a private
    // Xvfb serves this run; it picks a free display itself and says which.
    program_test::ChildProcess xvfb;
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
    {
        xvfb.start ({ "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp" });

        if (! xvfb.waitForOutput ("\n", 10000))
            return 1;

        ::setenv ("DISPLAY", (":" + xvfb.output().substr (0, xvfb.output().find ('\n'))).c_str(), 1);
    }

    // Some rows run the update engine in this process. A test binary has no application object; JUCE
    // is told so before it starts (see tests/main.cpp).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
