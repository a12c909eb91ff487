// Encode + decode of a request-sized message: our keyed archiver (objects straight to CBOR
// and back) against nlohmann-json's to_cbor + from_cbor of the same content.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/Object.h"

namespace {

using pf::ClassSet;
using pf::Ref;

// A minimal nested object, so the benchmark also measures coding an object inside another object.
class BenchServiceID : public pf::Object {
    PF_DECLARE_CLASS(BenchServiceID)

public:
    std::string serviceName;
    std::string environmentID;

    // These keys must match the ones initWithCoder reads back.
    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        coder.encodeString(serviceName, "serviceName");
        coder.encodeString(environmentID, "environmentID");
    }
    // Always reports success and does not check whether either key was present.
    bool initWithCoder(pf::KeyedUnarchiver& coder) override {
        serviceName = coder.decodeString("serviceName");
        environmentID = coder.decodeString("environmentID");
        return true;
    }
};
// Both bench classes are registered with secureCoding(), since BenchRequest decodes this one
// through decodeObjectOfClass<BenchServiceID>.
PF_DEFINE_CLASS(BenchServiceID, pf::Object, c.secureCoding();)

// Twelve coded fields of the kinds a management request carries.
class BenchRequest : public pf::Object {
    PF_DECLARE_CLASS(BenchRequest)

public:
    Ref<BenchServiceID> serviceID;
    pf::UUID reportStreamID;
    pf::Data token;
    std::int64_t appID = 0;
    std::string bundleIdentifier;
    std::string versionString;
    bool userInitiated = false;
    double priority = 0;
    std::int64_t attempt = 0;
    std::string locale;
    std::string tierName;
    std::int64_t flags = 0;

    void encodeWithCoder(pf::KeyedArchiver& coder) const override {
        coder.encodeObject(serviceID, "serviceID");
        coder.encodeObject(reportStreamID, "reportStreamID");
        coder.encodeObject(token, "token");
        coder.encodeInt64(appID, "appID");
        coder.encodeString(bundleIdentifier, "bundleIdentifier");
        coder.encodeString(versionString, "versionString");
        coder.encodeBool(userInitiated, "userInitiated");
        coder.encodeDouble(priority, "priority");
        coder.encodeInt64(attempt, "attempt");
        coder.encodeString(locale, "locale");
        coder.encodeString(tierName, "tierName");
        coder.encodeInt64(flags, "flags");
    }
    bool initWithCoder(pf::KeyedUnarchiver& coder) override {
        serviceID = coder.decodeObjectOfClass<BenchServiceID>("serviceID");
        // The UUID is decoded as a generic value of the uuid class. If it is absent or of another
        // class, uuid() is empty and the field keeps its default.
        if (auto uuid = coder.decodeObjectOfClass(pf::Class::uuid(), "reportStreamID").uuid()) reportStreamID = *uuid;
        pf::Value data = coder.decodeObjectOfClass(pf::Class::data(), "token");
        // The token is handled the same way: it is assigned only when the decoded value holds
        // data.
        if (data.data()) token = *data.data();
        appID = coder.decodeInt64("appID");
        bundleIdentifier = coder.decodeString("bundleIdentifier");
        versionString = coder.decodeString("versionString");
        userInitiated = coder.decodeBool("userInitiated");
        priority = coder.decodeDouble("priority");
        attempt = coder.decodeInt64("attempt");
        locale = coder.decodeString("locale");
        tierName = coder.decodeString("tierName");
        flags = coder.decodeInt64("flags");
        return true;
    }
};
PF_DEFINE_CLASS(BenchRequest, pf::Object, c.secureCoding();)

Ref<BenchRequest> makeRequest() {
    auto serviceID = pf::make<BenchServiceID>();
    serviceID->serviceName = "com.quorix.AppsManagementService";
    serviceID->environmentID = "production-eu-1";
    auto request = pf::make<BenchRequest>();
    request->serviceID = serviceID;
    request->reportStreamID = pf::UUID::random();
    request->token = pf::Data::fromString("0123456789abcdef");
    request->appID = 217;
    request->bundleIdentifier = "com.tidewell.vavorav";
    request->versionString = "4.12.1";
    request->userInitiated = true;
    request->priority = 0.75;
    request->attempt = 1;
    request->locale = "en_US";
    request->tierName = "QuorixInstaller";
    request->flags = 0x2a;
    return request;
}

// Builds an nlohmann tree with the same keys as encodeWithCoder, plus "$class" entries so the tree
// also carries class names. The UUID and the token become CBOR byte strings through json::binary
// rather than text.
nlohmann::json toJSON(const BenchRequest& r) {
    const auto& uuid = r.reportStreamID.bytes();
    return {
        {"$class", "BenchRequest"},
        {"serviceID", {{"$class", "BenchServiceID"},
                       {"serviceName", r.serviceID->serviceName},
                       {"environmentID", r.serviceID->environmentID}}},
        {"reportStreamID", nlohmann::json::binary(std::vector<std::uint8_t>(uuid.begin(), uuid.end()))},
        {"token", nlohmann::json::binary(std::vector<std::uint8_t>(r.token.bytes(), r.token.bytes() + r.token.size()))},
        {"appID", r.appID},
        {"bundleIdentifier", r.bundleIdentifier},
        {"versionString", r.versionString},
        {"userInitiated", r.userInitiated},
        {"priority", r.priority},
        {"attempt", r.attempt},
        {"locale", r.locale},
        {"tierName", r.tierName},
        {"flags", r.flags},
    };
}

// Each iteration archives and unarchives the whole object. The buffer is cleared but not freed, so
// after the first pass its capacity is reused and growing the output vector drops out of the
// timing.
void ours(benchmark::State& state) {
    const Ref<BenchRequest> request = makeRequest();
    const ClassSet allowed(BenchRequest::staticClass());
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        buffer.clear();
        pf::KeyedArchiver::archive(request, buffer);
        // DoNotOptimize keeps the decoded object alive, so the decode cannot be optimised away.
        Ref<BenchRequest> back = pf::KeyedUnarchiver::unarchivedObject<BenchRequest>(buffer);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(ours);

// The reference: CBOR bytes from a ready JSON tree and a tree back from the bytes.
void nlohmann_cbor(benchmark::State& state) {
    // The tree is built once outside the loop, so only CBOR encoding and parsing are timed. This
    // gives the lower bound for nlohmann.
    const nlohmann::json tree = toJSON(*makeRequest());
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        buffer.clear();
        nlohmann::json::to_cbor(tree, buffer);
        // from_cbor's arguments are strict = true (all input must be consumed), allow_exceptions =
        // true (bad input throws), and store, which keeps CBOR tags instead of failing on them.
        nlohmann::json back = nlohmann::json::from_cbor(buffer, true, true, nlohmann::json::cbor_tag_handler_t::store);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(nlohmann_cbor);

// The same, also converting between the object and the tree on both sides.
void nlohmann_cbor_with_objects(benchmark::State& state) {
    // This is a full round trip like ours: tree building, encoding, parsing and rebuilding the
    // object all happen inside the loop, which makes the comparison with the archiver fair.
    const Ref<BenchRequest> request = makeRequest();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        buffer.clear();
        nlohmann::json::to_cbor(toJSON(*request), buffer);
        nlohmann::json tree = nlohmann::json::from_cbor(buffer, true, true, nlohmann::json::cbor_tag_handler_t::store);
        auto back = pf::make<BenchRequest>();
        back->serviceID = pf::make<BenchServiceID>();
        // get<std::string> throws if a key is missing or holds another type, so any malformed
        // round trip aborts the benchmark.
        back->serviceID->serviceName = tree["serviceID"]["serviceName"].get<std::string>();
        back->serviceID->environmentID = tree["serviceID"]["environmentID"].get<std::string>();
        const auto& uuid = tree["reportStreamID"].get_binary();
        pf::UUID::Bytes bytes{};
        // Copies at most 16 bytes, and bytes{} starts out zeroed. For example, a 10-byte binary
        // fills the first 10 bytes and leaves the last 6 at zero.
        std::copy_n(uuid.begin(), std::min<std::size_t>(16, uuid.size()), bytes.begin());
        back->reportStreamID = pf::UUID(bytes);
        const auto& token = tree["token"].get_binary();
        // Copies the token's bytes into a new pf::Data, mirroring the allocation the archiver's
        // decode performs.
        back->token = pf::Data(token.data(), token.size());
        back->appID = tree["appID"].get<std::int64_t>();
        back->bundleIdentifier = tree["bundleIdentifier"].get<std::string>();
        back->versionString = tree["versionString"].get<std::string>();
        back->userInitiated = tree["userInitiated"].get<bool>();
        back->priority = tree["priority"].get<double>();
        back->attempt = tree["attempt"].get<std::int64_t>();
        back->locale = tree["locale"].get<std::string>();
        back->tierName = tree["tierName"].get<std::string>();
        back->flags = tree["flags"].get<std::int64_t>();
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(nlohmann_cbor_with_objects);

}  // namespace

// Supplies main, which runs the three registered benchmarks.
BENCHMARK_MAIN();
