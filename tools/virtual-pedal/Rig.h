#pragma once

#include "ObservedPorts.h"
#include "VirtualPedal.h"

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"

namespace virtual_pedal
{

/** The program's components without its window, wired to a virtual pedal: the model over the built-in
    image (or another), the MIDI link over in-memory ports that are observed, and the update engine,
    linked to a controller and a view that the caller brings, in the order and the way the application
    links them. The application's own assembly stays where it is; this serves the tests and the
    benchmark, which need the same wiring without the program's window and its framework.

    Declare the controller and the view before the rig: the rig's destructor stops the engine's thread,
    which posts to the controller, before anything else of its own goes. */
class Rig final
{
public:
    struct Setup
    {
        VirtualPedal::Options pedal;
        midi::Midi::Options link;
        downloader::Downloader::Options engine;
        bool automatic = false;

        /** The image the model hands out; null: the built-in one. Must outlive the rig. */
        FirmwareBaseClass* image = nullptr;

        /** Hooks on what passes the pedal's ports (see HookedPedalPorts). */
        std::function<void (const juce::MidiMessage&)> afterPedalReceives;
        std::function<bool (const juce::MidiMessage&)> beforePedalSends;
    };

    /** Makes the ports and starts the pedal on them; builds none of the program's components yet. */
    explicit Rig (Setup setupToUse);
    ~Rig();

    /** Whether the pedal's ports could be made. */
    bool isPedalReady() const noexcept { return pedalReady; }

    /** Builds the model, the link and the engine and links them with the controller and the view (which
        may be null) as the application does. Starts nothing. */
    void wire (controller::Controller& controller, view::ViewInterface* view);

    /** Builds the model, the link and the engine around a stand-in for the controller, which routes
        their messages by itself. */
    void wire (controller::ControllerIF& standIn);

    /** What the application does last: the controller posts its first requests in the mode's way.
        Only after wiring a controller. */
    void start();

    /** The engine (its thread stopped first), the link and the model go, as at the program's end. */
    void unwire();

    /** The image the model hands out, cut into its messages. */
    std::vector<juce::Array<juce::uint8>> imageMessages();

    const Setup setup;
    MemoryPortSystem system;
    ObservedPorts ports { system };
    MemoryPedalPorts memoryPedalPorts { system };
    HookedPedalPorts pedalPorts { memoryPedalPorts };
    VirtualPedal pedal;
    FirmwareClass builtInImage;
    FirmwareBaseClass& image;

    controller::ControllerIF* controller = nullptr;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<midi::Midi> link;
    std::unique_ptr<downloader::Downloader> engine;

private:
    controller::Controller* linkedController = nullptr;
    bool pedalReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rig)
};

} // namespace virtual_pedal
