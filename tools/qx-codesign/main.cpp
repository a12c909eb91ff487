// qx-codesign: signs bundles, checks their signatures against requirements, shows who
// signed them, and makes the code-signing authority and developer identities for tests
// and the development store.
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/CodeSigner.h"
#include "Platform/Security/CodeSigningAuthority.h"
#include "Platform/Security/Requirement.h"
#include "Platform/Security/StaticCode.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/PropertyList.h"

namespace {

// Exit statuses listed in the help text. Tests depend on usage errors (2) staying apart from
// failed checks or signing (1).
constexpr int kOK = 0, kFailed = 1, kUsage = 2;

// Printed to stdout for --help, -h or help given as the command word.
constexpr const char* kHelp = R"(Usage: qx-codesign <command> ...

  qx-codesign sign --identity <identity.pem> [--entitlements <file.plist>]
                   [--identifier <id>] <bundle>
        seal every file of the bundle and sign the seal (silently); the identity file
        holds the private key and the certificate chain, leaf first (PEM)
  qx-codesign verify [-R <requirement>] <bundle>
        check the signature, and that the code satisfies the requirement text
  qx-codesign display [--entitlements] <bundle>
        show the signing information
  qx-codesign make-authority [--name <name>] <folder>
        make (or keep) a code-signing authority in the folder; prints its certificate
        file, the anchor that verifiers trust
  qx-codesign make-identity --authority <folder> --team <team id> --name <name> <identity.pem>
        issue a developer identity whose certificate carries the team identifier

Anchors: $QUORIX_CODESIGN_ANCHORS, else $QUORIX_SYSTEM_ROOT/etc/quorix/code-signing-anchors.pem.
Exit status: 0 done, 1 the check or the signing failed, 2 usage error.
)";

// Every argument problem ends here: the problem, a pointer to --help, and exit status 2.
int usage(const std::string& problem) {
    std::fprintf(stderr, "qx-codesign: %s\nRun \"qx-codesign --help\" for usage.\n", problem.c_str());
    return kUsage;
}

// Prints the error's localized description, or just "failed" when there is no error object, and
// returns status 1.
int failure(const std::string& subject, const pf::Ref<pf::Error>& error) {
    std::fprintf(stderr, "qx-codesign: %s: %s\n", subject.c_str(), error ? error->localizedDescription().c_str() : "failed");
    return kFailed;
}

// Options of the form "--name value" (and flags without value) followed by one operand.
struct Arguments {
    // Options are kept in the order given. A flag is stored with an empty value, so test a flag
    // with has_value() and never by checking for an empty string.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;

    // Linear search that returns the first match. parse rejects repeats of value-taking options,
    // so for those there is at most one.
    std::optional<std::string> option(std::string_view name) const {
        for (const auto& [key, value] : options) {
            if (key == name) return value;
        }
        return std::nullopt;
    }
};

// A word listed in withValue takes the next word as its value, even if that word starts with '-'.
// A word listed in flags may repeat. Any other word starting with '-' is an unknown option, and
// everything else is an operand. Example: {"-R", "x", "b"} with withValue {"-R"} gives options
// [(-R, x)] and operands [b]. A lone "-" counts as an unknown option.
std::optional<Arguments> parse(const std::vector<std::string>& words, const std::vector<std::string_view>& withValue,
                               const std::vector<std::string_view>& flags, std::string& problem) {
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takesValue = std::find(withValue.begin(), withValue.end(), word) != withValue.end();
        const bool isFlag = std::find(flags.begin(), flags.end(), word) != flags.end();
        if (takesValue) {
            // The comma expression sets problem and then returns nullopt. A value-taking option in
            // last place gives "-R needs a value".
            if (i + 1 == words.size()) return problem = word + " needs a value", std::nullopt;
            if (arguments.option(word)) return problem = word + " is given twice", std::nullopt;
            arguments.options.emplace_back(word, words[++i]);
        } else if (isFlag) {
            arguments.options.emplace_back(word, "");
        } else if (!word.empty() && word[0] == '-') {
            return problem = "unknown option " + word, std::nullopt;
        } else {
            arguments.operands.push_back(word);
        }
    }
    // Every command takes exactly one operand: a bundle for sign, verify and display, a folder for
    // make-authority, a file for make-identity.
    if (arguments.operands.size() != 1) return problem = "expected one bundle, folder or file", std::nullopt;
    return arguments;
}

// The identity is read before anything else, so a missing or keyless identity file fails with
// status 1 before the bundle is touched. Without --identifier, an empty identifier is passed.
int sign(const Arguments& arguments) {
    const std::string& bundle = arguments.operands[0];
    auto identityFile = arguments.option("--identity");
    if (!identityFile) return usage("sign needs --identity");
    pf::Ref<pf::Error> error;
    auto identity = pf::SigningIdentity::readFromFile(*identityFile, &error);
    if (!identity) return failure(*identityFile, error);
    pf::CodeSigner::Options options;
    options.identifier = arguments.option("--identifier").value_or("");
    if (auto entitlementsFile = arguments.option("--entitlements")) {
        auto value = pf::PropertyList::readFile(*entitlementsFile, &error);
        if (!value) return failure(*entitlementsFile, error);
        // An entitlements file that cannot be read is a failure (1). One that reads but is not a
        // dictionary is a usage error (2).
        if (!value->dictionary()) return usage(*entitlementsFile + " is not a dictionary of entitlements");
        options.entitlements = *value->dictionary();
    }
    if (!pf::CodeSigner::signBundle(bundle, *identity, options, &error)) return failure(bundle, error);
    return kOK;  // silent, as builds that sign want it
}

// The requirement text is compiled before the bundle is opened, so bad text fails under the
// subject "requirement" with status 1. Without -R, the requirement stays null and only the
// signature is checked.
int verify(const Arguments& arguments) {
    const std::string& bundle = arguments.operands[0];
    std::shared_ptr<const pf::Requirement> requirement;
    pf::Ref<pf::Error> error;
    if (auto text = arguments.option("-R")) {
        if (pf::Requirement::createWithString(*text, 0, &requirement, &error) != pf::CodeSignatureOK)
            return failure("requirement", error);
    }
    std::shared_ptr<pf::StaticCode> code;
    int status = pf::StaticCode::createWithPath(bundle, 0, &code);
    // createWithPath returns only a status, which is turned into an error object for the message.
    if (status != pf::CodeSignatureOK) return failure(bundle, pf::codeSignatureError(status));
    status = code->checkValidity(pf::StaticCode::CheckAllArchitectures, requirement.get(), &error);
    if (status != pf::CodeSignatureOK) {
        // The numeric status is printed after the reason; tests search stderr for it.
        std::fprintf(stderr, "qx-codesign: %s: %s (status %d)\n", bundle.c_str(), error->localizedDescription().c_str(),
                     status);
        return kFailed;
    }
    std::printf("%s: the signature is valid\n", bundle.c_str());
    // Prints the requirement's canonical description, not the raw -R text.
    if (requirement) std::printf("%s: satisfies %s\n", bundle.c_str(), requirement->description().c_str());
    return kOK;
}

// Parses one DER certificate; the unique_ptr frees it on every return. An unparsable certificate
// gives a placeholder, and a subject without a common name gives an empty string, since the lookup
// returns a negative count then.
std::string commonNameOf(const pf::Data& der) {
    const unsigned char* cursor = der.bytes();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    if (!cert) return "(unreadable certificate)";
    char name[512] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, name, sizeof name) < 0) return "";
    return name;
}

// Output order: Executable, Identifier, Format, one Authority line per certificate, TeamIdentifier
// ("not set" when absent), CDHash when present, Designated, and then the entitlements XML only
// with --entitlements.
int display(const Arguments& arguments) {
    const std::string& bundle = arguments.operands[0];
    std::shared_ptr<pf::StaticCode> code;
    pf::Dictionary info;
    const int status = pf::StaticCode::createWithPath(bundle, 0, &code);
    if (status != pf::CodeSignatureOK) return failure(bundle, pf::codeSignatureError(status));
    code->copySigningInformation(pf::StaticCode::RequirementInformation, &info);
    // The executable line is printed even for an unsigned bundle, which then stops at the
    // identifier check with status 1.
    if (const auto* executable = info[pf::StaticCode::kInfoMainExecutable].url())
        std::printf("Executable=%s\n", executable->path().c_str());
    const pf::Value& identifier = info[pf::StaticCode::kInfoIdentifier];
    if (!identifier) {
        std::fprintf(stderr, "qx-codesign: %s: %s\n", bundle.c_str(),
                     pf::codeSignatureStatusMessage(pf::CodeSignatureUnsigned).c_str());
        return kFailed;
    }
    std::printf("Identifier=%s\n", std::string(identifier.stringView()).c_str());
    std::printf("Format=%s\n", std::string(info[pf::StaticCode::kInfoFormat].stringView()).c_str());
    if (const auto* certificates = info[pf::StaticCode::kInfoCertificates].array()) {
        // Certificates are printed in the order of the signing information's array.
        for (const pf::Value& der : *certificates) std::printf("Authority=%s\n", commonNameOf(*der.data()).c_str());
    }
    const pf::Value& team = info[pf::StaticCode::kInfoTeamIdentifier];
    std::printf("TeamIdentifier=%s\n", team ? std::string(team.stringView()).c_str() : "not set");
    if (const auto* unique = info[pf::StaticCode::kInfoUnique].data()) std::printf("CDHash=%s\n", unique->hexString().c_str());
    std::printf("Designated=%s\n", std::string(info[pf::StaticCode::kInfoDesignatedRequirement].stringView()).c_str());
    if (arguments.option("--entitlements")) {
        const pf::Value& entitlements = info[pf::StaticCode::kInfoEntitlements];
        // A missing, non-dictionary or empty entitlements value prints nothing at all.
        auto xml = entitlements.dictionary() && !entitlements.dictionary()->empty()
                       ? pf::PropertyList::toData(entitlements, pf::PropertyList::Format::XML)
                       : std::nullopt;
        if (xml) std::fwrite(xml->bytes(), 1, xml->size(), stdout);
    }
    return kOK;
}

// The default name is used unless --name is given; on success only the certificate file path is
// printed, and the tests read it.
int makeAuthority(const Arguments& arguments) {
    pf::Ref<pf::Error> error;
    auto authority = pf::CodeSigningAuthority::prepare(
        arguments.operands[0], arguments.option("--name").value_or("Quorix Development Code Signing Authority"), &error);
    if (!authority) return failure(arguments.operands[0], error);
    std::printf("%s\n", authority->certificateFile().c_str());
    return kOK;
}

// All three options must be present and the team must be non-empty, or it is a usage error (2).
// Here --name names the identity, so the authority is prepared with the default name.
int makeIdentity(const Arguments& arguments) {
    auto folder = arguments.option("--authority");
    auto team = arguments.option("--team");
    auto name = arguments.option("--name");
    if (!folder || !team || !name) return usage("make-identity needs --authority, --team and --name");
    if (team->empty()) return usage("the team identifier is empty");
    pf::Ref<pf::Error> error;
    auto authority = pf::CodeSigningAuthority::prepare(*folder, "Quorix Development Code Signing Authority", &error);
    if (!authority) return failure(*folder, error);
    auto identity = authority->issueIdentity(*name, *team, &error);
    // writeToFile runs only when issuing succeeded; error then holds whichever step failed.
    if (!identity || !identity->writeToFile(arguments.operands[0], &error)) return failure(arguments.operands[0], error);
    return kOK;
}

}  // namespace

// The first word picks the command, and the remaining words are parsed with that command's own
// lists of value options and flags. Example: "verify --bogus b" gives "verify: unknown option
// --bogus" and status 2.
int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) return usage("no command");
    const std::string command = words.front();
    words.erase(words.begin());
    // Help is handled before the table, so it takes no operand.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kOK;
    }
    struct Command {
        std::string_view name;
        std::vector<std::string_view> withValue, flags;
        int (*run)(const Arguments&);
    };
    const Command commands[] = {
        {"sign", {"--identity", "--entitlements", "--identifier"}, {}, sign},
        {"verify", {"-R"}, {}, verify},
        {"display", {}, {"--entitlements"}, display},
        {"make-authority", {"--name"}, {}, makeAuthority},
        {"make-identity", {"--authority", "--team", "--name"}, {}, makeIdentity},
    };
    for (const Command& candidate : commands) {
        if (candidate.name != command) continue;
        std::string problem;
        auto arguments = parse(words, candidate.withValue, candidate.flags, problem);
        // The command name is put in front so that the message says which command's arguments were
        // wrong.
        if (!arguments) return usage(command + ": " + problem);
        return candidate.run(*arguments);
    }
    return usage("unknown command " + command);
}
