/*
 * Pins down how query strings are read and rewritten. GetQueryParam takes the first piece whose
 * raw name matches and form-decodes its value. SetQueryParam removes every piece whose decoded
 * name matches, along with empty pieces, and appends the new pair last. CountQueryParam counts
 * occurrences by decoded name and value.
 */
#include "policy/query.h"

#include <gtest/gtest.h>


namespace policy {
namespace {

struct GetCase {
    const char* name;
    const char* query;
    const char* param;
    // A std::string rather than a pointer, so DecodedNul can hold a one-byte string made of a NUL,
    // at which a C string would end.
    std::string value;
};

class GetQueryParamTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(GetQueryParamTest, FirstMatchingPieceDecides) {
    EXPECT_EQ(GetQueryParam(GetParam().query, GetParam().param), GetParam().value);
}

// Names are compared as written, so %71 is not q, yet values are decoded, so + becomes a space and
// %21 a byte. A piece without = yields an empty value, as does a name that is missing.
INSTANTIATE_TEST_SUITE_P(Cases, GetQueryParamTest,
                         ::testing::Values(GetCase{"FormDecoded", "q=a+b%21&kp", "q", "a b!"},
                                           GetCase{"NoEqualsSign", "q=a+b%21&kp", "kp", ""},
                                           GetCase{"NameIsCaseSensitive", "Q=x", "q", ""},
                                           GetCase{"FirstOccurrenceWins", "safe=off&safe=active", "safe", "off"},
                                           GetCase{"NameNotDecoded", "%71=x&q=y", "q", "y"},
                                           GetCase{"ValueKeepsLaterEquals", "t=a=b", "t", "a=b"},
                                           GetCase{"EmptyPiecesSkipped", "&&q=1", "q", "1"},
                                           GetCase{"PrefixOfNameIsNotTheName", "qq=1&q=2", "q", "2"},
                                           GetCase{"Missing", "a=1", "q", ""}, GetCase{"EmptyQuery", "", "q", ""},
                                           GetCase{"DecodedNul", "q=%00", "q", std::string("\0", 1)}),
                         [](const auto& info) { return info.param.name; });

struct SetCase {
    const char* name;
    const char* query;
    const char* param;
    const char* value;
    const char* expected;
};

class SetQueryParamTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetQueryParamTest, LeavesTheParameterOnceAndLast) {
    const SetCase& c = GetParam();
    EXPECT_EQ(SetQueryParam(c.query, c.param, c.value), c.expected);
}

// Worked case PlusInNameIsASpace: kp+ decodes to kp plus a space and stays, k%70 decodes to kp and
// goes, then kp=1 is appended; the value is appended as given, unencoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetQueryParamTest,
    ::testing::Values(SetCase{"ReplacesAndMovesLast", "q=cats&safe=off&hl=en", "safe", "active", "q=cats&hl=en&safe=active"},
                      SetCase{"EmptyQuery", "", "kp", "1", "kp=1"},
                      SetCase{"EveryOccurrenceAndEmptyPiecesGo", "a&&b=1&b=2", "b", "3", "a&b=3"},
                      SetCase{"BareNameRemoved", "safe&q=1", "safe", "active", "q=1&safe=active"},
                      SetCase{"ValueNotEncoded", "q=1", "x", "a b&c", "q=1&x=a b&c"},
                      SetCase{"OnlyEmptyPieces", "&&", "kp", "1", "kp=1"},
                      SetCase{"OtherCaseKept", "SAFE=off", "safe", "active", "SAFE=off&safe=active"},
                      SetCase{"EncodedNameRemoved", "saf%65=off&q=1", "safe", "active", "q=1&safe=active"},
                      SetCase{"PlusInNameIsASpace", "kp+=1&k%70=-2", "kp", "1", "kp+=1&kp=1"}),
    [](const auto& info) { return info.param.name; });

TEST(CountQueryParamTest, CountsEveryOccurrenceByItsDecodedName) {
    // Of the six pieces, safe=active, saf%65=off, bare safe and safe=%61ctive decode to the name
    // safe, giving 4; s+afe decodes to "s afe" and x is another name. The two values decoding to
    // active give equal 2.
    const ParamOccurrences mixed =
        CountQueryParam("safe=active&saf%65=off&x=1&safe&s+afe=x&safe=%61ctive", "safe", "active");
    EXPECT_EQ(mixed.count, 4u);
    EXPECT_EQ(mixed.equal, 2u);
    EXPECT_TRUE(mixed.anyNonEmpty);
    // A bare name counts as an occurrence with an empty value, so both q pieces equal the empty
    // string and none is non-empty.
    const ParamOccurrences empty = CountQueryParam("q=&q&x=1", "q", "");
    EXPECT_EQ(empty.count, 2u);
    EXPECT_EQ(empty.equal, 2u);
    EXPECT_FALSE(empty.anyNonEmpty);
    EXPECT_EQ(CountQueryParam("q=1&SAFE=off", "safe", "active").count, 0u);
    EXPECT_EQ(CountQueryParam("", "safe", "active").count, 0u);
}

}  // namespace
}  // namespace policy
