#pragma once

#include <cstdint>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// One web API base of a deployment. A needy endpoint (type 0) takes an operation's
// subpath after its URL; a self-sufficient one (type 1) is the operation's whole URL.
// Two endpoints with the same URL are equal whatever their types.
// Thread rule: immutable; shared freely between threads.
class AFXEndpoint : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXEndpoint)

public:
    static constexpr std::uint64_t kTypeNeedy = 0;
    static constexpr std::uint64_t kTypeSelfSufficient = 1;

    static pf::Ref<AFXEndpoint> make(pf::URL url, std::uint64_t type);

    std::uint64_t type() const { return type_; }
    const pf::URL& URL() const { return url_; }
    bool isNeedy() const { return type_ == kTypeNeedy; }
    bool isSelfSufficient() const { return type_ == kTypeSelfSufficient; }
    // The URL of an operation: the subpath appended for a needy endpoint, the URL itself
    // for a self-sufficient one.
    pf::URL URLForSubpath(std::string_view subpath) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    AFXEndpoint() = default;
    std::uint64_t type_ = kTypeNeedy;
    pf::URL url_;
};
