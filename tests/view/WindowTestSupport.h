#pragma once

#include "view/HelpWindow.h"
#include "view/MainUI.h"

#include <gtest/gtest.h>

namespace view_testing
{

/** Real windows need a screen; ./test.sh provides one through Xvfb. */
#define SKIP_WITHOUT_DISPLAY()                                                                                 \
    if (! view::MainUI::isDisplayAvailable())                                                                  \
        GTEST_SKIP() << "no X display (DISPLAY unset or its server cannot be opened); run under xvfb-run"

/** The help windows alive right now, in the framework's order of top-level windows. */
inline std::vector<view::HelpWindow*> helpWindows()
{
    std::vector<view::HelpWindow*> result;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<view::HelpWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            result.push_back (w);

    return result;
}

inline juce::TextEditor& editorOf (view::HelpWindow& w)
{
    return dynamic_cast<juce::TextEditor&> (*w.getContentComponent()->getChildComponent (0));
}

inline bool isProgramLookAndFeel (const juce::LookAndFeel& lf)
{
    return dynamic_cast<const korvane_LookAndFeel*> (&lf) != nullptr;
}

inline juce::Rectangle<int> primaryUserArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

} // namespace view_testing
