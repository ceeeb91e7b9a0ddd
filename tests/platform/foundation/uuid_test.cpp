/*
 * Checks the identifier type: strict parsing and upper-case output, random creation singly and in
 * batches, and an order that matches the order of the texts. Parsing and printing are tested
 * against each other, so random identifiers also pass through both.
 */
#include <algorithm>
#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/foundation/uuid.h"

namespace glimra {
namespace {

TEST(UuidTest, ParsesOnlyTheExactHyphenatedForm) {
    // Two of the refused texts have the right length of 36 but a missing or wrong separator, so a
    // length check alone is not enough. The trailing "+" catches number parsers that accept a
    // sign.
    const std::pair<std::string_view, bool> cases[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
        {"3f2504E0-4F89-41d3-9A0c-0305e82C3301", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"3F2504E04F8941D39A0C0305E82C3301", false},
        {"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", false},
        {"urn:uuid:3F2504E0-4F89-41D3-9A0C-0305E82C3301", false},
        {" 3F2504E0-4F89-41D3-9A0C-0305E82C3301", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C33011", false},
        {"3F2504E0-4F8941D3-9A0C-0305E82C33011", false},
        {"3F2504E0-4F89-41D3-9A0C_0305E82C3301", false},
        {"3F2504G0-4F89-41D3-9A0C-0305E82C3301", false},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C330+", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        std::optional<Uuid> uuid = Uuid::parse(text);
        EXPECT_EQ(uuid.has_value(), valid) << text;
        if (uuid && valid) {
            std::string upper(text);
            // The cast matters: std::toupper is undefined for negative values, which a plain char
            // can have.
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(uuid->string(), upper);
        }
    }
    const Uuid parsed = *Uuid::parse("01234567-89AB-CDEF-0123-456789ABCDEF");
    // Bytes follow the text from left to right, two hex digits each: "01" is byte 0 and "EF" is
    // byte 15.
    EXPECT_EQ(parsed.bytes()[0], 0x01);
    EXPECT_EQ(parsed.bytes()[15], 0xEF);
}

TEST(UuidTest, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<Uuid> ordered;
    std::unordered_set<Uuid> hashed;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.version(), 4);
        // The mask keeps the top two bits, which must be 10: 0x9A & 0xC0 gives 0x80.
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80) << "RFC 4122 variant";
        EXPECT_EQ(Uuid::parse(uuid.string()), uuid);
        ordered.insert(uuid);
        hashed.insert(uuid);
    }
    // The ordered set relies on operator<, the hashed one on the hash and equality, so both kinds
    // of comparison are exercised.
    EXPECT_EQ(ordered.size(), 1000u);
    EXPECT_EQ(hashed.size(), 1000u);
    EXPECT_TRUE(Uuid().isNil());
    // The set byte is the last in one and the last but one in the other, so comparing from the
    // wrong end would reverse the result.
    EXPECT_LT(*Uuid::parse("00000000-0000-0000-0000-000000000001"),
              *Uuid::parse("00000000-0000-0000-0000-000000000100"));
}

TEST(UuidTest, BatchesOfRandomIdentifiersAreVersion4AndDistinct) {
    EXPECT_TRUE(Uuid::randomBatch(0).empty());
    const std::vector<Uuid> batch = Uuid::randomBatch(1000);
    ASSERT_EQ(batch.size(), 1000u);
    for (const Uuid& uuid : batch) {
        EXPECT_EQ(uuid.version(), 4);
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80) << "RFC 4122 variant";
    }
    EXPECT_EQ(std::set<Uuid>(batch.begin(), batch.end()).size(), 1000u);
}

TEST(UuidTest, OrderOfIdentifiersIsTheOrderOfTheirTexts) {
    // Sorting by identifier and sorting by text must agree: lists ordered by either are stored.
    auto ids = Uuid::randomBatch(200);
    // Added in descending order. Text order agrees with byte order because "9" comes before "A" in
    // ASCII, just as 0x09 is less than 0x0A.
    ids.push_back(*Uuid::parse("0A000000-0000-4000-8000-000000000000"));
    ids.push_back(*Uuid::parse("09FFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"));
    auto byText = ids;
    std::sort(ids.begin(), ids.end());
    std::sort(byText.begin(), byText.end(), [](const Uuid& a, const Uuid& b) { return a.string() < b.string(); });
    EXPECT_EQ(ids, byText);
}

}  // namespace
}  // namespace glimra
