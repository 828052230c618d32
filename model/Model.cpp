/*
 * Serves the firmware image one message at a time and answers the controller's requests about it.
 * The constructor walks the image once to count its packages, then rewinds; from there cursor,
 * bytesConsumed and nextIndex hold the reading position, which a NextPackageRequest moves on and
 * an UpdateRequest sets back to the start. cursor and bytesConsumed must move together, since the
 * bytes left are worked out from bytesConsumed but read at cursor. The firmware object is not
 * deleted here and must outlive the model.
 */
#include "model/Model.h"

#include "pedal/SysExFormat.h"

namespace model
{

namespace
{
// The empty first and last entries give the joined text a line break at each end.
const char* const helpLines[] = {
    "",
    "Firmware Update Procedure.",
    "The procedure requires a PC or Mac machine with a standard USB Interface and a 9V/100mA DC power supply.",
    "",
    "Do following steps before you start the firmware update application on your machine:",
    "",
    " 1. Unplug all cables from the pedal.",
    " 2. Connect the pedal to your machine with the USB cable.",
    " 3. Insert a jack cable into the input",
    " 4. Press and hold the footswitch on the pedal.",
    " 5. Insert a DC plug with 9V/100mA power supply.",
    " 6. Release the footswitch.",
    "",
    "Now your machine should recognize the pedal which is ready to receive a new firmware:",
    "",
    " 7. Launch the firmware update application (where you are now).",
    " 8. If device lists: Zarmin3 Boot, you are ready to FWupdate. If not, retry the previous steps.",
    " 9. Press the update button.",
    "10. Wait for the progress bar to reach 100% and for the pedal to automatically restart.",
    "",
    "Trouble Shooting:",
    " - Please quit any MIDI related application on your machine as it might interfere with the fwupdater.",
    "",
};
} // namespace

Model::Model (controller::ControllerIF* controllerToUse, FirmwareBaseClass* firmwareToUse)
    : ModelInterface (controllerToUse), firmware (firmwareToUse)
{
    cursor = imageStart();

    // nextPackageLength() is at least 1 while bytes remain, so the walk ends. Bytes after the last
    // F7h count as one more package: two messages of 9 bytes and 2 loose bytes make 3.
    while (bytesConsumed < imageSize())
    {
        const auto length = nextPackageLength();
        bytesConsumed += length;
        cursor += length;
        ++packageCount;
    }

    rewind();
}

Model::~Model() = default;

const juce::uint8* Model::imageStart() const
{
    return firmware != nullptr ? firmware->getData() : nullptr;
}

juce::uint32 Model::imageSize() const
{
    // A null image or a negative size would otherwise let the scan wander through memory.
    if (imageStart() == nullptr)
        return 0;

    return (juce::uint32) juce::jmax (0, firmware->getSize());
}

juce::uint32 Model::nextPackageLength() const
{
    return (juce::uint32) pedal::messageLength (cursor, imageSize() - bytesConsumed);
}

// At the end of the image this returns an empty array and leaves the position alone, so it can be
// called again. The array holds a copy of the bytes. nextIndex is not touched here;
// processMessage() counts it.
juce::Array<juce::uint8> Model::getNextPackage()
{
    if (bytesConsumed >= imageSize())
        return {};

    const auto length = nextPackageLength();
    juce::Array<juce::uint8> package (cursor, (int) length);
    bytesConsumed += length;
    cursor += length;
    return package;
}

juce::String Model::getName()
{
    return firmware != nullptr ? firmware->getName() : juce::String();
}

juce::String Model::getVersion()
{
    return firmware != nullptr ? firmware->getVersion() : juce::String();
}

juce::String Model::getSVNNumberText()
{
    return firmware != nullptr ? juce::String (firmware->getSVNNumber()) : juce::String();
}

juce::String Model::getHelpText()
{
    juce::StringArray lines;

    for (auto* line : helpLines)
        lines.add (line);

    return lines.joinIntoString ("\n");
}

// packageCount keeps its value, as it depends on the image and not on the position.
void Model::rewind()
{
    cursor = imageStart();
    nextIndex = 0;
    bytesConsumed = 0;
}

void Model::processMessage (const message::BaseMessage& m)
{
    using message::MessageType;
    using message::idOf;

    switch (m.getMessageType())
    {
        case idOf (MessageType::HelpRequest):
            controller->sendMessage (new message::HelpResponse (getHelpText()));
            break;

        case idOf (MessageType::UpdateRequest):
            // Nothing is sent back; the next NextPackageRequest gets index 0 and the first package
            // again.
            rewind();
            break;

        case idOf (MessageType::ProductInfoRequest):
            controller->sendMessage (new message::ProductInfoResponse ("This software updater will update your " + getName()
                                                                       + " firmware to version " + getVersion()));
            break;

        case idOf (MessageType::NextPackageRequest):
        {
            // Taken before the count goes up: an image of 3 packages answers with index 0, 1 and
            // 2, then with index 3 and an empty package, so an index equal to packageCount marks
            // the end.
            const auto index = nextIndex;
            const auto package = getNextPackage();
            controller->sendMessage (new message::NextPackageResponse (index, packageCount, package));
            ++nextIndex;
            break;
        }

        case idOf (MessageType::ModelIdRequest):
        {
            // An image too short to hold a model identifier answers 0 rather than a byte from beyond it.
            const auto id = imageSize() > (juce::uint32) pedal::offset::model ? imageStart()[pedal::offset::model] : (juce::uint8) 0;
            controller->sendMessage (new message::ModelIdResponse (id));
            break;
        }

        case idOf (MessageType::SVNNumberRequest):
            controller->sendMessage (new message::SVNUpdate (message::sourceImage, getVersion()));
            break;

        default:
            break;
    }
}

} // namespace model
