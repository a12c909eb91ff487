/*
 * Handles the kind of environment ID named by a manifest URL, which is its only state and is
 * archived as a reflected property. Every text comes from the URL's absolute string: Base32 for
 * the query value, MD5 hex for the folder name and a formatted line for the description. The hash
 * comes from the URL itself. Decoding succeeds only when the URL is valid.
 */
#include "SpecificTools/Environment/AFXManifestURLBasedEnvironmentID.h"

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Format.h"
#include "Platform/System/Digest.h"
#include "Platform/System/Encoding.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

KT_DEFINE_REFLECTED_CLASS(AFXManifestURLBasedEnvironmentID, AFXEnvironmentID,
                          p.property("manifestURL", &AFXManifestURLBasedEnvironmentID::manifestURL_);)

pf::Ref<AFXManifestURLBasedEnvironmentID> AFXManifestURLBasedEnvironmentID::make(pf::URL manifestURL) {
    KT_PARAMETER_ASSERT(manifestURL.isValid());
    auto identifier = pf::make<AFXManifestURLBasedEnvironmentID>();
    identifier->manifestURL_ = std::move(manifestURL);
    return identifier;
}

std::optional<std::string> AFXManifestURLBasedEnvironmentID::URLQueryValue() const {
    return pf::base32Encode(pf::Data::fromString(manifestURL_.absoluteString()));
}

std::string AFXManifestURLBasedEnvironmentID::directoryName() const {
    // The same absolute string always gives the same folder name, so an environment's folders stay
    // put from run to run.
    return pf::md5HexString(pf::Data::fromString(manifestURL_.absoluteString()));
}

std::size_t AFXManifestURLBasedEnvironmentID::hash() const {
    return manifestURL_.hash();
}

std::string AFXManifestURLBasedEnvironmentID::description() const {
    return pf::format("Manifest URL %@", manifestURL_.absoluteString());
}

// Returning false makes the decode fail, so an archive without a valid URL gives no ID.
bool AFXManifestURLBasedEnvironmentID::awakeAfterDecoding(pf::KeyedUnarchiver&) {
    return manifestURL_.isValid();
}
