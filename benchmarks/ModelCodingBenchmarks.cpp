// Archive + unarchive of a catalogue object graph (an app with its versions and resources,
// 31 properties in all): reflected model objects through the keyed archiver against the same
// objects written to nlohmann-json's CBOR by hand-written conversions and read back.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

namespace {

// The five fields are registered with the reflection macro below for the archiver. The JSON path
// reads and writes the same public fields directly in toJSON and resourceFromJSON. A field added
// here must be added in both places, or the two benchmarks stop encoding the same graph.
class BenchResource : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(BenchResource)

public:
    std::string identifier_, kind_, checksum_;
    pf::URL url_;
    std::int64_t size_ = 0;
};
// Each key given to p.property matches the key used by the hand-written JSON conversions. Renaming
// a key on one side only changes the byte counts for reasons that have nothing to do with the
// encoder.
KT_DEFINE_REFLECTED_CLASS(BenchResource, AFXCodedModelObject,
                          p.property("identifier", &BenchResource::identifier_);
                          p.property("kind", &BenchResource::kind_);
                          p.property("url", &BenchResource::url_);
                          p.property("size", &BenchResource::size_);
                          p.property("checksum", &BenchResource::checksum_);)

class BenchAppVersion : public AFXCodedModelObject {
    // makeApp creates three of these per app. Both benchmarks check that the decoded app still has
    // three versions, to confirm the nested array was rebuilt.
    KT_DECLARE_REFLECTED_CLASS(BenchAppVersion)

public:
    std::string versionString_, releaseNotes_, sha256_, signingTeam_;
    std::int64_t buildNumber_ = 0, archiveSize_ = 0;
    pf::URL archiveURL_;
    pf::Date publishedAt_;
};
// publishedAt is a pf::Date here. The JSON path carries it as the double from
// timeIntervalSince1970 and rebuilds it with pf::Date(double).
KT_DEFINE_REFLECTED_CLASS(BenchAppVersion, AFXCodedModelObject,
                          p.property("versionString", &BenchAppVersion::versionString_);
                          p.property("buildNumber", &BenchAppVersion::buildNumber_);
                          p.property("releaseNotes", &BenchAppVersion::releaseNotes_);
                          p.property("archiveURL", &BenchAppVersion::archiveURL_);
                          p.property("archiveSize", &BenchAppVersion::archiveSize_);
                          p.property("sha256", &BenchAppVersion::sha256_);
                          p.property("signingTeam", &BenchAppVersion::signingTeam_);
                          p.property("publishedAt", &BenchAppVersion::publishedAt_);)

class BenchApp : public AFXCodedModelObject {
    // Root of the graph, with 18 properties. Together with 8 per version and 5 per resource, that
    // makes 31.
    KT_DECLARE_REFLECTED_CLASS(BenchApp)

public:
    std::int64_t appID_ = 0, ratingsCount_ = 0;
    std::string bundleIdentifier_, name_, subtitle_, vendorName_, category_, summary_, minimumSystemVersion_;
    pf::URL iconURL_, websiteURL_;
    double price_ = 0, rating_ = 0;
    bool featured_ = false;
    pf::Date releaseDate_;
    // These arrays hold pf::Value elements. tags_ holds strings, while versions_ and resources_
    // hold references to the classes above. toJSON unwraps them with string() and objectAs, and
    // appFromJSON pushes back std::string values and Refs.
    pf::Array tags_, versions_, resources_;
};
// The elementClasses option gives each array property its element class: string for tags,
// BenchAppVersion for versions and BenchResource for resources. These must agree with what makeApp
// puts in the arrays.
KT_DEFINE_REFLECTED_CLASS(BenchApp, AFXCodedModelObject,
                          p.property("appID", &BenchApp::appID_);
                          p.property("bundleIdentifier", &BenchApp::bundleIdentifier_);
                          p.property("name", &BenchApp::name_);
                          p.property("subtitle", &BenchApp::subtitle_);
                          p.property("vendorName", &BenchApp::vendorName_);
                          p.property("category", &BenchApp::category_);
                          p.property("summary", &BenchApp::summary_);
                          p.property("minimumSystemVersion", &BenchApp::minimumSystemVersion_);
                          p.property("iconURL", &BenchApp::iconURL_);
                          p.property("websiteURL", &BenchApp::websiteURL_);
                          p.property("price", &BenchApp::price_);
                          p.property("rating", &BenchApp::rating_);
                          p.property("ratingsCount", &BenchApp::ratingsCount_);
                          p.property("featured", &BenchApp::featured_);
                          p.property("releaseDate", &BenchApp::releaseDate_);
                          p.property("tags", &BenchApp::tags_, {.elementClasses = {&pf::Class::string}});
                          p.property("versions", &BenchApp::versions_, {.elementClasses = {&BenchAppVersion::staticClass}});
                          p.property("resources", &BenchApp::resources_, {.elementClasses = {&BenchResource::staticClass}});)

pf::Ref<BenchApp> makeApp() {
    // Builds one fixed graph: one app with four tags, three versions and four resources. The same
    // data is encoded in every iteration of both benchmarks. Long filler strings give the payload
    // its bulk: a 400-character summary, 200-character release notes and 64-character digests.
    auto app = pf::make<BenchApp>();
    app->appID_ = 217;
    app->bundleIdentifier_ = "com.tidewell.vavorav";
    app->name_ = "Tidewell Vavorav";
    app->subtitle_ = "Tide tables and harbour charts";
    app->vendorName_ = "Tidewell Labs";
    app->category_ = "Navigation";
    app->summary_ = std::string(400, 's');
    app->minimumSystemVersion_ = "10.15";
    // The optional from fromString is dereferenced without a check, so every URL literal here must
    // stay parseable.
    app->iconURL_ = *pf::URL::fromString("https://store.example.com/icons/217/512.png");
    app->websiteURL_ = *pf::URL::fromString("https://tidewell.example.com/vavorav");
    app->price_ = 0;
    app->rating_ = 4.6;
    app->ratingsCount_ = 1834;
    app->featured_ = true;
    // The date is built from the seconds value 1.7e9. The JSON side writes it out with
    // timeIntervalSince1970 and reads it back as the same double.
    app->releaseDate_ = pf::Date(1.7e9);
    app->tags_ = pf::Array{"tides", "sailing", "charts", "weather"};
    // With i = 0..2 this yields versionString "4.12.0".."4.12.2", buildNumber 4120..4122, and
    // archive URLs ending 4120.zip..4122.zip.
    for (int i = 0; i < 3; ++i) {
        auto version = pf::make<BenchAppVersion>();
        version->versionString_ = "4.12." + std::to_string(i);
        version->buildNumber_ = 4120 + i;
        version->releaseNotes_ = std::string(200, 'n');
        version->archiveURL_ = *pf::URL::fromString("https://store.example.com/apps/217/" + std::to_string(4120 + i) + ".zip");
        version->archiveSize_ = 48'000'000 + i;
        version->sha256_ = std::string(64, 'a');
        version->signingTeam_ = "TIDEWELL01";
        // publishedAt grows by 86,400 per version, so i = 2 gives 1.7e9 + 172,800.
        version->publishedAt_ = pf::Date(1.7e9 + i * 86400.0);
        app->versions_.push_back(version);
    }
    // Produces identifiers charts-0..charts-3 with sizes 12,000,000..12,000,003.
    for (int i = 0; i < 4; ++i) {
        auto resource = pf::make<BenchResource>();
        resource->identifier_ = "charts-" + std::to_string(i);
        resource->kind_ = "dataset";
        resource->url_ = *pf::URL::fromString("https://store.example.com/resources/217/charts-" + std::to_string(i) + ".pack");
        resource->size_ = 12'000'000 + i;
        resource->checksum_ = std::string(64, 'c');
        app->resources_.push_back(resource);
    }
    return app;
}

// The reference's hand-written conversions, with the same graph on both sides.
nlohmann::json toJSON(const BenchResource& r) {
    // URLs travel as their absoluteString text, and the decode functions parse them back with
    // fromString.
    return {{"identifier", r.identifier_}, {"kind", r.kind_}, {"url", r.url_.absoluteString()},
            {"size", r.size_}, {"checksum", r.checksum_}};
}

// The int64 fields are stored as JSON integers and read back with get<std::int64_t>. The date is
// stored as double seconds.
nlohmann::json toJSON(const BenchAppVersion& v) {
    return {{"versionString", v.versionString_}, {"buildNumber", v.buildNumber_},
            {"releaseNotes", v.releaseNotes_}, {"archiveURL", v.archiveURL_.absoluteString()},
            {"archiveSize", v.archiveSize_}, {"sha256", v.sha256_},
            {"signingTeam", v.signingTeam_}, {"publishedAt", v.publishedAt_.timeIntervalSince1970()}};
}

// Builds the three arrays first and then moves them into the object, alongside the 15 scalar
// fields.
nlohmann::json toJSON(const BenchApp& a) {
    nlohmann::json tags = nlohmann::json::array(), versions = nlohmann::json::array(), resources = nlohmann::json::array();
    // Each element is unwrapped with string() or objectAs and dereferenced, so each element must
    // hold the type makeApp stored in it.
    for (const pf::Value& tag : a.tags_) tags.push_back(*tag.string());
    for (const pf::Value& version : a.versions_) versions.push_back(toJSON(*version.objectAs<BenchAppVersion>()));
    for (const pf::Value& resource : a.resources_) resources.push_back(toJSON(*resource.objectAs<BenchResource>()));
    return {{"appID", a.appID_}, {"bundleIdentifier", a.bundleIdentifier_}, {"name", a.name_},
            {"subtitle", a.subtitle_}, {"vendorName", a.vendorName_}, {"category", a.category_},
            {"summary", a.summary_}, {"minimumSystemVersion", a.minimumSystemVersion_},
            {"iconURL", a.iconURL_.absoluteString()}, {"websiteURL", a.websiteURL_.absoluteString()},
            {"price", a.price_}, {"rating", a.rating_}, {"ratingsCount", a.ratingsCount_},
            {"featured", a.featured_}, {"releaseDate", a.releaseDate_.timeIntervalSince1970()},
            {"tags", std::move(tags)}, {"versions", std::move(versions)}, {"resources", std::move(resources)}};
}

// j.at throws for a missing key, and get<T> throws when the stored type does not match. A
// malformed document therefore ends in an exception rather than in a partly filled object.
pf::Ref<BenchResource> resourceFromJSON(const nlohmann::json& j) {
    auto r = pf::make<BenchResource>();
    r->identifier_ = j.at("identifier").get<std::string>();
    r->kind_ = j.at("kind").get<std::string>();
    r->url_ = *pf::URL::fromString(j.at("url").get<std::string>());
    r->size_ = j.at("size").get<std::int64_t>();
    r->checksum_ = j.at("checksum").get<std::string>();
    return r;
}

pf::Ref<BenchAppVersion> versionFromJSON(const nlohmann::json& j) {
    auto v = pf::make<BenchAppVersion>();
    v->versionString_ = j.at("versionString").get<std::string>();
    v->buildNumber_ = j.at("buildNumber").get<std::int64_t>();
    v->releaseNotes_ = j.at("releaseNotes").get<std::string>();
    v->archiveURL_ = *pf::URL::fromString(j.at("archiveURL").get<std::string>());
    v->archiveSize_ = j.at("archiveSize").get<std::int64_t>();
    v->sha256_ = j.at("sha256").get<std::string>();
    v->signingTeam_ = j.at("signingTeam").get<std::string>();
    v->publishedAt_ = pf::Date(j.at("publishedAt").get<double>());
    return v;
}

// Mirrors toJSON key for key. JSON arrays are iterated in order, so tags, versions and resources
// come back in their original order.
pf::Ref<BenchApp> appFromJSON(const nlohmann::json& j) {
    auto a = pf::make<BenchApp>();
    a->appID_ = j.at("appID").get<std::int64_t>();
    a->bundleIdentifier_ = j.at("bundleIdentifier").get<std::string>();
    a->name_ = j.at("name").get<std::string>();
    a->subtitle_ = j.at("subtitle").get<std::string>();
    a->vendorName_ = j.at("vendorName").get<std::string>();
    a->category_ = j.at("category").get<std::string>();
    a->summary_ = j.at("summary").get<std::string>();
    a->minimumSystemVersion_ = j.at("minimumSystemVersion").get<std::string>();
    a->iconURL_ = *pf::URL::fromString(j.at("iconURL").get<std::string>());
    a->websiteURL_ = *pf::URL::fromString(j.at("websiteURL").get<std::string>());
    a->price_ = j.at("price").get<double>();
    a->rating_ = j.at("rating").get<double>();
    a->ratingsCount_ = j.at("ratingsCount").get<std::int64_t>();
    a->featured_ = j.at("featured").get<bool>();
    a->releaseDate_ = pf::Date(j.at("releaseDate").get<double>());
    // Tags are pushed as std::string, matching the string elements that makeApp put into tags_.
    for (const auto& tag : j.at("tags")) a->tags_.push_back(tag.get<std::string>());
    for (const auto& version : j.at("versions")) a->versions_.push_back(versionFromJSON(version));
    for (const auto& resource : j.at("resources")) a->resources_.push_back(resourceFromJSON(resource));
    return a;
}

// The graph is built once, outside the timed loop. Each iteration archives it into buffer and
// unarchives it again, so the measured time covers the full round trip.
void reflected(benchmark::State& state) {
    const pf::Value app(makeApp());
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        // clear keeps the vector's capacity, so later iterations reuse its storage. After the
        // loop, buffer still holds the last archive.
        buffer.clear();
        if (!pf::KeyedArchiver::archive(app, buffer)) state.SkipWithError("archiving failed");
        pf::Ref<BenchApp> back = pf::KeyedUnarchiver::unarchivedObject<BenchApp>(buffer);
        // A null result or a version count other than 3 marks the run as failed.
        if (!back || back->versions_.size() != 3) state.SkipWithError("unarchiving failed");
        benchmark::DoNotOptimize(back);
    }
    // Reports the size of the last encoding, so the two formats can be compared by size as well as
    // by time.
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(reflected);

// Times the same round trip done by hand: toJSON builds a json tree, to_cbor serializes it,
// from_cbor parses it back, and appFromJSON rebuilds the objects. Building the tree is counted
// inside the timing.
void nlohmann_cbor_by_hand(benchmark::State& state) {
    const pf::Ref<BenchApp> app = makeApp();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        // Emptied at the top of each iteration so that buffer holds exactly one encoding.
        buffer.clear();
        nlohmann::json::to_cbor(toJSON(*app), buffer);
        pf::Ref<BenchApp> back = appFromJSON(nlohmann::json::from_cbor(buffer));
        if (back->versions_.size() != 3) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(back);
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(nlohmann_cbor_by_hand);

}  // namespace

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
