/*
 * Builds, compares and archives AFXTrackedApp values. withURL reads the bundle's Info.plist and
 * passes the identifier and version to withBundleID, which stores them and lets setURL pin a
 * FileReference. Later path lookups, identity, equality and archiving all go through that
 * reference or the stored URL. Archiving writes the path form, and decoding runs setURL again to
 * rebuild the reference.
 */
#include "SpecificTools/AppInstallation/AFXTrackedApp.h"

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/FileManager.h"
#include "SpecificTools/AppInstallation/Bundles/AFXLostForMonitoring.h"
#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

PF_DEFINE_CLASS(AFXTrackedApp, pf::Object,
    c.secureCoding();
    c.readonly("bundleID", &AFXTrackedApp::bundleID);
    c.readonly("version", &AFXTrackedApp::version);
    c.readonly("url", &AFXTrackedApp::url);)

pf::URL AFXTrackedApp::filePathURL(const pf::URL& url) {
    // When the URL has no path form it is returned as given, so callers always get a URL back.
    return pf::FileReference::filePathURL(url).value_or(url);
}

pf::URL AFXTrackedApp::fileReferenceURL(const pf::URL& url) {
    return pf::FileReference::fileReferenceURL(url).value_or(url);
}

pf::Ref<AFXTrackedApp> AFXTrackedApp::withURL(const pf::URL& url) {
    const std::optional<pf::Dictionary> info = KTInfoDictionaryForBundleAtURL(url);
    // Both checks must pass: an Info.plist that could be read, and something present to reference.
    // A missing identifier or version then becomes an empty string; the copy is not refused for
    // it.
    if (!info || !pf::FileReference::fileReferenceURL(url)) return nullptr;
    return withBundleID(KTBundleIDFromInfoDictionary(*info).value_or(""),
                        KTVersionStringFromInfoDictionary(*info).value_or(""), url);
}

pf::Ref<AFXTrackedApp> AFXTrackedApp::withBundleID(std::string bundleID, std::string version, const pf::URL& url) {
    auto app = pf::make<AFXTrackedApp>();
    app->bundleID_ = std::move(bundleID);
    app->version_ = std::move(version);
    app->setURL(url);
    return app;
}

void AFXTrackedApp::setURL(const pf::URL& url) {
    // Holding the reference keeps its URL resolvable even after the copy moves.
    reference_ = pf::FileReference::forURL(url);
    // When nothing is at url, reference_ stays null and url_ keeps the URL as given, which is why
    // identity() and filePath() handle a null reference.
    url_ = reference_ ? reference_->referenceURL() : url;
}

std::optional<pf::FileIdentity> AFXTrackedApp::identity() const {
    return reference_ ? std::optional<pf::FileIdentity>(reference_->identity()) : std::nullopt;
}

std::optional<std::string> AFXTrackedApp::filePath() const {
    // A live reference reports where the copy is now, following renames; without one, the stored
    // URL is resolved instead.
    if (reference_) return reference_->path();
    const std::optional<pf::URL> pathURL = pf::FileReference::filePathURL(url_);
    if (!pathURL || !pathURL->isFileURL()) return std::nullopt;
    return pathURL->path();
}

bool AFXTrackedApp::exists() const {
    const std::optional<std::string> path = filePath();
    if (!path || !pf::FileManager::itemExists(*path)) return false;
    // The path also goes through the trash and backup rules, so a copy moved there counts as gone
    // even though it is still on disk.
    return !AFXURLIsLostForMonitoring(pf::URL::fileURLWithPath(*path, true));
}

bool AFXTrackedApp::isEqual(const pf::Object& other) const {
    const auto* app = dynamic_cast<const AFXTrackedApp*>(&other);
    // isMemberOfClass turns away subclasses, so equality holds both ways; version is left out,
    // just as in hash().
    return app && app->isMemberOfClass(objectClass()) && app->url_ == url_ && app->bundleID_ == bundleID_;
}

// Only url_ and bundleID_ are hashed, the fields isEqual compares, so equal objects hash alike.
std::size_t AFXTrackedApp::hash() const { return url_.hash() ^ std::hash<std::string>()(bundleID_); }

std::string AFXTrackedApp::description() const {
    return pf::format("%@ - %@ - %@ - %@", pf::Object::description(), bundleID_, version_,
                      filePath().value_or(url_.absoluteString()));
}

void AFXTrackedApp::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString(bundleID_, "bundleID");
    coder.encodeString(version_, "version");
    // The path form is stored because a reference URL resolves only while its reference lives.
    coder.encodeObject(pf::Value(filePathURL(url_)), "url");
}

bool AFXTrackedApp::initWithCoder(pf::KeyedUnarchiver& coder) {
    bundleID_ = coder.decodeString("bundleID");
    version_ = coder.decodeString("version");
    const pf::Value url = coder.decodeObjectOfClass(pf::Class::url(), "url");
    // A missing value, or one that holds no URL, makes the decode fail.
    if (!url.url()) return false;
    setURL(*url.url());
    return true;
}
