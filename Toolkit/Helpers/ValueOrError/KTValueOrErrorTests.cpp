/*
 * Unit tests for KTValueOrError<T> and its untyped KTValueOrErrorObject form. They check that a
 * holder carries exactly one side, that lifting maps one side and passes the other through, and
 * that nil sides abort. Further tests cover keyed-archive round trips with an explicit
 * allowed-class set and the typed conversion back from untyped objects. KTVoeApp is a small
 * codable class used as a custom value type. holderWithFields and field hand-assemble holder
 * archives, so the unarchiver can be fed layouts the archiver never writes.
 */
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

namespace {

// A minimal coded object whose only state is appID, so an equality check after decoding shows the
// field survived the trip.
class KTVoeApp : public pf::Object {
    PF_DECLARE_CLASS(KTVoeApp)

public:
    std::int64_t appID = 0;
    void encodeWithCoder(pf::KeyedArchiver& coder) const override { coder.encodeInt64(appID, "appID"); }
    bool initWithCoder(pf::KeyedUnarchiver& coder) override {
        appID = coder.decodeInt64("appID");
        return true;
    }
    // Equality needs the other object to be a KTVoeApp with the same appID; an object of any other
    // class is unequal.
    bool isEqual(const pf::Object& other) const override {
        auto* app = dynamic_cast<const KTVoeApp*>(&other);
        return app && app->appID == appID;
    }
};
PF_DEFINE_CLASS(KTVoeApp, pf::Object, c.secureCoding();)

pf::Ref<KTVoeApp> makeApp(std::int64_t appID) {
    auto app = pf::make<KTVoeApp>();
    app->appID = appID;
    return app;
}

// A fixed UUID, so a decoded value can be compared against a known constant.
const pf::UUID kStreamID = *pf::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

class KTValueOrErrorTest : public ::testing::Test {
protected:
    // gtest's threadsafe death-test style re-executes the test binary for each death statement, so
    // the process that aborts is a fresh one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // One shared error instance, so tests can compare a returned error against the same Ref.
    const pf::Ref<pf::Error> failure = pf::Error::make("com.quorix.test", 3, "Failed");
};

TEST_F(KTValueOrErrorTest, HoldsExactlyOneSide) {
    const KTValueOrError<pf::Ref<KTVoeApp>> app = makeApp(217);
    const KTValueOrError<pf::Ref<KTVoeApp>> failed = failure;
    EXPECT_TRUE(app.hasValue());
    EXPECT_EQ(app.value()->appID, 217);
    EXPECT_EQ(app.error(), nullptr);
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.value(), nullptr);
    EXPECT_EQ(failed.error(), failure);

    std::vector<std::string> calls;
    // onValue returns the holder, so onError chains onto it; each holder should fire only the
    // handler for the side it holds.
    app.onValue([&](const pf::Ref<KTVoeApp>& v) { calls.push_back("value " + std::to_string(v->appID)); })
        .onError([&](const pf::Ref<pf::Error>&) { calls.push_back("error"); });
    failed.onValue([&](const pf::Ref<KTVoeApp>&) { calls.push_back("value"); })
        .onError([&](const pf::Ref<pf::Error>& e) { calls.push_back("error " + e->domain()); });
    // The vector records the order and content of calls: the value holder fired only its value
    // handler and the error holder only its error handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"value 217", "error com.quorix.test"}));
}

TEST_F(KTValueOrErrorTest, LiftingMapsOneSideAndPassesTheOtherThrough) {
    const KTValueOrError<pf::Ref<KTVoeApp>> app = makeApp(217);
    const KTValueOrError<pf::Ref<KTVoeApp>> failed = failure;
    const auto wrapped = pf::Error::make("com.quorix.wrapper", 1, "Wrapped");

    // Lifting can change the value type: KTVoeApp here becomes std::string.
    const KTValueOrError<std::string> name = app.liftValue([](const pf::Ref<KTVoeApp>& a) {
        return "app " + std::to_string(a->appID);
    });
    EXPECT_EQ(name.value(), "app 217");
    // The mapping is never run for an error holder; the original error comes back as is.
    EXPECT_EQ(failed.liftValue([](const pf::Ref<KTVoeApp>&) { return std::string("never"); }).error(), failure);
    EXPECT_EQ(failed.liftError([&](const pf::Ref<pf::Error>&) { return wrapped; }).error(), wrapped);
    EXPECT_EQ(app.liftError([&](const pf::Ref<pf::Error>&) { return wrapped; }).value(), app.value());

    // The untyped form returns the very same holder for the side it does not map.
    const auto valueHolder = KTValueOrErrorObject::withValue(pf::Value(5));
    const auto errorHolder = KTValueOrErrorObject::withError(failure);
    EXPECT_EQ(valueHolder->liftValue([](const pf::Value& v) { return pf::Value(v.int64Value() * 2); })->value(),
              pf::Value(10));
    // EXPECT_EQ on the Refs compares identity, so this checks that the holder itself is returned,
    // not an equal copy.
    EXPECT_EQ(errorHolder->liftValue([](const pf::Value&) { return pf::Value(1); }), errorHolder);
    EXPECT_EQ(valueHolder->liftError([&](const pf::Ref<pf::Error>&) { return wrapped; }), valueHolder);
    EXPECT_EQ(errorHolder->liftError([&](const pf::Ref<pf::Error>&) { return wrapped; })->error(), wrapped);
}

TEST_F(KTValueOrErrorTest, NullSidesAreProgrammingErrors) {
    const char* nilValue = "Invalid parameter not satisfying: nil != value";
    const char* nilError = "Invalid parameter not satisfying: nil != error";
    // Each statement must abort with the matching "nil != …" message; the typed constructors
    // enforce the same rule as the untyped factories.
    EXPECT_DEATH(KTValueOrError<pf::Ref<KTVoeApp>>{pf::Ref<KTVoeApp>()}, nilValue);
    EXPECT_DEATH(KTValueOrError<pf::Value>{pf::Value()}, nilValue);
    EXPECT_DEATH(KTValueOrError<pf::UUID>{pf::Ref<pf::Error>()}, nilError);
    EXPECT_DEATH(KTValueOrErrorObject::withValue(pf::Value()), nilValue);
    EXPECT_DEATH(KTValueOrErrorObject::withError(nullptr), nilError);
    // A mapping must not produce null either.
    const KTValueOrError<pf::Ref<KTVoeApp>> app = makeApp(1);
    // The rule also applies to a mapping's result, checked when the lifted holder is built.
    EXPECT_DEATH(app.liftValue([](const pf::Ref<KTVoeApp>&) { return pf::Ref<KTVoeApp>(); }), nilValue);
    // The null placeholder is a value, not nil.
    EXPECT_TRUE(KTValueOrError<pf::Value>(pf::Value::null()).hasValue());
}

// Archives a value and decodes it, allowing only the classes in `allowed`; on a refusal it returns
// nil and fills `error` when one is given.
pf::Value roundTrip(const pf::Value& value, const pf::ClassSet& allowed, pf::Ref<pf::Error>* error = nullptr) {
    pf::Data bytes = pf::KeyedArchiver::archivedData(value);
    return pf::KeyedUnarchiver::unarchivedValue(allowed, bytes.span(), error);
}

TEST_F(KTValueOrErrorTest, TravelsUnderItsWireName) {
    // The class registry resolves the wire name to this very class, so archives written under the
    // name decode into KTValueOrErrorObject.
    EXPECT_EQ(pf::Class::named("KTValueOrError"), &KTValueOrErrorObject::staticClass());
    const pf::Data bytes = pf::KeyedArchiver::archivedData(KTValueOrError<pf::UUID>(kStreamID).toObject());
    EXPECT_NE(bytes.stringView().find("KTValueOrError"), std::string_view::npos);
}

// The holder's value is decoded with the classes allowed where the holder stands.
TEST_F(KTValueOrErrorTest, DecodesTheValueWithTheClassesAllowedForTheHolder) {
    const pf::Class& holder = KTValueOrErrorObject::staticClass();
    const auto stream = KTValueOrError<pf::UUID>(kStreamID).toObject();
    const auto app = KTValueOrError<pf::Ref<KTVoeApp>>(makeApp(217)).toObject();
    const auto failed = KTValueOrError<pf::UUID>(failure).toObject();

    // The allowed set names both the holder and the value's class; the UUID is decoded under the
    // holder's allowance.
    auto decoded = roundTrip(stream, {&holder, &pf::Class::uuid()});
    EXPECT_EQ(KTValueOrError<pf::UUID>::fromObject(decoded).value(), kStreamID);
    decoded = roundTrip(app, {&holder, &KTVoeApp::staticClass()});
    EXPECT_EQ(KTValueOrError<pf::Ref<KTVoeApp>>::fromObject(decoded).value()->appID, 217);
    // An error holder decodes with only the holder class listed.
    decoded = roundTrip(failed, {&holder});
    EXPECT_TRUE(failure->isEqual(*KTValueOrError<pf::UUID>::fromObject(decoded).error()));
    // Holders nested in an allowed array decode too; both elements share one source holder.
    decoded = roundTrip(pf::Array{stream, stream}, {&pf::Class::array(), &holder, &pf::Class::uuid()});
    ASSERT_NE(decoded.array(), nullptr);
    EXPECT_EQ(KTValueOrError<pf::UUID>::fromObject((*decoded.array())[1]).value(), kStreamID);

    // A value class the caller did not allow is refused, even inside an allowed holder.
    pf::Ref<pf::Error> error;
    // The KTVoeApp value is refused even though the holder class is allowed, and the whole decode
    // yields nil with kClassNotAllowed.
    EXPECT_TRUE(roundTrip(app, {&holder, &pf::Class::uuid()}, &error).isNil());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(pf::KeyedUnarchiver::kErrorDomain, pf::KeyedUnarchiver::kClassNotAllowed));
}

// Bytes of a holder object with the given encoded fields, as the archiver lays them out.
std::vector<std::uint8_t> holderWithFields(const std::vector<std::uint8_t>& fields) {
    const std::string name = "KTValueOrError";
    std::vector<std::uint8_t> bytes = {0xd8, 27, 0x82, static_cast<std::uint8_t>(0x60 + name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0xbf);
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    bytes.push_back(0xff);
    return bytes;
}

// Encodes one keyed field: the key led by a byte of 0x60 plus its length, followed by the
// archiver's own encoding of the value.
std::vector<std::uint8_t> field(const std::string& key, const pf::Value& value) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(0x60 + key.size())};
    bytes.insert(bytes.end(), key.begin(), key.end());
    const pf::Data encoded = pf::KeyedArchiver::archivedData(value);
    bytes.insert(bytes.end(), encoded.bytes(), encoded.bytes() + encoded.size());
    return bytes;
}

TEST_F(KTValueOrErrorTest, RefusesArchivesWithBothSidesOrNeither) {
    const pf::ClassSet allowed{&KTValueOrErrorObject::staticClass(), &pf::Class::number()};
    std::vector<std::uint8_t> both = field("value", pf::Value(1));
    const auto errorField = field("error", failure);
    both.insert(both.end(), errorField.begin(), errorField.end());
    // The layout above is the archiver's own.
    const pf::Data valid = pf::KeyedArchiver::archivedData(KTValueOrErrorObject::withValue(pf::Value(1)));
    // If the hand-built layout differed from the archiver's, the refusals below could come from a
    // malformed envelope instead of the holder's own check; this equality rules that out.
    ASSERT_EQ(holderWithFields(field("value", pf::Value(1))),
              std::vector<std::uint8_t>(valid.bytes(), valid.bytes() + valid.size()));

    // One archive carries both "value" and "error", the other carries neither; each must be
    // refused with kInvalidValue.
    for (const auto& bytes : {holderWithFields(both), holderWithFields({})}) {
        pf::Ref<pf::Error> error;
        EXPECT_TRUE(pf::KeyedUnarchiver::unarchivedValue(allowed, bytes, &error).isNil());
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->is(pf::KeyedUnarchiver::kErrorDomain, pf::KeyedUnarchiver::kInvalidValue))
            << error->description();
    }
}

TEST_F(KTValueOrErrorTest, FromObjectTurnsAWrongValueIntoAnError) {
    // A holder whose value is a string, later read as a UUID.
    const auto text = KTValueOrErrorObject::withValue(pf::Value("not a UUID"));
    const auto result = KTValueOrError<pf::UUID>::fromObject(text);
    ASSERT_FALSE(result.hasValue());
    // A class mismatch in the typed conversion becomes an error holder in the unarchiver's domain
    // with kClassNotAllowed; nothing aborts.
    EXPECT_TRUE(result.error()->is(pf::KeyedUnarchiver::kErrorDomain, pf::KeyedUnarchiver::kClassNotAllowed));
    EXPECT_EQ(result.error()->localizedDescription(),
              "The result holds a value of class String where pf::UUID was expected.");
    EXPECT_TRUE(
        KTValueOrError<pf::Ref<KTVoeApp>>::fromObject(KTValueOrErrorObject::withValue(pf::Value(failure))).error());
    // A nil input is not a holder at all and also converts to an error.
    EXPECT_TRUE(KTValueOrError<pf::UUID>::fromObject(pf::Value()).error());
    // With pf::Value as the target type any value class is accepted unchanged.
    EXPECT_EQ(KTValueOrError<pf::Value>::fromObject(text).value(), pf::Value("not a UUID"));
}

}  // namespace
