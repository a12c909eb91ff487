/*
 * Turns the catalogue server's JSON answer into an AFXCatalogue of coded apps, with their versions
 * and resources, and of collections. Text over the size limit is refused before parsing. Otherwise
 * the parser hands each member of the top-level "apps" array to AppsReader as it parses, then
 * readCatalogue checks the root keys and reads the collections. ObjectReader wraps one JSON object
 * and keeps only the first fault in an error slot shared by every reader of the same parse, naming
 * its place as in "apps[3].versions[0]". Any fault becomes a server response parsing error, and
 * the result is nullopt.
 */
#include "SpecificTools/Catalogue/AFXCatalogueJSON.h"

#include <cmath>
#include <string>

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedTeaserUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorInstallResource.h"
#include "SpecificTools/Catalogue/AFXCodedVendorUpdateResource.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace {

// Reads one JSON object; the first failure is kept with the place it happened.
class ObjectReader {
public:
    // The object at `parent`.`member`[`index`] (the place is spelled out only for an error).
    ObjectReader(const pf::Value& value, const ObjectReader* parent, std::string_view member, std::size_t index,
                 pf::Ref<pf::Error>& failure)
        : dictionary_(value.dictionary()), parent_(parent), member_(member), index_(index), failure_(failure) {
        // A value that is not an object records a fault at once; field() then finds nothing, so
        // every getter of this reader returns empty.
        if (!dictionary_) fail("not an object");
    }

    // Reports the shared slot, so a fault recorded by any reader sharing it makes this one not ok
    // as well.
    bool ok() const { return !failure_; }

    // The root reader, whose member is empty, is "catalogue"; a child of the root is just
    // "apps[3]", and deeper readers chain their parents' places, as in "apps[3].resources[1]".
    std::string place() const {
        if (member_.empty()) return "catalogue";
        const std::string here = pf::format("%@[%lu]", std::string(member_), static_cast<unsigned long>(index_));
        return parent_ && !parent_->member_.empty() ? parent_->place() + "." + here : here;
    }

    void fail(std::string_view what) {
        // The first fault wins; later ones are dropped so the message names the earliest place.
        if (failure_) return;
        failure_ = pf::Error::make(std::string(AFXCatalogueJSONErrorDomain), AFXCatalogueJSONErrorInvalid,
                                   pf::format("%@: %@", place(), std::string(what)));
    }

    const pf::Value* field(std::string_view key, bool required) {
        const pf::Value* value = dictionary_ ? dictionary_->find(key) : nullptr;
        // A JSON null counts as absent, so a required key holding null fails as missing.
        if (value && value->isNull()) value = nullptr;
        if (!value && required) fail(pf::format("missing value for key %@", std::string(key)));
        return value;
    }

    void invalid(std::string_view key) { fail(pf::format("missing or invalid value for key %@", std::string(key))); }

    std::optional<std::string> string(std::string_view key, bool required = false) {
        const pf::Value* value = field(key, required);
        if (!value) return std::nullopt;
        // A present value of the wrong type records a fault and reads as absent.
        if (!value->string()) invalid(key);
        return value->string() ? std::optional(*value->string()) : std::nullopt;
    }

    std::optional<std::int64_t> integer(std::string_view key, bool required = false, std::int64_t minimum = INT64_MIN) {
        const pf::Value* value = field(key, required);
        if (!value) return std::nullopt;
        const pf::Number* number = value->number();
        // Refuses booleans, which arrive as numbers, non-integers and values below the minimum.
        // The last test refuses a number whose signed reading is INT64_MAX but whose unsigned
        // reading is larger, such as 9223372036854775808.
        if (!number || number->isBool() || !number->isInteger() || number->int64Value() < minimum ||
            (number->int64Value() == INT64_MAX && number->uint64Value() > static_cast<std::uint64_t>(INT64_MAX))) {
            invalid(key);
            return std::nullopt;
        }
        return number->int64Value();
    }

    bool boolean(std::string_view key) {
        const pf::Value* value = field(key, false);
        if (!value) return false;
        // On a value of the wrong type the fault is recorded, and whatever boolValue gives no
        // longer matters because the parse fails.
        if (!value->number() || !value->number()->isBool()) invalid(key);
        return value->boolValue();
    }

    std::optional<pf::Date> date(std::string_view key) {
        const pf::Value* value = field(key, false);
        if (!value) return std::nullopt;
        // A date is a plain number handed unchanged to pf::Date; booleans, infinities and NaN are
        // refused.
        if (!value->number() || value->number()->isBool() || !std::isfinite(value->doubleValue())) {
            invalid(key);
            return std::nullopt;
        }
        return pf::Date(value->doubleValue());
    }

    pf::URL url(std::string_view key, bool required = false) {
        const auto text = string(key, required);
        if (!text) return {};
        auto url = pf::URL::fromString(*text);
        if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty()) {
            invalid(key);
            return {};
        }
        return *url;
    }

    // The members of an array field, at most `limit` of them.
    const pf::Array* array(std::string_view key, std::size_t limit, bool required = false) {
        const pf::Value* value = field(key, required);
        if (!value) return nullptr;
        if (!value->array()) {
            invalid(key);
            return nullptr;
        }
        // An array over the limit fails with a message that names the limit, and none of its
        // members are read.
        if (value->array()->size() > limit) {
            fail(pf::format("more than %lu entries for key %@", static_cast<unsigned long>(limit), std::string(key)));
            return nullptr;
        }
        return value->array();
    }

    template <class Collection>
    Collection strings(std::string_view key, std::size_t limit) {
        Collection result;
        if (const pf::Array* members = array(key, limit)) {
            for (const pf::Value& member : *members) {
                if (!member.string()) {
                    invalid(key);
                    return {};
                }
                if constexpr (std::is_same_v<Collection, pf::Set>) result.insert(member);
                else result.push_back(member);
            }
        }
        return result;
    }

    pf::Set identifiers(std::string_view key, std::size_t limit) {
        pf::Set result;
        if (const pf::Array* members = array(key, limit)) {
            for (const pf::Value& member : *members) {
                const pf::Number* number = member.number();
                // Only positive integers pass, so 0, -4, 1.5 and true are refused; duplicates
                // collapse in the set.
                if (!number || number->isBool() || !number->isInteger() || number->int64Value() <= 0) {
                    invalid(key);
                    return {};
                }
                result.insert(pf::Value(number->int64Value()));
            }
        }
        return result;
    }

private:
    const pf::Dictionary* dictionary_;
    const ObjectReader* parent_;
    std::string_view member_;
    std::size_t index_;
    // Bound to a slot that every reader of the same parse shares, so that slot must outlive all of
    // them.
    pf::Ref<pf::Error>& failure_;
};

// The appID comes from the owning app, not from the version's own JSON. A negative size is refused
// and an absent one gives 0. Null is returned when the shared slot holds any fault, including one
// recorded before this version was read.
pf::Ref<AFXCodedAppVersion> readVersion(ObjectReader& in, std::int64_t appID, std::size_t limit) {
    auto version = AFXCodedAppVersion::make();
    version->appID_ = appID;
    version->identifier_ = in.string("identifier", true);
    version->uiVersion_ = in.string("uiVersion", true);
    version->releaseDate_ = in.date("releaseDate");
    version->releaseNotes_ = in.string("releaseNotes");
    version->minOSVersion_ = in.string("minOSVersion");
    version->maxOSVersion_ = in.string("maxOSVersion");
    version->libquorixVersion_ = in.string("libquorixVersion");
    version->screenshotResourcesIDs_ = in.strings<pf::Array>("screenshotResourcesIDs", limit);
    version->keywords_ = in.strings<pf::Array>("keywords", limit);
    version->size_ = in.integer("size", false, 0).value_or(0);
    return in.ok() ? version : nullptr;
}

// kind and url are required and read first; when either is bad no resource object is made at all.
pf::Ref<AFXCodedAppResource> readResource(ObjectReader& in, const AFXCodedApp& app) {
    const auto kind = in.integer("kind", true);
    const pf::URL url = in.url("url", true);
    if (!in.ok()) return nullptr;
    pf::Ref<AFXCodedAppResource> resource;
    // Any integer can arrive here, so kinds outside the known values reach the default branch and
    // fail with their number.
    switch (static_cast<AFXResourceKind>(*kind)) {
        case AFXResourceKind::Screenshot: {
            auto screenshot = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedScreenshotResource>(url, app);
            screenshot->setValueForKey(pf::Value(in.string("screenshotsServiceIdentifier").value_or("")),
                                       "screenshotsServiceIdentifier");
            resource = screenshot;
            break;
        }
        case AFXResourceKind::TeaserInstall: {
            // A missing teaserAppVersion records a fault through the required read, and the null
            // resource is then returned because in.ok() is false.
            const auto version = in.string("teaserAppVersion", true);
            if (version) resource = AFXCodedTeaserInstallResource::resourceWithDownloadURLTeaserAppVersion(url, app, *version);
            break;
        }
        case AFXResourceKind::TeaserUpdate: {
            auto update = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedTeaserUpdateResource>(url, app);
            // value_or(0) only fills the property until the final ok() check; a missing or
            // negative number has already recorded a fault.
            update->setValueForKey(pf::Value(in.integer("fromTeaserAppVersion", true, 0).value_or(0)), "fromTeaserAppVersion");
            update->setValueForKey(pf::Value(in.integer("toTeaserAppVersion", true, 0).value_or(0)), "toTeaserAppVersion");
            resource = update;
            break;
        }
        case AFXResourceKind::VendorInstall: {
            const auto versionID = in.string("appVersionID", true);
            if (versionID) resource = AFXCodedVendorInstallResource::resourceWithDownloadURLAppVersionID(url, app, *versionID);
            break;
        }
        case AFXResourceKind::VendorUpdate: {
            auto update = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedVendorUpdateResource>(url, app);
            update->setValueForKey(pf::Value(in.string("fromAppVersionID", true).value_or("")), "fromAppVersionID");
            update->setValueForKey(pf::Value(in.string("toAppVersionID", true).value_or("")), "toAppVersionID");
            resource = update;
            break;
        }
        case AFXResourceKind::AppIcon:
            resource = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedAppIconResource>(url, app);
            break;
        default:
            in.fail(pf::format("unknown resource kind %lld", static_cast<long long>(*kind)));
    }
    return in.ok() ? resource : nullptr;
}

pf::Ref<AFXCodedApp> readApp(ObjectReader& in, const AFXCatalogueJSONLimits& limits, pf::Ref<pf::Error>& failure) {
    auto app = AFXCodedApp::make();
    // An id must be at least 1; a missing or bad id leaves 0, but the recorded fault makes the app
    // null.
    app->identifier_ = in.integer("id", true, 1).value_or(0);
    app->bundleIdentifier_ = in.string("bundleIdentifier", true);
    app->name_ = in.string("name", true);
    app->oldNames_ = in.strings<pf::Set>("oldNames", limits.maximumEntriesPerApp);
    app->tagLine_ = in.string("tagLine");
    app->marketingDescription_ = in.string("marketingDescription");
    app->ctaDescription_ = in.string("ctaDescription");
    app->vendorName_ = in.string("vendorName");
    app->marketingURL_ = in.url("marketingURL");
    app->isBrandNew_ = in.boolean("isBrandNew");
    app->collectionIDs_ = in.identifiers("collectionIDs", limits.maximumEntriesPerApp);
    if (const pf::Array* versions = in.array("versions", limits.maximumEntriesPerApp)) {
        std::size_t index = 0;
        for (const pf::Value& member : *versions) {
            // Each version gets a child reader under this app, so a fault is named for example
            // "apps[2].versions[0]".
            ObjectReader versionIn(member, &in, "versions", index++, failure);
            // A member that is not an object has already recorded its fault in the reader's
            // constructor, so readVersion is skipped.
            auto version = versionIn.ok() ? readVersion(versionIn, app->identifier_, limits.maximumEntriesPerApp) : nullptr;
            // The first bad version ends the app at once; the fault is already in the shared slot.
            if (!version) return nullptr;
            app->versions_.insert(pf::Value(std::move(version)));
        }
    }
    if (const pf::Array* resources = in.array("resources", limits.maximumEntriesPerApp)) {
        std::size_t index = 0;
        for (const pf::Value& member : *resources) {
            ObjectReader resourceIn(member, &in, "resources", index++, failure);
            // The app being built is passed in, since each resource is made with a reference to
            // its app.
            auto resource = resourceIn.ok() ? readResource(resourceIn, *app) : nullptr;
            if (!resource) return nullptr;
            app->resources_.insert(pf::Value(std::move(resource)));
        }
    }
    return in.ok() ? app : nullptr;
}

pf::Ref<AFXCodedAppCollection> readCollection(ObjectReader& in, const AFXCatalogueJSONLimits& limits) {
    auto collection = AFXCodedAppCollection::make();
    collection->identifier_ = in.integer("id", true, 1).value_or(0);
    collection->name_ = in.string("name");
    // priority is optional, any integer is accepted, and it defaults to 0.
    collection->priority_ = in.integer("priority").value_or(0);
    collection->localizedName_ = in.string("localizedName");
    // A collection can list at most as many applications as the catalogue may hold.
    collection->applicationIDs_ = in.identifiers("applicationIDs", limits.maximumApps);
    return in.ok() ? collection : nullptr;
}

// The apps arrive one by one while the text is read (see AFXCatalogueFromJSONText). They are
// read in order until the first fault, which is kept; the rest are only counted. An answer
// faulty in several ways is so refused for the same fault as when read whole: the text
// first, then the catalogue's own keys (a count over the limit among them), then the apps.
class AppsReader {
public:
    // root_ wraps an empty dictionary, so the apps are named "apps[i]" and none of its lookups
    // find anything. It is declared after failure_ and rootValue_, which it binds to, so both
    // exist before it is built.
    explicit AppsReader(const AFXCatalogueJSONLimits& limits)
        : limits_(limits), root_(rootValue_, nullptr, {}, 0, failure_) {}

    void read(pf::Value&& member, std::size_t index) {
        // Index 0 starting again means the text has another "apps" key; earlier apps and faults
        // are dropped.
        if (index == 0) restart();  // a repeated "apps" key: its last array counts
        count_ = index + 1;
        // Past the limit or after the first fault, apps are only counted; the count lets
        // readCatalogue report the over-limit case.
        if (failure_ || index >= limits_.maximumApps) return;
        ObjectReader appIn(member, &root_, "apps", index, failure_);
        auto app = appIn.ok() ? readApp(appIn, limits_, failure_) : nullptr;
        if (!app) return;
        // pf::Set::insert fails on an existing value, so two apps with id 5 give "apps[1]: app 5
        // appears twice", and the second is dropped.
        if (!seen_.insert(pf::Value(app->identifier_))) {
            appIn.fail(pf::format("app %lld appears twice", static_cast<long long>(app->identifier_)));
            return;
        }
        apps_.push_back(std::move(app));
    }

    std::size_t count() const { return count_; }
    const pf::Ref<pf::Error>& failure() const { return failure_; }
    std::vector<pf::Ref<AFXCodedApp>> takeApps() { return std::move(apps_); }

private:
    void restart() {
        apps_.clear();
        seen_ = pf::Set();
        failure_.reset();
    }

    const AFXCatalogueJSONLimits& limits_;
    pf::Ref<pf::Error> failure_;
    const pf::Value rootValue_{pf::Dictionary()};
    ObjectReader root_;  // the place the apps are named from ("apps[3]…")
    std::vector<pf::Ref<AFXCodedApp>> apps_;
    pf::Set seen_;
    std::size_t count_ = 0;
};

std::optional<AFXCatalogue> readCatalogue(const pf::Value& json, AppsReader& appsReader,
                                          const AFXCatalogueJSONLimits& limits, pf::Ref<pf::Error>& failure) {
    // "apps" is required, but the parser leaves an empty array behind, so the size check inside
    // array() always passes. The streamed count decides instead: with a limit of 100, a 101st app
    // fails with the same message array() would give.
    ObjectReader root(json, nullptr, {}, 0, failure);
    // The apps were taken out while reading: the array left behind is empty.
    if (root.array("apps", limits.maximumApps, true) && appsReader.count() > limits.maximumApps)
        root.fail(pf::format("more than %lu entries for key apps", static_cast<unsigned long>(limits.maximumApps)));
    const pf::Array* collections = root.array("collections", limits.maximumCollections);
    // Root faults take precedence over the first fault found in the apps, matching the order the
    // apps reader describes.
    if (!root.ok()) return std::nullopt;
    if (appsReader.failure()) {
        failure = appsReader.failure();
        return std::nullopt;
    }

    AFXCatalogue catalogue;
    catalogue.apps = appsReader.takeApps();
    std::size_t index = 0;
    if (collections) {
        index = 0;
        for (const pf::Value& member : *collections) {
            ObjectReader collectionIn(member, &root, "collections", index++, failure);
            // The first bad collection ends the whole catalogue with nullopt.
            auto collection = collectionIn.ok() ? readCollection(collectionIn, limits) : nullptr;
            if (!collection) return std::nullopt;
            catalogue.collections.push_back(std::move(collection));
        }
    }
    return catalogue;
}

}  // namespace

std::optional<AFXCatalogue> AFXCatalogueFromJSONText(std::string_view text, pf::Ref<pf::Error>* error,
                                                     const AFXCatalogueJSONLimits& limits) {
    pf::Ref<pf::Error> failure;
    std::optional<AFXCatalogue> catalogue;
    // Text over the limit is refused before any parsing, with the limit in the message.
    if (text.size() > limits.maximumTextSize) {
        failure = pf::Error::make(std::string(AFXCatalogueJSONErrorDomain), AFXCatalogueJSONErrorInvalid,
                                  pf::format("catalogue: the answer is larger than %lu bytes",
                                             static_cast<unsigned long>(limits.maximumTextSize)));
    } else {
        // Apps are read as the text is, so an answer of thousands is never held whole as values.
        AppsReader appsReader(limits);
        const pf::Value json = KTJSONObjectWithTextStreamingArray(
            text, "apps", [&](pf::Value&& member, std::size_t index) { appsReader.read(std::move(member), index); },
            &failure);
        // A fault from the parser itself (malformed text, or one already recorded there) skips
        // reading the catalogue, so it is the one reported.
        if (!failure) catalogue = readCatalogue(json, appsReader, limits, failure);
    }
    if (failure) {
        // The inner fault is wrapped as a parsing error of the "catalog" operation; a null error
        // pointer just leaves it unreported.
        if (error) *error = afx_makeServerResponseParsingErrorOnOperation("catalog", failure);
        return std::nullopt;
    }
    return catalogue;
}
