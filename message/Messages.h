#pragma once

#include <juce_events/juce_events.h>

namespace message
{

/** Type identifiers of the message kinds, one enumerator per class. 8, 9 and 18 belong to no kind.
    getMessageType() returns the plain int, so an identifier outside the catalogue can still be read. */
enum class MessageType : int
{
    HelpRequest = 0,
    HelpResponse = 1,
    CloseRequest = 2,
    UpdateRequest = 3,
    ProductInfoRequest = 4,
    ProductInfoResponse = 5,
    UpdateButtonEnable = 6,
    UpdateButtonDisable = 7,
    TextMessage = 10,
    NextPackageRequest = 11,
    NextPackageResponse = 12,
    ProgressUpdate = 13,
    ModelIdRequest = 14,
    ModelIdResponse = 15,
    SVNUpdate = 16,
    SVNNumberRequest = 17,
    DeviceNotFound = 19,
    DeviceFound = 20,
    UpdateStatus = 21
};

constexpr int idOf (MessageType t) noexcept { return static_cast<int> (t); }

/** Whose firmware number an SVNUpdate carries. */
enum SVNSource
{
    sourceDevice = 2,
    sourceImage = 3
};

/** Values of UpdateStatus. */
enum Status
{
    statusSuccess = 0,
    statusFailed = 1,
    statusErasing = 2,
    statusUpdating = 3
};

/** Every message the components exchange. Receivers dispatch on getMessageType(), never on the class. */
class BaseMessage : public juce::Message
{
public:
    ~BaseMessage() override = default;

    virtual bool operator== (const BaseMessage& other) const = 0;
    bool operator!= (const BaseMessage& other) const { return ! operator== (other); }

    int getMessageType() const noexcept { return messageType; }

protected:
    explicit BaseMessage (MessageType type) noexcept : messageType (idOf (type)) {}
    explicit BaseMessage (int type) noexcept : messageType (type) {}

private:
    const int messageType;
};

/** A kind without payload. */
template <MessageType Id>
class EmptyMessage final : public BaseMessage
{
public:
    EmptyMessage() noexcept : BaseMessage (idOf (Id)) {}
    bool operator== (const BaseMessage& other) const override { return other.getMessageType() == idOf (Id); }
};

/** A kind whose payload is one text, compared character for character (case counts). */
template <MessageType Id>
class TextPayloadMessage final : public BaseMessage
{
public:
    explicit TextPayloadMessage (const juce::String& t) : BaseMessage (idOf (Id)), text (t) {}

    const juce::String& getText() const noexcept { return text; }

    bool operator== (const BaseMessage& other) const override
    {
        // The payload is read only once the type identifier has matched, so the cast names the other
        // message's own kind.
        return other.getMessageType() == idOf (Id)
               && static_cast<const TextPayloadMessage&> (other).text.compare (text) == 0;
    }

private:
    const juce::String text;
};

using HelpRequest = EmptyMessage<MessageType::HelpRequest>;
using HelpResponse = TextPayloadMessage<MessageType::HelpResponse>;
using CloseRequest = EmptyMessage<MessageType::CloseRequest>;
using UpdateRequest = EmptyMessage<MessageType::UpdateRequest>;
using ProductInfoRequest = EmptyMessage<MessageType::ProductInfoRequest>;
using ProductInfoResponse = TextPayloadMessage<MessageType::ProductInfoResponse>;
using UpdateButtonEnable = EmptyMessage<MessageType::UpdateButtonEnable>;
using UpdateButtonDisable = EmptyMessage<MessageType::UpdateButtonDisable>;
using TextMessage = TextPayloadMessage<MessageType::TextMessage>;
using NextPackageRequest = EmptyMessage<MessageType::NextPackageRequest>;
using ModelIdRequest = EmptyMessage<MessageType::ModelIdRequest>;
using SVNNumberRequest = EmptyMessage<MessageType::SVNNumberRequest>;
using DeviceNotFound = EmptyMessage<MessageType::DeviceNotFound>;

class DeviceFound final : public BaseMessage
{
public:
    explicit DeviceFound (const juce::String& name) : BaseMessage (MessageType::DeviceFound), deviceName (name) {}

    const juce::String& getDeviceName() const noexcept { return deviceName; }
    bool operator== (const BaseMessage& other) const override;

private:
    const juce::String deviceName;
};

class NextPackageResponse final : public BaseMessage
{
public:
    NextPackageResponse (int index, int count, const juce::Array<juce::uint8>& data)
        : BaseMessage (MessageType::NextPackageResponse), packageIndex (index), packageCount (count), packageData (data)
    {
    }

    int getPackageIndex() const noexcept { return packageIndex; }
    int getPackageCount() const noexcept { return packageCount; }
    const juce::Array<juce::uint8>& getPackageData() const noexcept { return packageData; }
    bool operator== (const BaseMessage& other) const override;

private:
    const int packageIndex;
    const int packageCount;
    const juce::Array<juce::uint8> packageData;
};

/** Two reports are the same progress when they differ by less than a billionth of the whole: far
    below one step of any image (a package of a thousand is a thousandth), above the rounding of the
    sums that make the figure. A NaN equals nothing, not even itself. */
class ProgressUpdate final : public BaseMessage
{
public:
    explicit ProgressUpdate (double value) : BaseMessage (MessageType::ProgressUpdate), progress (value) {}

    double getProgress() const noexcept { return progress; }
    bool operator== (const BaseMessage& other) const override;

private:
    const double progress;
};

class ModelIdResponse final : public BaseMessage
{
public:
    explicit ModelIdResponse (juce::uint8 id) : BaseMessage (MessageType::ModelIdResponse), modelId (id) {}

    juce::uint8 getModelId() const noexcept { return modelId; }
    bool operator== (const BaseMessage& other) const override;

private:
    const juce::uint8 modelId;
};

class SVNUpdate final : public BaseMessage
{
public:
    /** Note the order: the source comes first here, although the number is the first field. */
    SVNUpdate (int src, const juce::String& num) : BaseMessage (MessageType::SVNUpdate), number (num), source (src) {}

    const juce::String& getNumber() const noexcept { return number; }
    int getSource() const noexcept { return source; }
    bool operator== (const BaseMessage& other) const override;

private:
    const juce::String number;
    const int source;
};

class UpdateStatus final : public BaseMessage
{
public:
    explicit UpdateStatus (int value) : BaseMessage (MessageType::UpdateStatus), status (value) {}

    int getStatus() const noexcept { return status; }
    bool operator== (const BaseMessage& other) const override;

private:
    const int status;
};

} // namespace message
