/*
 * Checks the development firmware image and the command-line tool that validates images. The first
 * test generates the image in memory, compares it with the committed file and runs the validator
 * on it directly. The second starts the tool as a child process on the good file, a truncated copy
 * and a missing file, and looks at both exit code and output.
 */
#include "tools/make-dev-image/DevImage.h"
#include "model/ImageValidator.h"

#include <gtest/gtest.h>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Returns an empty vector when the file cannot be read, so the comparison fails instead of the
// test crashing.
Bytes readFile (const juce::File& f)
{
    juce::MemoryBlock block;
    if (! f.loadFileAsData (block))
        return {};
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

TEST (DevImage, GeneratorReproducesTheCommittedImage)
{
    const juce::File committed (FIRMWARE_DEV_IMAGE_FILE);
    ASSERT_TRUE (committed.existsAsFile()) << FIRMWARE_DEV_IMAGE_FILE;

    const auto generated = dev_image::make();
    EXPECT_EQ (generated.size(), 100818u);
    // The comparison is made outside gtest's macro so that a failure prints the hint and not the
    // contents of two large vectors.
    EXPECT_TRUE (generated == readFile (committed)) << "regenerate with make-dev-image " << FIRMWARE_DEV_IMAGE_FILE;

    const auto check = model::validateImage (generated.data(), generated.size());
    EXPECT_TRUE (check.isValid()) << check.message;
    EXPECT_EQ (check.messageCount, 632);
}

struct ToolRun
{
    // Stays at -100 if the tool cannot be started. That also satisfies an EXPECT_NE against 0,
    // which is why the tests check the output as well.
    int exitCode = -100;
    juce::String output;
};

ToolRun runValidateImage (const juce::String& argument)
{
    juce::ChildProcess process;
    ToolRun run;

    if (process.start (juce::StringArray { VALIDATE_IMAGE_TOOL, argument }))
    {
        // Read before waiting: a child that fills the pipe would block, and waiting first would
        // then use up the whole timeout.
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        // On Windows the framework stops reading when the pipe is empty and the process has ended, both
        // seen a moment apart: output written in between is still in the pipe, and this takes it.
        run.output += process.readAllProcessOutput();
        run.exitCode = (int) process.getExitCode();
    }

    return run;
}

TEST (ValidateImageTool, ReportsGoodAndBadImages)
{
    const auto good = runValidateImage (FIRMWARE_DEV_IMAGE_FILE);
    EXPECT_EQ (good.exitCode, 0) << good.output;
    EXPECT_TRUE (good.output.contains ("OK, 632 messages, 100818 bytes")) << good.output;

    const juce::TemporaryFile temp (".syx");
    auto bytes = dev_image::make();
    // Removing the last of 100818 bytes leaves offsets 0 to 100816, so the final F7h is missed at
    // offset 100817.
    bytes.pop_back();
    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.data(), bytes.size()));

    const auto truncated = runValidateImage (temp.getFile().getFullPathName());
    EXPECT_NE (truncated.exitCode, 0);
    EXPECT_TRUE (truncated.output.contains ("missing final F7h at offset 100817")) << truncated.output;

    const auto missing = runValidateImage (temp.getFile().getSiblingFile ("no-such-image.syx").getFullPathName());
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_TRUE (missing.output.contains ("cannot read")) << missing.output;
}

} // namespace
