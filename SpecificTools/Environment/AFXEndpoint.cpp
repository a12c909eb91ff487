#include "SpecificTools/Environment/AFXEndpoint.h"

#include "Platform/Foundation/Value.h"

KT_DEFINE_REFLECTED_CLASS(AFXEndpoint, AFXBaseModelObject,
                          p.property("type", &AFXEndpoint::type_);
                          p.property("URL", &AFXEndpoint::url_);)

pf::Ref<AFXEndpoint> AFXEndpoint::make(pf::URL url, std::uint64_t type) {
    auto endpoint = pf::make<AFXEndpoint>();
    endpoint->url_ = std::move(url);
    endpoint->type_ = type;
    return endpoint;
}

pf::URL AFXEndpoint::URLForSubpath(std::string_view subpath) const {
    if (!isNeedy()) return url_;
    return url_.byAppendingPathComponent(subpath);
}

bool AFXEndpoint::isEqual(const pf::Object& other) const {
    const auto* endpoint = dynamic_cast<const AFXEndpoint*>(&other);
    return endpoint && endpoint->url_ == url_;
}

// Equality ignores the type, so the hash must too: two equal endpoints of different types
// would otherwise land in different buckets of every set and dictionary.
std::size_t AFXEndpoint::hash() const {
    return url_.hash();
}
