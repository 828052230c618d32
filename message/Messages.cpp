#include "message/Messages.h"

namespace message
{

// Each comparison reads the other message's payload only once its type identifier has matched, so the
// cast always names the other message's own kind.

bool DeviceFound::operator== (const BaseMessage& other) const
{
    return other.getMessageType() == idOf (MessageType::DeviceFound)
           && static_cast<const DeviceFound&> (other).deviceName.compare (deviceName) == 0;
}

bool NextPackageResponse::operator== (const BaseMessage& other) const
{
    if (other.getMessageType() != idOf (MessageType::NextPackageResponse))
        return false;

    const auto& o = static_cast<const NextPackageResponse&> (other);
    return o.packageIndex == packageIndex && o.packageCount == packageCount && o.packageData == packageData;
}

bool ProgressUpdate::operator== (const BaseMessage& other) const
{
    // Plain double comparison: a NaN equals nothing, not even itself.
    return other.getMessageType() == idOf (MessageType::ProgressUpdate)
           && static_cast<const ProgressUpdate&> (other).progress == progress;
}

bool ModelIdResponse::operator== (const BaseMessage& other) const
{
    return other.getMessageType() == idOf (MessageType::ModelIdResponse)
           && static_cast<const ModelIdResponse&> (other).modelId == modelId;
}

bool SVNUpdate::operator== (const BaseMessage& other) const
{
    if (other.getMessageType() != idOf (MessageType::SVNUpdate))
        return false;

    const auto& o = static_cast<const SVNUpdate&> (other);
    return o.number.compare (number) == 0 && o.source == source;
}

bool UpdateStatus::operator== (const BaseMessage& other) const
{
    return other.getMessageType() == idOf (MessageType::UpdateStatus)
           && static_cast<const UpdateStatus&> (other).status == status;
}

} // namespace message
