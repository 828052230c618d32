#include "program/ChildProcess.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The programs under test open a window, so they need an X server: a private Xvfb serves this run.
    // Of its own even where a display is at hand: the program takes the keyboard focus as it shows its
    // window, and on a shared server it would take it from the tests that run beside it (and its
    // windows would lie where another test clicks). Not on display 0: without DISPLAY the framework
    // tries ":0", and a test that takes DISPLAY away must not find a server there. Only listing the
    // tests needs none.
    std::unique_ptr<program_test::ChildProcess> xvfb;

    if (! ::testing::GTEST_FLAG (list_tests))
    {
        const auto name = program_test::startPrivateXvfb (xvfb, 100);

        if (! name.empty())
            ::setenv ("DISPLAY", name.c_str(), 1);
    }

    // Some rows run the update engine in this process. A test binary has no application object; JUCE
    // is told so before it starts (see tests/main.cpp).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
