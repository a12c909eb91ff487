#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Value.h"

namespace pf {

// What a Requirement is checked against: the facts of one signed bundle. The anchor
// questions may be costly (a certificate chain is verified) and are asked only when a
// requirement's clause needs them.
// Thread rule: implementations say; StaticCode's is used on one thread at a time.
class RequirementContext {
public:
    virtual ~RequirementContext() = default;

    virtual std::string signingIdentifier() const = 0;
    // A subject entry of the signer's certificate ("CN", "OU", "O").
    virtual std::optional<std::string> leafSubjectEntry(std::string_view shortName) const = 0;
    // Whether the signer's chain ends at one of the platform's code-signing anchors.
    virtual bool chainEndsAtPlatformAnchor() const = 0;
    // Whether it ends at an anchor this machine trusts: the platform's code-signing
    // anchors or the machine's certificate authorities.
    virtual bool chainEndsAtTrustedAnchor() const = 0;
    virtual const Dictionary& entitlements() const = 0;
    virtual const Dictionary& infoDictionary() const = 0;
};

}  // namespace pf
