/*
 * Tests parseWeights, which reads the bytes of a weights file into a TensorTable of named tensors;
 * storedFloats, which reads one tensor as floats; and WeightsFile::open, which does this for a
 * file on disk. smallFile holds one variable of each stored type plus an alias. parses reduces a
 * parse to pass or fail, and valuesOf reads a tensor using its name_scale companion when the table
 * has one. The checks cover the decoded values, every truncation, an extra byte, the version, size
 * mismatches, a dangling alias, an overflowing shape, and the tensors that must not be read as
 * floats.
 */
#include "platform/neural/weights_file.h"
#include "model_file_writer.h"
#include "platform/neural/stored_floats.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace voxquill::neural {
namespace {

using testing::ModelFileWriter;

std::string smallFile() {
    ModelFileWriter file;
    file.addFloats("a/weight", {2, 2}, {1.0f, -2.0f, 0.5f, 3.0f});
    // 65504 is the largest finite half-precision value.
    file.addHalves("b/gamma", {3}, {1.0f, -0.25f, 65504.0f});
    file.addInt8("c/weight", {2, 2}, {127, -127, 64, 0});
    file.addFloats("c/weight_scale", {2}, {127.0f, 64.0f});
    file.addScalar16("heads", 8);
    file.addAlias("d/weight", "c/weight");
    return file.bytes();
}

bool parses(const std::string& bytes) {
    TensorTable table;
    std::string error;
    return parseWeights(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table, error);
}

std::vector<float> valuesOf(const TensorTable& table, const std::string& name) {
    const auto scale = table.find(name + "_scale");
    std::vector<float> values;
    // The scale pointer is null when there is no companion tensor; storedFloats then has to read
    // the tensor on its own.
    EXPECT_TRUE(storedFloats(table.at(name), scale == table.end() ? nullptr : &scale->second, values)) << name;
    return values;
}

TEST(WeightsFile, ReadsEveryStoredTypeAndAliasesTakeTheirTargetsScales) {
    const std::string bytes = smallFile();
    TensorTable table;
    std::string error;
    ASSERT_TRUE(parseWeights(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table, error))
        << error;
    EXPECT_EQ(table.at("a/weight").shape, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(valuesOf(table, "a/weight"), (std::vector<float>{1.0f, -2.0f, 0.5f, 3.0f}));
    EXPECT_EQ(valuesOf(table, "b/gamma"), (std::vector<float>{1.0f, -0.25f, 65504.0f}));
    // Dividing by each row's scale gives 127/127, -127/127, 64/64 and 0/64, hence 1, -1, 1, 0.
    EXPECT_EQ(valuesOf(table, "c/weight"), (std::vector<float>{1.0f, -1.0f, 1.0f, 0.0f}));
    // No d/weight_scale was written and an unscaled int8 tensor is refused, so equal values show
    // that the alias was also given its target's scale.
    EXPECT_EQ(valuesOf(table, "d/weight"), valuesOf(table, "c/weight"));
    EXPECT_TRUE(table.at("heads").shape.empty());
}

TEST(WeightsFile, RefusesEveryCutAnExtraByteAndFieldsOutOfPlace) {
    const std::string bytes = smallFile();
    // Every proper prefix, the empty one included, must be refused.
    for (std::size_t size = 0; size < bytes.size(); ++size) EXPECT_FALSE(parses(bytes.substr(0, size))) << size;
    EXPECT_FALSE(parses(bytes + '\0'));

    std::string newer = bytes;
    // Alters the leading version field.
    newer[0] = 7;
    EXPECT_FALSE(parses(newer));

    ModelFileWriter wrongSize;
    // A shape of 3 floats needs 12 bytes, but only 8 are stored.
    wrongSize.addFloats("a", {3}, {1.0f, 2.0f});
    EXPECT_FALSE(parses(wrongSize.bytes()));

    ModelFileWriter dangling;
    dangling.addFloats("a", {1}, {1.0f});
    dangling.addAlias("b", "missing");
    EXPECT_FALSE(parses(dangling.bytes()));

    // A huge shape must not overflow into a size that seems to fit.
    ModelFileWriter huge;
    // 2^31 × 2^31 × 2^30 is 2^92 elements, or 2^94 bytes. Both wrap to 0 in 64-bit arithmetic,
    // which would match the empty data.
    huge.addFloats("a", {0x80000000u, 0x80000000u, 0x40000000u}, {});
    EXPECT_FALSE(parses(huge.bytes()));
}

TEST(WeightsFile, IntegerAndUnscaledInt8TensorsAreNotReadAsFloats) {
    const std::string bytes = smallFile();
    TensorTable table;
    std::string error;
    ASSERT_TRUE(parseWeights(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table, error));
    std::vector<float> values;
    // An integer scalar has no float reading, an int8 tensor needs a scale, and b/gamma is not
    // accepted as c/weight's scale.
    EXPECT_FALSE(storedFloats(table.at("heads"), nullptr, values));
    EXPECT_FALSE(storedFloats(table.at("c/weight"), nullptr, values));
    EXPECT_FALSE(storedFloats(table.at("c/weight"), &table.at("b/gamma"), values));
}

TEST(WeightsFile, OpensAFileAndRefusesMissingEmptyAndDamagedOnes) {
    voxquill::testing::TempDir dir;
    std::string error;
    // dir.write gives the path of the written file, which open takes.
    const auto file = WeightsFile::open(dir.write("model.bin", smallFile()), error);
    ASSERT_TRUE(file) << error;
    ASSERT_NE(file->find("b/gamma"), nullptr);
    EXPECT_EQ(file->find("b/gamma")->elements(), 3u);
    EXPECT_EQ(file->find("nothing"), nullptr);

    EXPECT_FALSE(WeightsFile::open(dir.path() + "/absent.bin", error));
    EXPECT_FALSE(WeightsFile::open(dir.write("empty.bin", ""), error));
    // A directory must be refused as well.
    EXPECT_FALSE(WeightsFile::open(dir.path(), error));
    EXPECT_FALSE(WeightsFile::open(dir.write("cut.bin", smallFile().substr(0, 40)), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace voxquill::neural
