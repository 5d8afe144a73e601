// The C interface's descriptions (api/dslsynth.h): read from bytes and text, invented,
// nudged, edited by field name and written, each as dsltool does it.
#include "api/dslsynth.h"
#include "dsltool_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using dsltest::Bytes;

// A description belongs to the library, so it goes back through dsl_description_free and not
// through delete. With this deleter a test that leaves early at a failed ASSERT still frees what
// it holds.
struct DescriptionDeleter {
    void operator()(dsl_description* description) const { dsl_description_free(description); }
};
using Description = std::unique_ptr<dsl_description, DescriptionDeleter>;

// Turns a null from the C call into an exception, so callers may use the result unchecked; gtest
// reports the throw as a failure of the running test.
Description newDescription()
{
    Description description(dsl_description_new());
    if (description == nullptr) {
        throw std::bad_alloc();
    }
    return description;
}

// Offers a buffer of the longest size and cuts it to the count returned. The count is the size
// needed, not the size copied, so a description longer than the constant would come back padded
// with zeros.
Bytes bytesOf(const dsl_description* description)
{
    Bytes bytes(DSL_LONGEST_DESCRIPTION);
    bytes.resize(dsl_description_bytes(description, bytes.data(), bytes.size()));
    return bytes;
}

// Bytes, text, new and mutate through the interface give what dsltool gives.
TEST(CInterface, descriptionsReadAndWriteAsDsltoolDoes)
{
    const std::string cases = dsltest::referenceCasesDirectory();
    // All four files have to read with DSL_OK, bad_waveform included.
    for (const std::string name : {"full122", "random8", "sine440_v1", "bad_waveform"}) {
        SCOPED_TRACE(name);
        const std::string path = cases + "/" + name + ".dsl";
        const Bytes bytes = dsltest::readFile(path);
        const Description description = newDescription();
        ASSERT_EQ(dsl_description_read_bytes(description.get(), bytes.data(), bytes.size()), DSL_OK);
        std::size_t length = 0;
        // The path is handed over because dump's first line names its source; another name here
        // would make the two texts differ.
        const char* text = dsl_description_text(description.get(), path.c_str(), &length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), dsltest::runTool({"dump", path}).out);

        // The way back goes into a second description, so nothing left in the first can hide a
        // lost field. It is compared with what build makes of the same text, not with the bytes of
        // the file.
        const Description again = newDescription();
        ASSERT_EQ(dsl_description_read_text(again.get(), text, length, "dump.txt"), DSL_OK);
        const dsltest::ToolRun built = dsltest::runTool({"build", "-", "-o", "-"}, std::string(text, length));
        EXPECT_EQ(bytesOf(again.get()), Bytes(built.out.begin(), built.out.end()));
    }
    for (std::size_t c = 0; c < dsl_category_count(); ++c) {
        const std::string category = dsl_category(c);
        SCOPED_TRACE(category);
        const Description description = newDescription();
        ASSERT_EQ(dsl_description_new_sound(description.get(), category.c_str(), 12345), DSL_OK);
        const dsltest::ToolRun invented = dsltest::runTool({"new", category, "--seed", "12345", "-o", "-"});
        EXPECT_EQ(bytesOf(description.get()), Bytes(invented.out.begin(), invented.out.end()));
        // Mutation works in place on the sound just invented, so the tool must be fed invented.out
        // to start from the same description.
        ASSERT_EQ(dsl_description_mutate(description.get(), 7, 0.3), DSL_OK);
        const dsltest::ToolRun mutated
            = dsltest::runTool({"mutate", "-", "--seed", "7", "--amount", "0.3", "-o", "-"}, invented.out);
        EXPECT_EQ(bytesOf(description.get()), Bytes(mutated.out.begin(), mutated.out.end()));
    }
    // One past the last index gives null, not a stale or empty name.
    EXPECT_EQ(dsl_category(dsl_category_count()), nullptr);
}

TEST(CInterface, descriptionCallsRefuseWhatTheyCannotDo)
{
    const Description description = newDescription();
    EXPECT_EQ(dsl_description_new_sound(description.get(), "violin", 1), DSL_ERROR_CATEGORY);
    EXPECT_EQ(dsl_description_mutate(description.get(), 1, 1.5), DSL_ERROR_RANGE);
    // NaN makes both amount < 0 and amount > 1 false, so a range check written that way would let
    // it through.
    EXPECT_EQ(dsl_description_mutate(description.get(), 1, std::nan("")), DSL_ERROR_RANGE);
    // A count runs from 1 to 8. Here one is too low, in the next call one is too high, each beside
    // a count that is in range.
    EXPECT_EQ(dsl_description_set_counts(description.get(), 0, 1), DSL_ERROR_RANGE);
    EXPECT_EQ(dsl_description_set_counts(description.get(), 8, 9), DSL_ERROR_RANGE);
    int value = 0;
    EXPECT_EQ(dsl_description_get(description.get(), "generator.colour", 0, &value), DSL_ERROR_UNKNOWN_FIELD);
    // The name is known but there is only one echo, so index 1 is a range error and not an unknown
    // field.
    EXPECT_EQ(dsl_description_get(description.get(), "echo.delay", 1, &value), DSL_ERROR_RANGE);
    EXPECT_EQ(dsl_description_set(description.get(), "generator.amp-env", 0, -2), DSL_ERROR_RANGE);
    EXPECT_EQ(dsl_description_read_bytes(description.get(), nullptr, 3), DSL_ERROR_ARGUMENT);
    // A null description is refused in the way each return type allows: a status, a null pointer,
    // a size of 0, or nothing at all for free.
    EXPECT_EQ(dsl_description_read_text(nullptr, "", 0, nullptr), DSL_ERROR_ARGUMENT);
    EXPECT_EQ(dsl_description_text(nullptr, "x", nullptr), nullptr);
    EXPECT_EQ(dsl_description_bytes(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(dsl_description_copy(nullptr), nullptr);
    dsl_description_free(nullptr);
    EXPECT_STREQ(dsl_status_name(12345), "unknown status");

    // A link reads as DSL_NO_LINK while off; the copy is a description of its own.
    ASSERT_EQ(dsl_description_set(description.get(), "generator.freq-env", 0, 3), DSL_OK);
    // Taken between the two sets: the copy has to keep 3 while the original goes to DSL_NO_LINK,
    // which storage shared by both would not allow.
    const Description copy(dsl_description_copy(description.get()));
    ASSERT_EQ(dsl_description_set(description.get(), "generator.freq-env", 0, DSL_NO_LINK), DSL_OK);
    ASSERT_EQ(dsl_description_get(description.get(), "generator.freq-env", 0, &value), DSL_OK);
    EXPECT_EQ(value, DSL_NO_LINK);
    ASSERT_EQ(dsl_description_get(copy.get(), "generator.freq-env", 0, &value), DSL_OK);
    EXPECT_EQ(value, 3);
    // Too small a buffer is told the size and left alone.
    unsigned char small[4] = {9, 9, 9, 9};
    // 17 is the size of the whole description, so a result above the size passed in means that the
    // bytes were not delivered. The nines show whether the buffer was touched.
    EXPECT_EQ(dsl_description_bytes(description.get(), small, sizeof small), 17u);
    EXPECT_EQ(small[0], 9);
}

} // namespace
