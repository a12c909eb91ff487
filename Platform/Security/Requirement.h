#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Security/RequirementContext.h"

namespace pf {

// A compiled code requirement. The language:
//
//   requirement := or
//   or          := and ("or" and)*
//   and         := unary ("and" unary)*
//   unary       := "!" unary | "(" requirement ")" | clause
//   clause      := "anchor" "apple" "generic"          the platform's code-signing anchors
//                | "anchor" "trusted"                  any anchor this machine trusts
//                | "identifier" ["="] string           the signing identifier
//                | "certificate" "leaf" "[" field "]" ("=" string | "exists")
//                | "entitlement" "[" string "]" ("=" string | "exists")
//                | "info" "[" string "]" ("=" string | "exists")
//   field       := "subject.CN" | "subject.OU" | "subject.O"
//   string      := a "quoted string" (\" and \\ escape) or a bare word of letters,
//                  digits, '.', '-' and '_'
//
// "and" binds tighter than "or". Words are case-sensitive. Text that does not compile is
// refused with a CodeSignatureRequirementInvalid error naming the offset and what was
// expected. Texts longer than kMaximumLength or nested deeper than kMaximumDepth are
// refused too, so hostile text can neither exhaust memory nor the stack.
//
// Thread rule: immutable once compiled; share it between threads freely.
class Requirement {
public:
    static constexpr std::size_t kMaximumLength = 64 * 1024;
    static constexpr std::size_t kMaximumDepth = 64;

    // Compiles `text`. Returns CodeSignatureOK and the requirement in `requirement`, or a
    // status and a detailed error in `errors`. `flags` must be 0.
    static int createWithString(std::string_view text, unsigned flags, std::shared_ptr<const Requirement>* requirement,
                                Ref<Error>* errors = nullptr);

    bool isSatisfiedBy(const RequirementContext& context) const;
    // The requirement in canonical text (compiling it again gives the same requirement).
    std::string description() const;

    // A node of the compiled tree; nodes refer to their operands by index.
    struct Node {
        enum class Kind { And, Or, Not, AnchorPlatform, AnchorTrusted, Identifier, LeafField, Entitlement, Info };
        Kind kind = Kind::And;
        std::vector<std::size_t> operands;  // And, Or (two or more), Not (one)
        std::string key;                    // the field, entitlement or info key
        std::optional<std::string> value;   // the value compared; none for "exists"
    };

private:
    friend class RequirementParser;
    Requirement() = default;
    bool evaluate(std::size_t node, const RequirementContext& context) const;
    std::string describe(std::size_t node, bool parenthesiseOr) const;

    std::vector<Node> nodes_;
    std::size_t root_ = 0;
};

}  // namespace pf
