#include "message/Messages.h"

namespace message
{

// Each comparison reads the other message's payload only once its type identifier has matched, so the
// cast always names the other message's own kind.

bool NextPackageResponse::operator== (const BaseMessage& other) const
{
    if (other.getMessageType() != idOf (MessageType::NextPackageResponse))
        return false;

    const auto& o = static_cast<const NextPackageResponse&> (other);
    return o.packageIndex == packageIndex && o.packageCount == packageCount && o.packageData == packageData;
}

bool SVNUpdate::operator== (const BaseMessage& other) const
{
    if (other.getMessageType() != idOf (MessageType::SVNUpdate))
        return false;

    const auto& o = static_cast<const SVNUpdate&> (other);
    return o.number.compare (number) == 0 && o.source == source;
}

} // namespace message
