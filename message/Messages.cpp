#include "message/Messages.h"

#include <cmath>

namespace message
{

namespace
{

// The other message's payload is read only once its type identifier has matched, so the cast always
// names the other message's own kind.
template <typename Kind, typename SamePayload>
bool sameKindAnd (const Kind& self, const BaseMessage& other, SamePayload samePayload)
{
    // The cast is unchecked, so no two classes may share a type identifier, and the identifier
    // test has to stay first.
    return other.getMessageType() == self.getMessageType() && samePayload (static_cast<const Kind&> (other));
}

} // namespace

bool DeviceFound::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const DeviceFound& o) { return o.deviceName.compare (deviceName) == 0; });
}

bool NextPackageResponse::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const NextPackageResponse& o)
    {
        // The integers come first, so the byte arrays are compared only when index and count
        // already agree.
        return o.packageIndex == packageIndex && o.packageCount == packageCount && o.packageData == packageData;
    });
}

bool ProgressUpdate::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const ProgressUpdate& o)
    {
        return std::abs (o.progress - progress) < 1.0e-9;
    });
}

bool ModelIdResponse::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const ModelIdResponse& o) { return o.modelId == modelId; });
}

bool SVNUpdate::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const SVNUpdate& o)
    {
        return o.number.compare (number) == 0 && o.source == source;
    });
}

bool UpdateStatus::operator== (const BaseMessage& other) const
{
    return sameKindAnd (*this, other, [this] (const UpdateStatus& o) { return o.status == status; });
}

} // namespace message
