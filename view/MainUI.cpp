#include "view/MainUI.h"

#include "view/Screen.h"
#include "view/WindowIcon.h"

namespace view
{

namespace
{
    constexpr int windowWidth = 650;
    constexpr int windowHeight = 270;
} // namespace

// Without a screen the window is not put on the desktop, where the framework could not place it.
MainUI::MainUI (controller::ControllerIF* controllerToUse)
    : ViewInterface (controllerToUse),
      juce::DocumentWindow ("Firmware Updater", juce::Colour (0xff0e222c), juce::DocumentWindow::closeButton,
                            view::isDisplayAvailable())
{
    // The panel installs the program's look and feel as the default.
    panel = std::make_unique<Updater> (controllerToUse);

    // Resizable but held at one size by the limits below, so the panel's layout never has to stretch.
    setResizable (true, false);
    setContentOwned (panel.get(), false);

    // A window that keeps the keyboard focus for itself has nowhere to move it with Tab: when the window
    // system gives it the focus, the framework passes that on to the panel instead.
    setWantsKeyboardFocus (false);
    setVisible (true);
    centreWithSizeSafely (*this, windowWidth, windowHeight);
    setResizeLimits (windowWidth, windowHeight, windowWidth, windowHeight);
    setUsingNativeTitleBar (true);
    showWindowIcon (*this);
}

MainUI::~MainUI() = default;

void MainUI::processMessage (const message::BaseMessage& m)
{
    if (m.getMessageType() == message::idOf (message::MessageType::HelpResponse))
    {
        // The new window is built before the old one goes, so the program's look and feel stays the
        // default throughout.
        auto newWindow = std::make_unique<HelpWindow> (static_cast<const message::HelpResponse&> (m).getText());
        helpWindow = std::move (newWindow);
        return;
    }

    panel->forwardMessage (m);
}

void MainUI::closeButtonPressed()
{
    // The controller decides when the program ends; the window stays as it is.
    controller->sendMessage (new message::CloseRequest());
}

std::unique_ptr<juce::ComponentTraverser> MainUI::createFocusTraverser()
{
    if (panel == nullptr)
        return juce::DocumentWindow::createFocusTraverser();

    return panel->createFocusTraverser();
}

juce::String MainUI::getDeviceLine() const { return panel->getDeviceLine(); }
juce::String MainUI::getStatusLine() const { return panel->getStatusLine(); }

void MainUI::moved()
{
    juce::DocumentWindow::moved();
    holdClientSize();
}

void MainUI::resized()
{
    juce::DocumentWindow::resized();
    holdClientSize();
}

// The framework counts the frame that a window manager draws around a native window in that window's
// size limits: it hands the window manager the limits less the frame, and the client area comes out
// that much smaller. The frame is known only once the window manager has taken the window over (it
// moves the window then), so from there on the limits carry it, and the panel keeps the whole
// 650 x 270. Without a window manager there is no frame and the limits stay as they are.
void MainUI::holdClientSize()
{
    if (! isUsingNativeTitleBar())
        return;

    juce::BorderSize<int> frame;

    if (auto* peer = getPeer())
        if (const auto frameSize = peer->getFrameSizeIfPresent())
            frame = *frameSize;

    const auto width = windowWidth + frame.getLeftAndRight();
    const auto height = windowHeight + frame.getTopAndBottom();

    if (auto* limits = getConstrainer())
        if (limits->getMinimumWidth() == width && limits->getMaximumWidth() == width
            && limits->getMinimumHeight() == height && limits->getMaximumHeight() == height)
            return;

    setResizeLimits (width, height, width, height);
}

bool MainUI::isDisplayAvailable()
{
    return view::isDisplayAvailable();
}

} // namespace view
