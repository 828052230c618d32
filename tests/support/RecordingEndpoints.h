#pragma once

#include "controller/DownloaderInterface.h"
#include "controller/ModelInterface.h"
#include "controller/ViewInterface.h"
#include "support/MessageLoop.h"

#include <string>
#include <vector>

namespace testing_support
{

/** Which endpoint a message reached. */
enum class Dest
{
    view,
    model,
    downloader,
    self // the controller under test
};

inline const char* nameOf (Dest d)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point here when a destination is added.
    switch (d)
    {
        case Dest::view:       return "view";
        case Dest::model:      return "model";
        case Dest::downloader: return "downloader";
        case Dest::self:       return "controller";
    }

    // Reached only with a value outside the enumerators, such as one cast from an integer.
    return "?";
}

/** One arrival, in the order the framework delivered them across all endpoints. The message is kept
    alive so that its identity (forwarded object or fresh copy) can be checked afterwards. */
struct Arrival
{
    Dest to;
    // A counted reference: the object cannot be freed while the entry exists, so its address
    // cannot be reused by a later message and comparing pointers stays meaningful.
    juce::Message::Ptr message;

    // The cast is unchecked and the pointer must not be null. Entries made by `record` meet both
    // conditions, because it accepts only a `BaseMessage` reference.
    const message::BaseMessage& get() const { return *static_cast<const message::BaseMessage*> (message.get()); }
};

using Journal = std::vector<Arrival>;

// Appends one arrival. The message must live on the heap under JUCE's reference counting, since
// the journal takes a share in it; a message on the stack would be deleted when the last entry
// lets go.
inline void record (Journal& journal, Dest to, const message::BaseMessage& m)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    // The counted pointer needs a non-const object to change its count, hence the cast; the
    // content of the message is left alone.
    journal.push_back ({ to, const_cast<message::BaseMessage*> (&m) });
}

/** A readable form of a message, for failure output. */
inline std::string describe (const message::BaseMessage& m)
{
    using message::MessageType;
    // The raw number is kept so that the default case can still print a type that has no text of
    // its own.
    const auto id = m.getMessageType();
    juce::String s;

    // The type number alone decides which class each case casts to. A new case must therefore name
    // the class that really carries that number, as a static_cast does not check it.
    switch (static_cast<MessageType> (id))
    {
        case MessageType::HelpRequest:         s = "HelpRequest"; break;
        case MessageType::HelpResponse:        s = "HelpResponse(\"" + static_cast<const message::HelpResponse&> (m).getText() + "\")"; break;
        case MessageType::CloseRequest:        s = "CloseRequest"; break;
        case MessageType::UpdateRequest:       s = "UpdateRequest"; break;
        case MessageType::ProductInfoRequest:  s = "ProductInfoRequest"; break;
        case MessageType::ProductInfoResponse: s = "ProductInfoResponse(\"" + static_cast<const message::ProductInfoResponse&> (m).getText() + "\")"; break;
        case MessageType::UpdateButtonEnable:  s = "UpdateButtonEnable"; break;
        case MessageType::UpdateButtonDisable: s = "UpdateButtonDisable"; break;
        case MessageType::TextMessage:         s = "TextMessage(\"" + static_cast<const message::TextMessage&> (m).getText() + "\")"; break;
        case MessageType::NextPackageRequest:  s = "NextPackageRequest"; break;
        case MessageType::NextPackageResponse:
        {
            const auto& r = static_cast<const message::NextPackageResponse&> (m);
            // Only the size of the package is printed, which keeps failure output short: index 3
            // of 632 with 160 bytes reads "NextPackageResponse(3, 632, 160 bytes)".
            s << "NextPackageResponse(" << r.getPackageIndex() << ", " << r.getPackageCount() << ", "
              << r.getPackageData().size() << " bytes)";
            break;
        }
        case MessageType::ProgressUpdate:      s << "ProgressUpdate(" << static_cast<const message::ProgressUpdate&> (m).getProgress() << ")"; break;
        case MessageType::ModelIdRequest:      s = "ModelIdRequest"; break;
        // The cast makes the id print as a decimal number, so a model id of 22h reads as 34.
        case MessageType::ModelIdResponse:     s << "ModelIdResponse(" << (int) static_cast<const message::ModelIdResponse&> (m).getModelId() << ")"; break;
        case MessageType::SVNUpdate:
        {
            const auto& u = static_cast<const message::SVNUpdate&> (m);
            s << "SVNUpdate(source " << u.getSource() << ", \"" << u.getNumber() << "\")";
            break;
        }
        case MessageType::SVNNumberRequest:    s = "SVNNumberRequest"; break;
        case MessageType::DeviceNotFound:      s = "DeviceNotFound"; break;
        case MessageType::DeviceFound:         s = "DeviceFound(\"" + static_cast<const message::DeviceFound&> (m).getDeviceName() + "\")"; break;
        case MessageType::UpdateStatus:        s << "UpdateStatus(" << static_cast<const message::UpdateStatus&> (m).getStatus() << ")"; break;
        default:                               s << "message type " << id; break;
    }

    return s.toStdString();
}

/** A view stand-in that writes every arrival into a shared journal. */
class RecordingView final : public view::ViewInterface
{
public:
    // The controller goes to the base class, while the journal is only referenced and stays the
    // property of the test.
    RecordingView (controller::ControllerIF* c, Journal& j) : view::ViewInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { record (journal, Dest::view, m); }

private:
    Journal& journal;
};

/** A model stand-in: records arrivals; its data operations are never reached through messages. */
class RecordingModel final : public model::ModelInterface
{
public:
    RecordingModel (controller::ControllerIF* c, Journal& j) : model::ModelInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { record (journal, Dest::model, m); }

    // Needed because the interface is abstract; a caller would get an empty package, empty texts
    // and a `rewind` without effect.
    juce::Array<juce::uint8> getNextPackage() override { return {}; }
    juce::String getName() override { return {}; }
    juce::String getVersion() override { return {}; }
    juce::String getSVNNumberText() override { return {}; }
    juce::String getHelpText() override { return {}; }
    void rewind() override {}

private:
    Journal& journal;
};

/** An update-engine stand-in that writes every arrival into a shared journal. */
class RecordingDownloader final : public downloader::DownloaderInterface
{
public:
    RecordingDownloader (controller::ControllerIF* c, Journal& j) : downloader::DownloaderInterface (c), journal (j) {}
    void processMessage (const message::BaseMessage& m) override { record (journal, Dest::downloader, m); }

private:
    Journal& journal;
};

} // namespace testing_support
