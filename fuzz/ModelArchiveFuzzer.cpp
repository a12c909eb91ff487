// Feeds arbitrary bytes to the unarchiving of reflected model objects: nested objects,
// collections with element classes, optionals, defaults and a value transformer. Whatever
// decodes must re-encode to an archive that decodes and re-encodes to the same bytes again.
//
// QX_FUZZ_WRITE_SEEDS=<folder> writes archives of a few typical objects there and exits
// (how fuzz/corpus/model_archive was made).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"
#include "fuzz/ArchiveRoundTrip.h"

namespace {

// A URL that travels as its path string.
KTReflectionValueTransformerRef urlAsPath() {
    // The first function turns a URL into its path string and the second builds a file URL from a
    // string. Anything else gives an empty Value. For example, the file URL of
    // "/Applications/App1.app" travels as "/Applications/App1.app". Static, so every use shares
    // one instance.
    static const auto transformer = std::make_shared<const KTReflectionValueTransformer>(KTReflectionValueTransformer{
        [](const pf::Value& v) { return v.url() ? pf::Value(v.url()->path()) : pf::Value(); },
        [](const pf::Value& v) { return v.string() ? pf::Value(pf::URL::fileURLWithPath(*v.string())) : pf::Value(); }});
    return transformer;
}

class FuzzVersion : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(FuzzVersion)

public:
    std::string versionString_;
    std::int64_t build_ = 0;
    pf::Date published_;
    pf::Data digest_;
};
// The name passed to each `p.property` is the archive key for its field. `build` is declared with
// default 1.
KT_DEFINE_REFLECTED_CLASS(FuzzVersion, AFXCodedModelObject,
                          p.property("versionString", &FuzzVersion::versionString_);
                          p.property("build", &FuzzVersion::build_, {.defaultValue = 1});
                          p.property("published", &FuzzVersion::published_);
                          p.property("digest", &FuzzVersion::digest_);)

class FuzzApp : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(FuzzApp)

public:
    std::int64_t appID_ = 0;
    std::string name_;
    std::optional<std::string> subtitle_;
    double rating_ = 0;
    bool featured_ = false;
    pf::URL website_;
    pf::URL installedAt_;
    pf::UUID token_;
    pf::Set tags_;
    pf::Array versions_;
    pf::Dictionary extras_;
    pf::Ref<FuzzApp> companion_;
};
// `installedAt` is declared as a string class because it is archived as a path through the
// transformer. `tags` is limited to strings, `versions` to `FuzzVersion`, and `extras` to strings
// and numbers. `companion` is another `FuzzApp`, so apps can nest.
KT_DEFINE_REFLECTED_CLASS(FuzzApp, AFXCodedModelObject,
                          p.property("appID", &FuzzApp::appID_);
                          p.property("name", &FuzzApp::name_, {.defaultValue = "unnamed"});
                          p.property("subtitle", &FuzzApp::subtitle_);
                          p.property("rating", &FuzzApp::rating_);
                          p.property("featured", &FuzzApp::featured_);
                          p.property("website", &FuzzApp::website_);
                          p.property("installedAt", &FuzzApp::installedAt_,
                                     {.objectClasses = {&pf::Class::string}, .valueTransformer = urlAsPath()});
                          p.property("token", &FuzzApp::token_);
                          p.property("tags", &FuzzApp::tags_, {.elementClasses = {&pf::Class::string}});
                          p.property("versions", &FuzzApp::versions_, {.elementClasses = {&FuzzVersion::staticClass}});
                          p.property("extras", &FuzzApp::extras_,
                                     {.elementClasses = {&pf::Class::string, &pf::Class::number}});
                          p.property("companion", &FuzzApp::companion_);)

// A mutable subclass whose observers are set up again after decoding.
class FuzzShelf : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(FuzzShelf)

public:
    std::string title_;
    pf::Array apps_;
};
// `apps` accepts only `FuzzApp` elements, so a shelf nests apps, and those apps nest versions and
// companions.
KT_DEFINE_REFLECTED_CLASS(FuzzShelf, AFXBaseMutableModelObject,
                          p.property("title", &FuzzShelf::title_);
                          p.property("apps", &FuzzShelf::apps_, {.elementClasses = {&FuzzApp::staticClass}});)

const pf::ClassSet& allowedClasses() {
    // Only the three model classes are listed. The other classes their properties hold are named
    // in the property declarations above.
    static const pf::ClassSet classes{&FuzzApp::staticClass(), &FuzzShelf::staticClass(), &FuzzVersion::staticClass()};
    return classes;
}

// Varies the fields by `number`: odd numbers get a subtitle, even ones are featured, and each app
// has `number` + 1 versions. For example, `sampleApp(2)` has appID 202, no subtitle, is featured,
// and holds versions 1.0 to 1.2 with builds 100 to 102. `token_` is random, so seeds differ from
// run to run.
pf::Ref<FuzzApp> sampleApp(int number) {
    auto app = pf::make<FuzzApp>();
    app->appID_ = 200 + number;
    app->name_ = "App " + std::to_string(number);
    if (number % 2) app->subtitle_ = "Subtitle";
    app->rating_ = 4.5;
    app->featured_ = number % 2 == 0;
    app->website_ = *pf::URL::fromString("https://example.com/apps/" + std::to_string(number));
    app->installedAt_ = pf::URL::fileURLWithPath("/Applications/App" + std::to_string(number) + ".app");
    app->token_ = pf::UUID::random();
    app->tags_ = pf::Set{pf::Value("one"), pf::Value("two")};
    for (int i = 0; i < number + 1; ++i) {
        auto version = pf::make<FuzzVersion>();
        version->versionString_ = "1." + std::to_string(i);
        version->build_ = 100 + i;
        version->published_ = pf::Date(1.7e9 + i);
        version->digest_ = pf::Data::fromString("digest");
        app->versions_.push_back(version);
    }
    app->extras_ = pf::Dictionary{{"channel", pf::Value("beta")}, {"weight", pf::Value(3)}};
    return app;
}

// Seeds 0 to 2 are the apps alone and seed 3 is the shelf holding all three.
void writeSeeds(const std::string& folder) {
    auto shelf = pf::make<FuzzShelf>();
    shelf->title_ = "Shelf";
    std::vector<pf::Value> roots;
    for (int i = 0; i < 3; ++i) {
        auto app = sampleApp(i);
        // The companion is a second `sampleApp(0)`, a separate object with its own random token
        // rather than a reference to app 0.
        if (i == 2) app->companion_ = sampleApp(0);
        shelf->apps_.push_back(app);
        roots.push_back(pf::Value(app));
    }
    roots.push_back(pf::Value(shelf));
    fuzz::writeArchiveSeeds(folder, roots);
}

}  // namespace

// With QX_FUZZ_WRITE_SEEDS set, the seeds are written and the process exits before any input is
// fuzzed. Otherwise it does nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QX_FUZZ_WRITE_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

// Uses the shared round-trip check with the three model classes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::checkArchiveRoundTrip(allowedClasses(), data, size);
}
