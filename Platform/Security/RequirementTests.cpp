/*
 * Checks that requirement texts compile and judge correctly against Facts, a fixed in-memory
 * RequirementContext. The first test compiles each text and checks its verdict. It then compiles
 * the canonical description() again and expects the same text and the same verdict. It also counts
 * anchor questions to show that operands after a decided "and" or "or" are not evaluated. The
 * second test feeds malformed or oversized texts and expects CodeSignatureRequirementInvalid in
 * the OSStatus domain, with a message containing the given fragment, and a non-zero flag rejected
 * with CodeSignatureInvalidFlags.
 */
#include "Platform/Security/Requirement.h"

#include <gtest/gtest.h>

#include <map>

#include "Platform/Security/CodeSignatureStatus.h"

namespace pf {
namespace {

// The facts of one imagined signed bundle.
struct Facts : RequirementContext {
    std::string identifier = "com.example.App";
    // std::less<> lets find take the string_view passed to leafSubjectEntry without building a
    // std::string. There is no "O" entry, so "subject.O exists" is expected to be false.
    std::map<std::string, std::string, std::less<>> leaf = {{"CN", "Dev"}, {"OU", "K4RT9WZ2NB"}};
    bool platformAnchor = true;
    bool trustedAnchor = true;
    // The sandbox entitlement holds a boolean, not a string, which is why comparing it with "true"
    // is expected to fail; "group" holds the string g1 and matches.
    Dictionary entitlementValues{{Value("com.apple.security.app-sandbox"), Value(true)}, {Value("group"), Value("g1")}};
    Dictionary info{{Value("CFBundleVersion"), Value("7")}};
    // Mutable so the const anchor overrides can count their calls; the first test reads it to
    // prove that anchor clauses were skipped.
    mutable int anchorQuestions = 0;

    std::string signingIdentifier() const override { return identifier; }
    std::optional<std::string> leafSubjectEntry(std::string_view name) const override {
        auto found = leaf.find(name);
        return found == leaf.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // The comma operator records the question first, then yields the configured answer.
    bool chainEndsAtPlatformAnchor() const override { return ++anchorQuestions, platformAnchor; }
    bool chainEndsAtTrustedAnchor() const override { return ++anchorQuestions, trustedAnchor; }
    const Dictionary& entitlements() const override { return entitlementValues; }
    const Dictionary& infoDictionary() const override { return info; }
};

// Yields nullptr for any status other than CodeSignatureOK; `error`, when given, receives the
// details of a refusal.
std::shared_ptr<const Requirement> compile(std::string_view text, Ref<Error>* error = nullptr) {
    std::shared_ptr<const Requirement> requirement;
    return Requirement::createWithString(text, 0, &requirement, error) == CodeSignatureOK ? requirement : nullptr;
}

TEST(RequirementTest, ClausesAndOperatorsEvaluateAgainstTheFacts) {
    struct Case {
        const char* text;
        bool satisfied;
    };
    // Every case here is judged with both anchors true. The precedence pair shows that "A or B and
    // !C" reads as A or (B and !C), which holds because A does, while the parenthesised form fails
    // on !anchor trusted.
    const Case cases[] = {
        {"anchor apple generic", true},
        {"anchor trusted", true},
        {"anchor apple generic and certificate leaf[subject.OU] = \"K4RT9WZ2NB\"", true},
        {"anchor apple generic and certificate leaf[subject.OU] = \"K4RT9WZ2NC\"", false},
        {"certificate leaf[subject.OU] = K4RT9WZ2NB", true},
        {"certificate leaf[subject.CN] = \"Dev\"", true},
        {"certificate leaf[subject.O] exists", false},
        {"identifier \"com.example.App\"", true},
        {"identifier = com.example.App", true},
        {"identifier \"com.example.app\"", false},
        {"entitlement[\"com.apple.security.app-sandbox\"] exists", true},
        {"entitlement[\"com.apple.security.network\"] exists", false},
        {"entitlement[\"group\"] = \"g1\"", true},
        {"entitlement[\"com.apple.security.app-sandbox\"] = \"true\"", false},  // a boolean is no string
        {"info[\"CFBundleVersion\"] = \"7\"", true},
        {"info[CFBundleVersion] exists", true},
        {"!anchor apple generic", false},
        {"!!anchor apple generic", true},
        {"identifier x or identifier com.example.App", true},
        {"identifier x or identifier y and anchor trusted", false},
        {"identifier com.example.App or identifier y and !anchor trusted", true},  // and binds tighter
        {"(identifier com.example.App or identifier y) and !anchor trusted", false},
        {"  identifier\t\"com.example.App\"\n", true},
    };
    Facts facts;
    for (const Case& c : cases) {
        Ref<Error> error;
        auto requirement = compile(c.text, &error);
        // ASSERT stops the test before a null requirement is dereferenced and prints the compile
        // error.
        ASSERT_TRUE(requirement) << c.text << ": " << error->description();
        EXPECT_EQ(requirement->isSatisfiedBy(facts), c.satisfied) << c.text;
        // The canonical text compiles to a requirement with the same verdict.
        auto again = compile(requirement->description());
        ASSERT_TRUE(again) << requirement->description();
        EXPECT_EQ(again->description(), requirement->description());
        EXPECT_EQ(again->isSatisfiedBy(facts), c.satisfied) << requirement->description();
    }
    // Changed only after the loop, because every case above assumes the platform anchor holds.
    facts.platformAnchor = false;
    EXPECT_FALSE(compile("anchor apple generic")->isSatisfiedBy(facts));
    // Clauses after a decided "and" or "or" are not asked (anchors are costly).
    facts.anchorQuestions = 0;
    // The identifier is not "x", so this "and" is already false. In the next line the identifier
    // matches, so the "or" is already true. Neither anchor clause may be asked, leaving the
    // counter at 0.
    EXPECT_FALSE(compile("identifier x and anchor apple generic")->isSatisfiedBy(facts));
    EXPECT_TRUE(compile("identifier com.example.App or anchor trusted")->isSatisfiedBy(facts));
    EXPECT_EQ(facts.anchorQuestions, 0);
}

TEST(RequirementTest, MalformedTextIsRefusedWithWhereAndWhat) {
    struct Case {
        std::string text;
        std::string detail;
    };
    // Each detail is a fragment searched for in the message. The deep cases use 100 levels against
    // kMaximumDepth of 64. The long case wraps kMaximumLength letters in "identifier", a space and
    // two quotes, so it is 13 characters over the limit.
    const Case cases[] = {
        {"", "at offset 0: expected \"anchor\""},
        {"anchor", "expected \"apple\" or \"trusted\" after \"anchor\", found the end of the text"},
        {"anchor apple", "at offset 12: expected \"generic\""},
        {"anchor apple generic and", "at offset 24"},
        {"anchor apple generic or or anchor trusted", "at offset 24"},
        {"identifier", "expected a string after \"identifier\""},
        {"identifier \"unclosed", "at offset 11: the quoted string is not closed"},
        {"identifier \"bad\\escape\"", "may be escaped"},
        {"certificate root[subject.OU] = x", "expected \"leaf\""},
        {"certificate leaf[subject.XX] = x", "expected subject.CN, subject.OU or subject.O, found \"subject.XX\""},
        {"certificate leaf[subject.OU] x", "expected '=' or \"exists\""},
        {"entitlement \"x\" exists", "expected '['"},
        {"entitlement[\"x\" exists", "expected ']'"},
        {"info[\"x\"]", "expected '=' or \"exists\""},
        {"(anchor trusted", "expected ')'"},
        {"anchor trusted)", "expected \"and\", \"or\" or the end of the text, found \")\""},
        {"anchor trusted; rm -rf /", "unexpected character ';'"},
        {"Anchor trusted", "found \"Anchor\""},
        {std::string(100, '(') + "anchor trusted" + std::string(100, ')'), "nests too deep"},
        {std::string(100, '!') + "anchor trusted", "nests too deep"},
        {"identifier \"" + std::string(Requirement::kMaximumLength, 'a') + "\"", "too long"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const Requirement> requirement;
        Ref<Error> error;
        EXPECT_EQ(Requirement::createWithString(c.text, 0, &requirement, &error), CodeSignatureRequirementInvalid)
            << c.text.substr(0, 80);
        EXPECT_FALSE(requirement);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), kOSStatusErrorDomain);
        EXPECT_EQ(error->code(), CodeSignatureRequirementInvalid);
        EXPECT_NE(error->localizedDescription().find(c.detail), std::string::npos)
            << c.text.substr(0, 80) << " -> " << error->localizedDescription();
    }
    // Long but flat texts are fine: "and" chains do not nest.
    std::string chain = "anchor trusted";
    // 2001 clauses make 14 + 2000 × 19 = 38014 characters, below kMaximumLength, so nothing but
    // nesting depth could refuse this text.
    for (int i = 0; i < 2000; ++i) chain += " and anchor trusted";
    EXPECT_TRUE(compile(chain));
    // Both out-pointers are null, so only the returned status is checked when a non-zero flag is
    // passed.
    EXPECT_EQ(Requirement::createWithString("anchor trusted", 1, nullptr, nullptr), CodeSignatureInvalidFlags);
}

}  // namespace
}  // namespace pf
