// Arbitrary bytes as a firmware image: the build's validator checks it, and the model cuts it into
// packages. libFuzzer hands over a buffer of exactly the input's size, so AddressSanitizer reports any
// read outside the image. The packages must lay end to end into the image again: every byte handed
// out once, in order, none invented.

#include "model/ImageValidator.h"
#include "model/Model.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** A descriptor over the fuzzer's bytes. */
class FuzzedImage final : public FirmwareBaseClass
{
public:
    FuzzedImage (const juce::uint8* bytes, size_t length) : FirmwareBaseClass ("Zarmin3", "1.4.08", 1211)
    {
        data = bytes;
        size = (juce::int64) length;
    }

    JUCE_DECLARE_NON_COPYABLE (FuzzedImage)
};

/** Where the model's answers go. They never arrive: see LLVMFuzzerInitialize. */
class NoController final : public controller::ControllerIF
{
public:
    void processMessage (const message::BaseMessage&) override {}
    int getExitCode() override { return -1; }
};

int countEnds (const std::uint8_t* data, size_t size)
{
    int ends = 0;

    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0xf7)
            ++ends;

    return ends;
}

void checkValidator (const std::uint8_t* data, size_t size)
{
    const auto result = model::validateImage (data, size);

    if (result.isValid())
    {
        check (result.message.isEmpty());
        check (result.messageCount == countEnds (data, size));
        check (data[0] == 0xf0 && data[size - 1] == 0xf7);
    }
    else
    {
        check (result.message.isNotEmpty());
        check (result.offset <= size);
    }
}

void checkPackages (model::Model& model, const std::uint8_t* data, size_t size)
{
    size_t consumed = 0;
    int packages = 0;

    for (;;)
    {
        const auto package = model.getNextPackage();

        if (package.isEmpty())
            break;

        // Each package ends at the first F7h after its start, or at the image's end.
        check (consumed + (size_t) package.size() <= size);
        check (std::memcmp (package.begin(), data + consumed, (size_t) package.size()) == 0);

        for (int i = 0; i < package.size() - 1; ++i)
            check (package[i] != 0xf7);

        check (package.getLast() == 0xf7 || consumed + (size_t) package.size() == size);

        consumed += (size_t) package.size();
        ++packages;
    }

    check (consumed == size);
    check (packages == model.getPackageCount());

    // Once the image is used up it stays used up.
    check (model.getNextPackage().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The model answers requests by posting messages. With the dispatch loop told to stop before it
    // ever ran, the framework deletes every posted message at once instead of queueing it, so the
    // answers cost nothing and pile up nowhere.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The model counts in 32-bit integers, as the descriptor's size is; images are far smaller.
    if (size > (1u << 20))
        return 0;

    checkValidator (data, size);

    FuzzedImage image (data, size);
    NoController controller;
    model::Model model (&controller, &image);

    check (model.getPackageCount() == countEnds (data, size) + (size > 0 && data[size - 1] != 0xf7 ? 1 : 0));

    checkPackages (model, data, size);

    // The same again after a rewind, and through the request that the engine sends.
    model.rewind();
    checkPackages (model, data, size);
    model.rewind();

    for (int i = 0; i <= model.getPackageCount(); ++i)
        model.processMessage (message::NextPackageRequest());

    check (model.getNextPackage().isEmpty());

    // The model identifier is byte 5 of the image; a shorter image must not be read beyond its end.
    model.processMessage (message::ModelIdRequest());
    return 0;
}
