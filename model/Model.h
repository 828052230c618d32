#pragma once

#include "controller/ModelInterface.h"
#include "model/Firmware.h"

namespace model
{

/** Hands out the firmware image package by package (one SysEx message each) and answers every question
    about the image. Lives on the message thread; replies go to the controller as new messages. */
class Model final : public ModelInterface
{
public:
    Model (controller::ControllerIF* controllerToUse, FirmwareBaseClass* firmwareToUse);
    ~Model() override;

    void processMessage (const message::BaseMessage& m) override;

    juce::Array<juce::uint8> getNextPackage() override;
    juce::String getName() override;
    juce::String getVersion() override;
    juce::String getSVNNumberText() override;
    juce::String getHelpText() override;
    void rewind() override;

    int getPackageCount() const noexcept { return packageCount; }

private:
    /** The image's first byte, or null when there is no image to read. */
    const juce::uint8* imageStart() const;

    /** The image's length, 0 when there is no image to read. */
    juce::uint32 imageSize() const;

    /** Length of the package at cursor: up to and including the next F7h, or the rest of the image when
        no F7h follows. Never looks past the image's last byte. */
    juce::uint32 nextPackageLength() const;

    juce::int32 nextIndex = 0;
    juce::int32 packageCount = 0;
    juce::uint32 bytesConsumed = 0;
    FirmwareBaseClass* const firmware;
    const juce::uint8* cursor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Model)
};

} // namespace model
