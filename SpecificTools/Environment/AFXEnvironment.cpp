/*
 * Builds environments and derives their name, display name, equality and hash from the ID and the
 * manifest.
 */
#include "SpecificTools/Environment/AFXEnvironment.h"

#include "Platform/Foundation/Format.h"

KT_DEFINE_REFLECTED_CLASS(AFXEnvironment, AFXBaseMutableModelObject,
                          p.property("identifier", &AFXEnvironment::identifier_);
                          p.property("endpointsManifest", &AFXEnvironment::manifest_);
                          p.property("URLForAppsDirectory", &AFXEnvironment::apps_);
                          p.property("URLForPersistentDirectory", &AFXEnvironment::persistent_);
                          p.property("URLForResourcesDirectory", &AFXEnvironment::resources_);
                          p.property("URLForTeasersDirectory", &AFXEnvironment::teasers_);
                          p.configureClass([](auto& c) {
                              c.readonly("name", &AFXEnvironment::name);
                              // With this dependency, observers of name hear a change whenever the
                              // manifest's name changes, though name has no stored field.
                              c.dependentKey("name", {"endpointsManifest.name"});
                          });)

pf::Ref<AFXEnvironment> AFXEnvironment::make(pf::Ref<AFXEnvironmentID> identifier, pf::Ref<AFXEndpointsManifest> manifest) {
    // Only the ID and manifest are set; the folder URLs stay empty until makeEnvironmentWithID or
    // a caller sets them.
    auto environment = pf::make<AFXEnvironment>();
    environment->identifier_ = std::move(identifier);
    environment->manifest_ = std::move(manifest);
    return environment;
}

std::string AFXEnvironment::name() const {
    return manifest_ ? manifest_->name() : std::string();
}

std::optional<std::string> AFXEnvironment::displayName() const {
    if (!identifier_ || identifier_->isDefault()) return std::nullopt;
    // For example, a manifest named Beta whose ID's manifest URL has host h gives "Beta (h)".
    return pf::format("%@ (%@)", name(), std::string(identifier_->manifestURL().host()));
}

bool AFXEnvironment::isEqual(const pf::Object& other) const {
    const auto* environment = dynamic_cast<const AFXEnvironment*>(&other);
    if (!environment) return false;
    // Two environments without IDs are equal; an environment without an ID equals none that has
    // one.
    if (!identifier_ || !environment->identifier_) return identifier_ == environment->identifier_;
    return identifier_->isEqual(*environment->identifier_);
}

std::size_t AFXEnvironment::hash() const {
    // Hashing the ID alone keeps equal environments in one bucket, since isEqual compares only
    // IDs; no ID hashes to 0.
    return identifier_ ? identifier_->hash() : 0;
}

std::string AFXEnvironment::description() const {
    return pf::format("Environment <%p> (%@ at %@)", static_cast<const void*>(this), name(),
                      manifest_ ? manifest_->originURL().absoluteString() : std::string());
}
