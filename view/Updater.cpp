#include "view/Updater.h"

#include "pedal/BootMode.h"
#include "view/ScreenReader.h"

#include <algorithm>
#include <cmath>

namespace view
{

namespace
{

/** The framework's bar, as a screen reader meets it: named "Update progress", its value the percentage
    that the bar shows ("42%"), or nothing while it shows its busy stripes (a value past the end). */
class UpdateProgressBar final : public juce::ProgressBar
{
public:
    explicit UpdateProgressBar (double& progressToShow)
        : juce::ProgressBar (progressToShow), shown (progressToShow)
    {
        setTitle ("Update progress");
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (
            *this, juce::AccessibilityRole::progressBar, juce::AccessibilityActions(),
            juce::AccessibilityHandler::Interfaces { std::make_unique<ShownPercentage> (shown) });
    }

    /** The figure the bar draws for a value: its percentage, or "" outside 0..1. */
    static juce::String figureFor (double value)
    {
        return value >= 0.0 && value <= 1.0 ? juce::String (juce::roundToInt (value * 100.0)) + "%" : juce::String();
    }

private:
    class ShownPercentage final : public juce::AccessibilityValueInterface
    {
    public:
        explicit ShownPercentage (const double& value) : progress (value) {}

        bool isReadOnly() const override { return true; }
        double getCurrentValue() const override { return progress >= 0.0 ? juce::jmin (100, juce::roundToInt (progress * 100.0)) : 0; }
        juce::String getCurrentValueAsString() const override { return figureFor (progress); }
        void setValue (double) override {}
        void setValueAsString (const juce::String&) override {}
        AccessibleValueRange getRange() const override { return { { 0.0, 100.0 }, 1.0 }; }

    private:
        const double& progress;
    };

    double& shown;
};

/** The panel's parts in a fixed order, whatever their state; the framework's own order leaves out what is
    disabled. */
class FixedOrder final : public juce::ComponentTraverser
{
public:
    FixedOrder (juce::Component& ownerToUse, std::vector<juce::Component*> partsInOrder)
        : owner (ownerToUse), parts (std::move (partsInOrder))
    {
    }

    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        const auto all = getAllComponents (parent);
        return all.empty() ? nullptr : all.front();
    }

    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }

    // The window that holds the panel lists the same parts (see MainUI): a screen reader meets them as
    // the window's own, as in any dialog.
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override
    {
        if (parent == nullptr || (parent != &owner && ! parent->isParentOf (&owner)))
            return {};

        std::vector<juce::Component*> shown;

        for (auto* part : parts)
            if (part != nullptr && part->isVisible() && part->isAccessible())
                shown.push_back (part);

        return shown;
    }

private:
    juce::Component* step (juce::Component* current, int direction)
    {
        const auto all = getAllComponents (&owner);
        const auto at = std::find (all.begin(), all.end(), current);

        if (at == all.end())
            return nullptr;

        const auto index = (at - all.begin()) + direction;
        return index >= 0 && index < (std::ptrdiff_t) all.size() ? all[(std::size_t) index] : nullptr;
    }

    juce::Component& owner;
    std::vector<juce::Component*> parts;
};

} // namespace

bool lineSaysSomething (const juce::String& line)
{
    return line.fromFirstOccurrenceOf (":", false, false).trim().isNotEmpty();
}

Updater::Updater (controller::ControllerIF* controllerToUse)
    : ViewInterface (controllerToUse)
{
    // The members above have already made lookAndFeel the default, so every widget below is drawn by it.

    updateButton = std::make_unique<juce::TextButton> ("update", "click here to update the product");
    addAndMakeVisible (updateButton.get());
    updateButton->addListener (this);
    updateButton->setConnectedEdges (juce::Button::ConnectedOnLeft);

    productLabel = std::make_unique<juce::Label> (juce::String(), "This software updater will update your Firmware");
    addAndMakeVisible (productLabel.get());

    progress = 0.0;
    progressBar = std::make_unique<UpdateProgressBar> (progress);
    addAndMakeVisible (progressBar.get());

    // Attaching puts the caption into this panel, directly above the bar and as wide as it.
    progressLabel = std::make_unique<juce::Label> (juce::String(), "Update progress:");
    progressLabel->attachToComponent (progressBar.get(), false);

    helpButton = std::make_unique<juce::TextButton> ("Help", "click here to get help");
    addAndMakeVisible (helpButton.get());
    helpButton->addListener (this);

    // A click presses a button without giving it the keyboard focus, so a clicked button keeps its
    // own look. The keyboard reaches the buttons through the panel (keyPressed).
    for (auto* button : { updateButton.get(), helpButton.get() })
        button->setMouseClickGrabsKeyboardFocus (false);

    // The window hands its keyboard focus to the panel, which holds it with no button chosen, so a
    // stray Return or space presses nothing the user has not picked. Tab goes round the enabled
    // buttons inside the panel, the update first.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    updateButton->setExplicitFocusOrder (1);
    helpButton->setExplicitFocusOrder (2);

    deviceLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (deviceLabel.get());
    showLine (*deviceLabel, "Device: ");

    statusLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (statusLabel.get());
    showLine (*statusLabel, {});

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// Members go in reverse order: the default look and feel is handed on, then the instance, then the widgets.
Updater::~Updater()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void Updater::resized()
{
    const auto w = getWidth();

    productLabel->setBounds (10, 15, w - 20, 50);
    helpButton->setBounds (w - 104, 2, 94, 30);
    deviceLabel->setBounds (10, productLabel->getBottom(), w - 20, 30);
    statusLabel->setBounds (10, deviceLabel->getBottom(), w - 20, 30);
    updateButton->setBounds (w - 104, statusLabel->getBottom() + 40, 94, 30);
    progressBar->setBounds (10, updateButton->getY(), w - 114, 30);
}

bool Updater::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // From here on the framework outlines the button that has the focus, so the user sees where
        // Return would press. A click never gives a button the focus, so never an outline.
        for (auto* button : { updateButton.get(), helpButton.get() })
            button->setHasFocusOutline (true);

        // Between the buttons the framework moves the focus itself (this returns false). From the panel
        // it cannot: the panel is its own focus container, so Tab goes to its first enabled button and
        // Shift+Tab to its last.
        if (! hasKeyboardFocus (false))
            return false;

        const auto buttons = createKeyboardFocusTraverser()->getAllComponents (this);

        if (! buttons.empty())
            (key.getModifiers().isShiftDown() ? buttons.back() : buttons.front())->grabKeyboardFocus();

        return true;
    }

    // The framework's buttons take Return; space presses the focused one as well, as on every desktop.
    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        for (auto* button : { updateButton.get(), helpButton.get() })
        {
            if (button->hasKeyboardFocus (false) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }
        }
    }

    return false;
}

// Focus moving between the buttons changes nothing for the panel as a whole (it holds the focus before
// and after), so the panel learns which button has it from the desktop.
void Updater::globalFocusChanged (juce::Component* focused)
{
    if (focused == updateButton.get() || focused == helpButton.get())
        lastFocusedButton = static_cast<juce::Button*> (focused);
}

void Updater::focusOfChildComponentChanged (FocusChangeType)
{
    if (! hasKeyboardFocus (false))
        return;

    // The keyboard focus comes to the panel itself when the window opens or comes back to the front. A
    // button that had it before takes it again, as on any desktop: the framework does so itself only when
    // the window lost the focus before the other window took it, which the window system's timing decides.
    if (lastFocusedButton != nullptr && lastFocusedButton->isEnabled() && lastFocusedButton->isShowing())
    {
        lastFocusedButton->grabKeyboardFocus();
        return;
    }

    // Otherwise the focus rests on the panel, with no button chosen, and the framework has just given a
    // screen reader's focus to the panel with it. That says nothing: the screen reader goes on to the
    // first line a user reads. The keyboard stays.
    if (auto* handler = productLabel->getAccessibilityHandler())
        handler->grabFocus();
}

// The panel itself only holds the parts together: it says nothing, and is no stop of its own.
std::unique_ptr<juce::AccessibilityHandler> Updater::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

std::unique_ptr<juce::ComponentTraverser> Updater::createFocusTraverser()
{
    return std::make_unique<FixedOrder> (*this, std::vector<juce::Component*> {
        productLabel.get(), deviceLabel.get(), statusLabel.get(), progressLabel.get(), progressBar.get(),
        updateButton.get(), helpButton.get() });
}

void Updater::setAnnouncementObserver (std::function<void (const juce::String&)> observer)
{
    announcementObserver = std::move (observer);
}

// A line is known to a screen reader by its text; one that says nothing yet is left out rather than
// read as a blank.
void Updater::showLine (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setAccessible (lineSaysSomething (text));
    notifyScreenReader (label, juce::AccessibilityEvent::titleChanged);
    notifyScreenReader (label, juce::AccessibilityEvent::valueChanged);
}

// A change a sighted user sees at a glance is read out, so that a screen reader's user need not go
// looking for it.
void Updater::announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    announceToScreenReader (text, priority);

    if (announcementObserver != nullptr)
        announcementObserver (text);
}

// Every tenth, so that the progress does not drown the device and status lines. A value past the end
// shows the busy stripes and no figure: nothing to read.
void Updater::announceProgress()
{
    if (! (progress >= 0.0 && progress <= 1.0))
        return;

    const auto tenths = (int) std::floor (progress * 10.0 + 1.0e-9);

    // A new update starts from the beginning again.
    if (tenths < announcedTenths)
        announcedTenths = tenths;

    if (tenths <= announcedTenths || tenths == 0)
        return;

    announcedTenths = tenths;
    announce (progressBar->getTitle() + " " + UpdateProgressBar::figureFor (tenths / 10.0),
              juce::AccessibilityHandler::AnnouncementPriority::low);
}

void Updater::buttonClicked (juce::Button* button)
{
    if (button == updateButton.get())
    {
        // The bar falls back to empty at its next timer tick rather than waiting for the first
        // progress report.
        progress = 0.0;
        announcedTenths = 0;
        controller->sendMessage (new message::UpdateRequest());
    }
    else if (button == helpButton.get())
    {
        controller->sendMessage (new message::HelpRequest());
    }
}

void Updater::processMessage (const message::BaseMessage& m)
{
    using message::MessageType;

    switch (static_cast<MessageType> (m.getMessageType()))
    {
        case MessageType::ProductInfoResponse:
            productLabel->setText (static_cast<const message::ProductInfoResponse&> (m).getText(),
                                   juce::dontSendNotification);

            notifyScreenReader (*productLabel, juce::AccessibilityEvent::titleChanged);
            break;

        case MessageType::UpdateButtonEnable:
            updateButton->setEnabled (true);
            refreshScreenReader (*updateButton);
            break;

        case MessageType::UpdateButtonDisable:
            updateButton->setEnabled (false);
            refreshScreenReader (*updateButton);
            break;

        case MessageType::TextMessage:
            showLine (*statusLabel, "Status: " + static_cast<const message::TextMessage&> (m).getText());

            if (lineSaysSomething (statusLabel->getText()))
                announce (statusLabel->getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);

            break;

        case MessageType::ProgressUpdate:
            // Taken as it comes: values past 1.0 near the end make the bar show its busy stripes. The bar
            // draws the value its own timer last read (every 30 ms while it shows), so this repaint
            // draws that one again; the new value appears at the timer's next tick.
            progress = static_cast<const message::ProgressUpdate&> (m).getProgress();
            progressBar->repaint();
            refreshScreenReader (*progressBar);
            announceProgress();
            break;

        case MessageType::DeviceNotFound:
            showLine (*deviceLabel, "Device: Not found");
            announce (deviceLabel->getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);
            break;

        case MessageType::DeviceFound:
        {
            const auto& name = static_cast<const message::DeviceFound&> (m).getDeviceName();
            showLine (*deviceLabel, "Device: " + name);
            announce (deviceLabel->getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);

            if (! pedal::isBootModeName (name))
            {
                showLine (*statusLabel, "Status: Device is not in boot mode");
                announce (statusLabel->getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);
            }

            break;
        }

        // Nothing else concerns the panel.
        case MessageType::HelpRequest:
        case MessageType::HelpResponse:
        case MessageType::CloseRequest:
        case MessageType::UpdateRequest:
        case MessageType::ProductInfoRequest:
        case MessageType::NextPackageRequest:
        case MessageType::NextPackageResponse:
        case MessageType::ModelIdRequest:
        case MessageType::ModelIdResponse:
        case MessageType::SVNUpdate:
        case MessageType::SVNNumberRequest:
        case MessageType::UpdateStatus:
        default:
            break;
    }
}

} // namespace view
