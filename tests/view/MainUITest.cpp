#include "WindowTestSupport.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

using message::MessageType;
using namespace view_testing;

namespace
{

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        window = std::make_unique<view::MainUI> (&controller);
    }

    view::Updater& panel() { return dynamic_cast<view::Updater&> (*window->getContentComponent()); }
    juce::Label& statusLabel() { return dynamic_cast<juce::Label&> (*panel().getChildComponent (6)); }

    /** Posts the help text to the window and waits until a help window showing it exists. */
    view::HelpWindow* openHelp (const juce::String& text)
    {
        window->sendMessage (new message::HelpResponse (text));

        view::HelpWindow* opened = nullptr;
        testing_support::pumpUntil ([&]
        {
            for (auto* w : helpWindows())
                if (editorOf (*w).getText() == text)
                    opened = w;

            return opened != nullptr;
        });
        return opened;
    }

    /** The "update" and "Help" buttons, "update" enabled as the controller enables it for a pedal in
        boot mode. */
    std::pair<juce::TextButton*, juce::TextButton*> enabledButtons()
    {
        window->sendMessage (new message::UpdateButtonEnable());
        juce::TextButton* update = nullptr;
        juce::TextButton* help = nullptr;

        for (auto* child : panel().getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "update")
                update = b;
            else if (b != nullptr && b->getButtonText() == "Help")
                help = b;
        }

        if (update != nullptr)
            testing_support::pumpUntil ([&] { return update->isEnabled(); });

        return { update, help };
    }

    testing_support::RecordingController controller;
    std::unique_ptr<view::MainUI> window;
};

TEST_F (MainWindow, IsAFixedSizeWindowWithOnlyACloseButton)
{
    EXPECT_EQ (window->getName(), "Firmware Updater");
    EXPECT_EQ (window->getBounds().getWidth(), 650);
    EXPECT_EQ (window->getBounds().getHeight(), 270);
    EXPECT_LE (std::abs (window->getBounds().getCentreX() - primaryUserArea().getCentreX()), 1);
    EXPECT_LE (std::abs (window->getBounds().getCentreY() - primaryUserArea().getCentreY()), 1);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff0e222c));

    const auto flags = window->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & (juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton), 0);

    // The panel fills the whole client area.
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 650, 270));

    // Whatever the user drags, the window keeps its size.
    for (auto wanted : { juce::Rectangle<int> (100, 100, 900, 600), juce::Rectangle<int> (100, 100, 300, 100) })
    {
        window->setBoundsConstrained (wanted);
        EXPECT_EQ (window->getWidth(), 650);
        EXPECT_EQ (window->getHeight(), 270);
    }
}

TEST_F (MainWindow, PassesViewMessagesOnToThePanel)
{
    window->sendMessage (new message::ModelIdResponse (0x22)); // nobody's business: dropped by the panel
    window->sendMessage (new message::TextMessage ("Erasing"));
    window->sendMessage (new message::UpdateButtonDisable());

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! panel().getChildComponent (0)->isEnabled(); }));
    EXPECT_EQ (statusLabel().getText(), "Status: Erasing");
    EXPECT_TRUE (helpWindows().empty());
    EXPECT_TRUE (controller.received.empty());
}

TEST_F (MainWindow, EachCloseClickSendsOneCloseRequest)
{
    window->userTriedToCloseWindow(); // what the window system's close request reaches
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return controller.received.size() == 1; }));

    window->userTriedToCloseWindow();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return controller.received.size() == 2; }));
    ASSERT_TRUE (testing_support::drainMessages());

    EXPECT_EQ (controller.count (MessageType::CloseRequest), 2);
    EXPECT_EQ (controller.received.size(), 2u);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
}

TEST_F (MainWindow, HelpTextOpensAWindowThatTheNextOneReplaces)
{
    auto* first = openHelp ("\nfirst");
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getName(), "Firmware Update Help");
    juce::Component::SafePointer<view::HelpWindow> firstAlive (first);

    // Closed by the user: hidden, kept until replaced.
    first->userTriedToCloseWindow();
    EXPECT_FALSE (first->isVisible());
    EXPECT_NE (firstAlive.getComponent(), nullptr);

    auto* second = openHelp ("\nsecond");
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (firstAlive.getComponent(), nullptr);
    EXPECT_EQ (helpWindows(), std::vector<view::HelpWindow*> { second });
    EXPECT_TRUE (second->isVisible());

    // The help text never reaches the panel, and nothing is sent to the controller.
    EXPECT_EQ (statusLabel().getText(), "");
    EXPECT_TRUE (controller.received.empty());
}

TEST_F (MainWindow, DestroyingItTakesTheHelpWindowAndThePanelAlong)
{
    ASSERT_NE (openHelp ("\nhelp"), nullptr);
    juce::Component::SafePointer<view::HelpWindow> help (helpWindows().front());
    juce::Component::SafePointer<juce::Component> content (&panel());

    window.reset(); // a second deletion of the panel would crash or be reported by the leak detector

    EXPECT_EQ (help.getComponent(), nullptr);
    EXPECT_EQ (content.getComponent(), nullptr);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST_F (MainWindow, DefaultLookAndFeelIsAlwaysALivingInstance)
{
    auto* panelOwn = &juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_TRUE (isProgramLookAndFeel (*panelOwn));
    EXPECT_EQ (&panel().getLookAndFeel(), panelOwn);

    // Each help window installs its own; the replaced one's going leaves the newest in place.
    ASSERT_NE (openHelp ("\nfirst"), nullptr);
    auto* firstOwn = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (firstOwn, panelOwn);
    EXPECT_TRUE (isProgramLookAndFeel (*firstOwn));

    ASSERT_NE (openHelp ("\nsecond"), nullptr);
    auto* secondOwn = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (secondOwn, panelOwn);
    EXPECT_TRUE (isProgramLookAndFeel (*secondOwn));

    // A help window that goes while the main window lives on hands the default back.
    {
        view::HelpWindow extra ("\nextra");
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), secondOwn);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondOwn);
    EXPECT_EQ (&editorOf (*helpWindows().front()).getLookAndFeel(), secondOwn);

    // The panel still draws, with a living instance.
    const auto image = panel().createComponentSnapshot (panel().getLocalBounds());
    EXPECT_EQ (image.getWidth(), 650);

    // Once the whole view is gone, the framework's own look and feel is the default again.
    window.reset();
    EXPECT_FALSE (isProgramLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel()));
}

//==============================================================================
/** Run in a child process with a DISPLAY whose server does not exist (see below). */
TEST (MainWindowWithoutDisplay, DISABLED_BuildsAndEndsWithoutCrashing)
{
    ASSERT_FALSE (view::MainUI::isDisplayAvailable());

    testing_support::RecordingController controller;
    auto window = std::make_unique<view::MainUI> (&controller);

    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_EQ (window->getWidth(), 650);
    EXPECT_EQ (window->getHeight(), 270);

    window->sendMessage (new message::HelpResponse ("\nhelp"));
    window->sendMessage (new message::TextMessage ("still here"));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return helpWindows().size() == 1; }));
    ASSERT_EQ (helpWindows().size(), 1u);
    EXPECT_EQ (helpWindows().front()->getWidth(), 550);
    EXPECT_EQ (helpWindows().front()->getHeight(), 400);

    window.reset();
    EXPECT_FALSE (isProgramLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel()));
}

TEST (MainWindowWithoutDisplay, NeitherWindowCrashesWhenNoServerCanBeOpened)
{
    // The framework reads DISPLAY when it starts, so the case runs in a process of its own.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "DISPLAY=:4093", self.toRawUTF8(),
                                                  "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=MainWindowWithoutDisplay.DISABLED_BuildsAndEndsWithoutCrashing" }));

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
    EXPECT_FALSE (output.contains ("Leaked objects")) << output;
}

} // namespace

namespace
{

// The framework's focus outline is a component of its own laid over the focused one, in its parent.
bool hasOutlineAround (const juce::Component& c)
{
    for (auto* sibling : c.getParentComponent()->getChildren())
        if (sibling != &c && sibling->isVisible() && sibling->getBounds() == c.getBounds()
            && dynamic_cast<juce::Button*> (sibling) == nullptr)
            return true;

    return false;
}

/** Clicks the middle of a component as the window system delivers a click, through the window's peer. */
void click (juce::ComponentPeer& peer, juce::Component& c)
{
    const auto at = peer.globalToLocal (c.getScreenBounds().getCentre().toFloat());

    for (auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
}

/** The window as the program opens it, working, with the keyboard focus a window manager would give it.
    Under the bare X server of these tests there is no window manager, so nobody else gives that focus:
    the helper does what one does, setting the X input focus on the window (the peer's grabFocus), and
    again should another window on the same server take it. Where the keyboard focus goes then is the
    framework's own answer to the focus event; no component is handed it. The program under a real
    window manager: Keyboard.TabAndReturnAloneOpenTheHelpWindowUnderOpenbox. */
bool windowIsActive (juce::DocumentWindow& window)
{
    return testing_support::pumpUntil ([&]
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return false;

        if (peer->isFocused() && window.hasKeyboardFocus (true))
            return true;

        peer->grabFocus();
        return false;
    }, 5000, 20);
}

/** A key as the window system delivers it, through the window's peer, to the active window. */
void press (juce::DocumentWindow& window, const juce::KeyPress& key)
{
    ASSERT_TRUE (windowIsActive (window));
    window.getPeer()->handleKeyPress (key);
    testing_support::drainMessages();
}

const juce::KeyPress tab (juce::KeyPress::tabKey);
const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress space (juce::KeyPress::spaceKey);
const juce::KeyPress returnKey (juce::KeyPress::returnKey);

/** Which of the two buttons has the keyboard focus, by its text; "" when neither. */
juce::String focusedButton (juce::TextButton& update, juce::TextButton& help)
{
    return update.hasKeyboardFocus (false) ? "update" : help.hasKeyboardFocus (false) ? "Help" : "";
}

// The keyboard alone works the window from the moment it opens. The focus starts on no button, so
// Return and space press nothing the user has not picked; Tab goes to the first enabled button (the
// update first) and round the enabled ones, Shift+Tab the other way; space and Return press the focused
// one. Where the focus goes, the framework's outline goes too.
TEST_F (MainWindow, KeyboardAloneReachesAndPressesTheEnabledButtons)
{
    auto [update, help] = enabledButtons();
    ASSERT_TRUE (update != nullptr && help != nullptr);

    // As the controller starts the program: no pedal in boot mode yet.
    window->sendMessage (new message::UpdateButtonDisable());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! update->isEnabled(); }));

    ASSERT_TRUE (windowIsActive (*window));
    EXPECT_TRUE (panel().hasKeyboardFocus (false));

    press (*window, returnKey);
    press (*window, space);
    EXPECT_TRUE (controller.received.empty());

    // Help alone is enabled: Tab and Shift+Tab stay on it.
    for (const auto& key : { tab, tab, shiftTab })
    {
        press (*window, key);
        EXPECT_EQ (focusedButton (*update, *help), "Help");
    }

    testing_support::pumpFor (100); // the framework places the outline on an asynchronous update
    EXPECT_TRUE (hasOutlineAround (*help));

    press (*window, space);
    EXPECT_EQ (controller.count (MessageType::HelpRequest), 1);
    press (*window, returnKey);
    EXPECT_EQ (controller.count (MessageType::HelpRequest), 2);

    // A pedal in boot mode: the update joins the round, ahead of Help.
    window->sendMessage (new message::UpdateButtonEnable());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return update->isEnabled(); }));

    const std::pair<juce::KeyPress, juce::String> round[] = {
        { tab, "update" }, { tab, "Help" }, { tab, "update" }, { shiftTab, "Help" }, { shiftTab, "update" },
    };

    for (const auto& [key, expected] : round)
    {
        press (*window, key);
        EXPECT_EQ (focusedButton (*update, *help), expected);
    }

    testing_support::pumpFor (100);
    EXPECT_TRUE (hasOutlineAround (*update));
    EXPECT_FALSE (hasOutlineAround (*help));

    press (*window, returnKey);
    EXPECT_EQ (controller.count (MessageType::UpdateRequest), 1);
    EXPECT_EQ (controller.count (MessageType::HelpRequest), 2);
    EXPECT_EQ (controller.received.size(), 3u);
}

// With the update enabled from the start, the first Tab goes to it and the first Shift+Tab to Help;
// space presses the button reached.
TEST_F (MainWindow, FromTheOpenedWindowTabGoesToTheFirstButtonShiftTabToTheLast)
{
    const std::pair<juce::KeyPress, juce::String> firstKeys[] = { { tab, "update" }, { shiftTab, "Help" } };

    for (const auto& [key, expected] : firstKeys)
    {
        SCOPED_TRACE (key.getTextDescription());
        window = std::make_unique<view::MainUI> (&controller);
        controller.received.clear();
        auto [update, help] = enabledButtons();
        ASSERT_TRUE (update != nullptr && help != nullptr && update->isEnabled());

        press (*window, key);
        EXPECT_EQ (focusedButton (*update, *help), expected);

        press (*window, space);
        EXPECT_EQ (controller.count (expected == "update" ? MessageType::UpdateRequest : MessageType::HelpRequest), 1);
        EXPECT_EQ (controller.received.size(), 1u);
    }
}

// A mouse click presses a button without giving it the keyboard focus, so the clicked button keeps the
// look it is drawn with and gains no outline, before the keyboard has been used and after.
TEST_F (MainWindow, AClickedButtonIsNotOutlined)
{
    auto [update, help] = enabledButtons();
    ASSERT_TRUE (update != nullptr && help != nullptr && update->isEnabled());
    ASSERT_TRUE (windowIsActive (*window));
    auto* peer = window->getPeer();

    click (*peer, *help);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return controller.count (MessageType::HelpRequest) == 1; }));
    testing_support::pumpFor (100);
    EXPECT_EQ (focusedButton (*update, *help), "");
    EXPECT_FALSE (hasOutlineAround (*help));

    // Keyboard first: the focus, outlined, on Help.
    press (*window, tab);
    press (*window, tab);
    ASSERT_EQ (focusedButton (*update, *help), "Help");

    click (*peer, *update);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return controller.count (MessageType::UpdateRequest) == 1; }));
    testing_support::pumpFor (100);
    EXPECT_FALSE (update->hasKeyboardFocus (false));
    EXPECT_FALSE (hasOutlineAround (*update));
}

} // namespace
