/*
 * Tests the JSON decoder and the typed reader together: documents are decoded with
 * KTJSONObjectWithText and wrapped by KTJSONParser::make. The reader tests cover returned values
 * and the sticky first error that required reads leave. They also cover optional and class-level
 * reads, which never set that error. The decoding tests cover every kind of value, repeated keys,
 * a bare fragment, malformed text and the exact depth limit.
 */
#include "Toolkit/Helpers/JSON/KTJSONParser.h"

#include <gtest/gtest.h>

#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace {

pf::Ref<KTJSONParser> parserFor(std::string_view json) {
    pf::Ref<pf::Error> error;
    // A decoding error fails the test but does not stop it; make still returns null for anything
    // that is not an object.
    auto parser = KTJSONParser::make(KTJSONObjectWithText(json, &error));
    EXPECT_EQ(error, nullptr) << (error ? error->description() : "");
    return parser;
}

void expectError(const KTJSONParser& parser, std::int64_t code, const std::string& description) {
    // An ASSERT failure here returns only from this helper, not from the calling test.
    ASSERT_NE(parser.lastError(), nullptr);
    EXPECT_EQ(parser.lastError()->domain(), "com.brevik.KTJSONParserErrorDomain");
    EXPECT_EQ(parser.lastError()->code(), code);
    EXPECT_EQ(parser.lastError()->localizedDescription(), description);
}

TEST(KTJSONParserTest, TypedReadsOfAWellFormedDocument) {
    // "big" is 2^64 - 1, the largest uint64, so it has to arrive as an unsigned integer to
    // round-trip exactly.
    auto parser = parserFor(R"({"id": 217, "price": 4.5, "big": 18446744073709551615, "neg": -3, "name": "Vavorav",
        "url": "https://store.quorix.com/app?id=217", "released": 1700000000.25, "flags": {"beta": true},
        "tags": ["a", "b"], "data": {"attributes": {"name": "nested", "at": 86400}}})");
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->numberForKey("id"), pf::Number(217));
    EXPECT_EQ(parser->integerForKey("neg"), -3);
    EXPECT_EQ(parser->unsignedIntegerForKey("big"), 18446744073709551615u);
    EXPECT_DOUBLE_EQ(parser->doubleForKey("price"), 4.5);
    EXPECT_EQ(parser->stringForKey("name"), "Vavorav");
    EXPECT_EQ(parser->URLForKey("url")->host(), "store.quorix.com");
    // The .25 shows that fractional seconds survive.
    EXPECT_DOUBLE_EQ(parser->unixtimeBasedDateForKey("released")->timeIntervalSince1970(), 1700000000.25);
    EXPECT_EQ((*parser->dictionaryForKey("flags"))["beta"], pf::Value(true));
    EXPECT_EQ(parser->arrayForKey("tags")->size(), 2u);
    EXPECT_EQ(parser->stringForKeyPath("data.attributes.name"), "nested");
    // The integer 86400 reaches the date through doubleValue.
    EXPECT_EQ(parser->unixtimeBasedDateForKeyPath("data.attributes.at")->timeIntervalSince1970(), 86400);
    EXPECT_EQ(parser->numberForKeyPath("id"), pf::Number(217));  // a path without "." is a top-level key
    EXPECT_EQ(parser->lastError(), nullptr);
}

TEST(KTJSONParserTest, FirstMissingRequiredValueIsTheErrorThatStays) {
    auto parser = parserFor(R"({"second": "present"})");
    EXPECT_EQ(parser->stringForKey("first"), std::nullopt);
    // "second" is present and a string, yet yields nothing because the first read already recorded
    // an error.
    EXPECT_EQ(parser->stringForKey("second"), std::nullopt);  // reads nothing after a failure
    expectError(*parser, -1000, "Missing value for key first");

    auto absent = parserFor("{}");
    // A failed read of a double gives 0 and still records the missing-value error.
    EXPECT_EQ(absent->doubleForKey("price"), 0);
    expectError(*absent, -1000, "Missing value for key price");
}

TEST(KTJSONParserTest, WrongTypesAreReportedUnlessTheReadIsOptional) {
    struct Case {
        const char* json;
        const char* key;
    };
    // null, a string and an array each fail the number class. The optional read returns nil
    // without an error, and the required read records -1001; null in particular is reported as an
    // incorrect type, not as a missing value.
    for (const Case& c : {Case{R"({"count": null})", "count"}, Case{R"({"count": "7"})", "count"},
                          Case{R"({"count": [7]})", "count"}}) {
        auto parser = parserFor(c.json);
        EXPECT_TRUE(parser->objectForKeyPath(c.key, pf::Class::number(), true).isNil());
        EXPECT_EQ(parser->lastError(), nullptr) << c.json;
        EXPECT_EQ(parser->integerForKey(c.key), 0);
        expectError(*parser, -1001, "Incorrect type of value for key count");
    }
    auto parser = parserFor(R"({"url": "not a url", "name": 5})");
    EXPECT_EQ(parser->URLForKey("url"), std::nullopt);  // a string, but no URL: not an error
    EXPECT_EQ(parser->lastError(), nullptr);
    // This records an incorrect-type error, yet the optional read on the next line still returns
    // the string, because optional reads ignore lastError.
    EXPECT_EQ(parser->stringForKey("name"), std::nullopt);
    EXPECT_EQ(parser->objectForKeyPath("url", pf::Class::string(), true), pf::Value("not a url"));  // still readable
}

TEST(KTJSONParserTest, KeyPathErrorsNameTheFailingComponent) {
    struct Case {
        const char* json;
        std::int64_t code;
        const char* description;
    };
    // The failing component decides both code and key: a non-object or missing "attributes" names
    // attributes, while a missing or non-string last component names name.
    for (const Case& c : {Case{R"({"data": {"attributes": "flat"}})", -1001, "Incorrect type of value for key attributes"},
                          Case{R"({"data": {}})", -1000, "Missing value for key attributes"},
                          Case{R"({"data": {"attributes": {}}})", -1000, "Missing value for key name"},
                          Case{R"({"data": {"attributes": {"name": 1}}})", -1001, "Incorrect type of value for key name"}}) {
        auto parser = parserFor(c.json);
        EXPECT_EQ(parser->stringForKeyPath("data.attributes.name"), std::nullopt);
        expectError(*parser, c.code, c.description);
    }
}

TEST(KTJSONParserTest, ClassLevelReaderNeverRecordsErrors) {
    const pf::Value json = KTJSONObjectWithText(R"({"data": {"attributes": {"name": "n"}, "flat": 1}})");
    const pf::Dictionary& dictionary = *json.dictionary();
    // Only the full match succeeds. A class mismatch, a non-object intermediate ("flat" holds 1)
    // and a missing first component each give nil.
    EXPECT_EQ(KTJSONParser::validatedObjectFromJSON(dictionary, "data.attributes.name", pf::Class::string()), pf::Value("n"));
    EXPECT_TRUE(KTJSONParser::validatedObjectFromJSON(dictionary, "data.attributes.name", pf::Class::number()).isNil());
    EXPECT_TRUE(KTJSONParser::validatedObjectFromJSON(dictionary, "data.flat.name", pf::Class::string()).isNil());
    EXPECT_TRUE(KTJSONParser::validatedObjectFromJSON(dictionary, "missing.name", pf::Class::string()).isNil());
}

TEST(KTJSONParserTest, OnlyDictionariesMakeParsers) {
    // Nil and arrays give no parser; any dictionary, even an empty one, does.
    EXPECT_EQ(KTJSONParser::make(pf::Value()), nullptr);
    EXPECT_EQ(KTJSONParser::make(KTJSONObjectWithText("[1, 2]")), nullptr);
    EXPECT_NE(KTJSONParser::make(pf::Dictionary()), nullptr);
}

TEST(KTJSONDecodingTest, DecodesEveryKindOfValue) {
    const pf::Value value = KTJSONObjectWithText(
        R"({"s": "t\u00e9\n", "i": -5, "u": 5, "d": 0.5, "e": 1e3, "t": true, "f": false, "n": null,
            "a": [1, [2], {}], "dup": 1, "dup": 2})");
    const pf::Dictionary expected{{"s", "t\xc3\xa9\n"}, {"i", -5},  {"u", 5},     {"d", 0.5},
                                  {"e", 1000.0},       {"t", true}, {"f", false}, {"n", pf::Value::null()},
                                  {"a", pf::Array{1, pf::Array{2}, pf::Dictionary()}}, {"dup", 2}};
    EXPECT_EQ(value, pf::Value(expected));
    // true is stored as a boolean number and -5 as an integer number.
    EXPECT_TRUE((*value.dictionary())["t"].number()->isBool());
    EXPECT_TRUE((*value.dictionary())["i"].number()->isInteger());
    // A bare top-level string decodes too.
    EXPECT_EQ(KTJSONObjectWithText("\"fragment\""), pf::Value("fragment"));
}

TEST(KTJSONDecodingTest, BadTextGivesAnErrorAndNil) {
    struct Case {
        std::string text;
        std::int64_t code;
    };
    // Empty text, a missing value, an unclosed array, trailing text and an invalid UTF-8 byte are
    // malformed. The 100000 opening brackets reach the depth limit before the end of input, and
    // since tooDeep is checked first they report TooDeep.
    const std::vector<Case> cases{{"", KTJSONDecodingErrorMalformed},
                                  {"{\"a\": }", KTJSONDecodingErrorMalformed},
                                  {"[1, 2", KTJSONDecodingErrorMalformed},
                                  {"{} trailing", KTJSONDecodingErrorMalformed},
                                  {"\"\xff\"", KTJSONDecodingErrorMalformed},
                                  {std::string(100000, '['), KTJSONDecodingErrorTooDeep}};
    for (const Case& c : cases) {
        pf::Ref<pf::Error> error;
        EXPECT_TRUE(KTJSONObjectWithText(c.text, &error).isNil());
        ASSERT_NE(error, nullptr) << c.text.substr(0, 20);
        EXPECT_EQ(error->domain(), KTJSONDecodingErrorDomain);
        EXPECT_EQ(error->code(), c.code) << c.text.substr(0, 20);
    }
    // Exactly KTJSONDecodingMaximumDepth nested arrays still decode: the limit is inclusive.
    const std::string deepest = std::string(KTJSONDecodingMaximumDepth, '[') + std::string(KTJSONDecodingMaximumDepth, ']');
    EXPECT_FALSE(KTJSONObjectWithText(deepest).isNil());
}

}  // namespace
