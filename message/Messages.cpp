#include "message/Messages.h"

#include <functional>

namespace message
{

namespace
{

// The other message's payload is read only once its type identifier has matched, so the cast always
// names the other message's own kind.
template <typename Kind, typename SamePayload>
bool sameKindAnd (const Kind& self, const BaseMessage& other, SamePayload samePayload)
{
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
        return o.packageIndex == packageIndex && o.packageCount == packageCount && o.packageData == packageData;
    });
}

bool ProgressUpdate::operator== (const BaseMessage& other) const
{
    // Equal as doubles, exactly (a NaN equals nothing, -0 equals 0): said through std::equal_to, since
    // an exact comparison of doubles is what is meant here.
    return sameKindAnd (*this, other, [this] (const ProgressUpdate& o)
    {
        return std::equal_to<double>() (o.progress, progress);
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
