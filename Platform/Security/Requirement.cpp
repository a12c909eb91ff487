/*
 * Compiles requirement text into a tree of nodes, evaluates it against a RequirementContext and
 * prints it back. RequirementParser tokenizes the whole text first, ending with an End token. It
 * then parses by recursive descent: "or" binds loosest, then "and", then '!' and parentheses, then
 * single clauses. Nodes are appended to the Requirement's vector children first and name their
 * operands by index; root_ names the top node. describe() rebuilds text that parses back to an
 * equivalent requirement.
 */
#include "Platform/Security/Requirement.h"

#include <cctype>

#include "Platform/Security/CodeSignatureStatus.h"

namespace pf {

namespace {

// offset is where the token starts in the text and is used in failure messages.
struct Token {
    enum class Kind { End, Word, String, Punctuation };
    Kind kind = Kind::End;
    std::string text;
    std::size_t offset = 0;
};

// A key such as subject.CN or a dotted identifier is one unquoted word.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Escapes only '"' and '\\', the two escapes the tokenizer accepts, so the output reads back as
// the same string. Example: a"b becomes "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Recursive descent over the token list; depth is counted so hostile nesting is refused
// before it can exhaust the stack.
class RequirementParser {
public:
    explicit RequirementParser(std::string_view text) : text_(text) {}

    // The parse must consume every token; root_ is set only after the whole text has parsed.
    bool parse(Requirement& requirement) {
        requirement_ = &requirement;
        if (!tokenize()) return false;
        std::size_t root = 0;
        if (!parseOr(root, 0)) return false;
        if (peek().kind != Token::Kind::End) return fail(peek(), "expected \"and\", \"or\" or the end of the text");
        requirement.root_ = root;
        return true;
    }

    const std::string& failure() const { return failure_; }

private:
    using Kind = Requirement::Node::Kind;

    // Example: identifier = "a\"b" gives Word identifier, Punctuation =, String a"b, then End at
    // the text's length, so peek() always has a token.
    bool tokenize() {
        std::size_t i = 0;
        while (true) {
            while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
            Token token;
            token.offset = i;
            if (i == text_.size()) {
                tokens_.push_back(token);
                return true;
            }
            const char c = text_[i];
            if (c == '"') {
                token.kind = Token::Kind::String;
                for (++i;; ++i) {
                    if (i >= text_.size()) return failAt(token.offset, "the quoted string is not closed");
                    if (text_[i] == '"') break;
                    // A backslash must be followed by '"' or '\\', and the escaped character is
                    // kept as plain text.
                    if (text_[i] == '\\') {
                        if (++i >= text_.size()) return failAt(token.offset, "the quoted string is not closed");
                        if (text_[i] != '"' && text_[i] != '\\') return failAt(i - 1, "only \\\" and \\\\ may be escaped");
                    }
                    if (text_[i] == '\0') return failAt(i, "a NUL character in a string");
                    token.text += text_[i];
                }
                ++i;
            } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '=' || c == '!') {
                token.kind = Token::Kind::Punctuation;
                token.text = std::string(1, c);
                ++i;
            } else if (isWordCharacter(c)) {
                token.kind = Token::Kind::Word;
                while (i < text_.size() && isWordCharacter(text_[i])) token.text += text_[i++];
            } else {
                return failAt(i, "unexpected character '" + std::string(1, c) + "'");
            }
            tokens_.push_back(std::move(token));
        }
    }

    const Token& peek() const { return tokens_[position_]; }
    // Never moves past the final End token, so taking at the end keeps returning End.
    const Token& take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool isWord(std::string_view word) const { return peek().kind == Token::Kind::Word && peek().text == word; }
    bool isPunctuation(char c) const {
        return peek().kind == Token::Kind::Punctuation && peek().text[0] == c;
    }

    bool failAt(std::size_t offset, std::string_view what) {
        failure_ = "at offset " + std::to_string(offset) + ": " + std::string(what);
        return false;
    }
    // Shows what was found: End as the end of the text, a string re-quoted, anything else in
    // double quotes.
    bool fail(const Token& token, std::string_view what) {
        std::string found = token.kind == Token::Kind::End ? "the end of the text"
                            : token.kind == Token::Kind::String ? quoted(token.text)
                                                                : "\"" + token.text + "\"";
        return failAt(token.offset, std::string(what) + ", found " + found);
    }
    bool expectWord(std::string_view word, std::string_view context) {
        if (!isWord(word)) return fail(peek(), "expected \"" + std::string(word) + "\" " + std::string(context));
        take();
        return true;
    }
    bool expectPunctuation(char c, std::string_view context) {
        if (!isPunctuation(c)) return fail(peek(), "expected '" + std::string(1, c) + "' " + std::string(context));
        take();
        return true;
    }
    // A value may be a quoted string or a bare word, so identifier com.example.app needs no
    // quotes.
    bool parseString(std::string& out, std::string_view context) {
        if (peek().kind != Token::Kind::String && peek().kind != Token::Kind::Word)
            return fail(peek(), "expected a string " + std::string(context));
        out = take().text;
        return true;
    }

    // Operands are added before their parent, so every operand index is smaller than its parent's.
    std::size_t add(Requirement::Node node) {
        requirement_->nodes_.push_back(std::move(node));
        return requirement_->nodes_.size() - 1;
    }

    bool parseOr(std::size_t& out, std::size_t depth) { return parseList(out, depth, Kind::Or, "or"); }

    // Or lists hold And lists, and And lists hold unary terms. A list node is made only when the
    // keyword appears; otherwise the single operand's index passes straight through. Example: A
    // and B or C gives Or[And[A, B], C], with A, B, And, C and Or added in that order.
    bool parseList(std::size_t& out, std::size_t depth, Kind kind, std::string_view word) {
        std::size_t first = 0;
        if (!(kind == Kind::Or ? parseList(first, depth, Kind::And, "and") : parseUnary(first, depth))) return false;
        if (!isWord(word)) {
            out = first;
            return true;
        }
        Requirement::Node list;
        list.kind = kind;
        list.operands.push_back(first);
        while (isWord(word)) {
            take();
            std::size_t next = 0;
            if (!(kind == Kind::Or ? parseList(next, depth, Kind::And, "and") : parseUnary(next, depth))) return false;
            list.operands.push_back(next);
        }
        out = add(std::move(list));
        return true;
    }

    bool parseUnary(std::size_t& out, std::size_t depth) {
        // Depth grows only through '!' and '(', so long flat lists are not limited by it.
        if (depth >= Requirement::kMaximumDepth) return fail(peek(), "the requirement nests too deep");
        if (isPunctuation('!')) {
            take();
            Requirement::Node negation;
            negation.kind = Kind::Not;
            negation.operands.resize(1);
            if (!parseUnary(negation.operands[0], depth + 1)) return false;
            out = add(std::move(negation));
            return true;
        }
        if (isPunctuation('(')) {
            take();
            if (!parseOr(out, depth + 1)) return false;
            return expectPunctuation(')', "to close the parenthesis");
        }
        return parseClause(out);
    }

    // "=" string, or "exists".
    bool parseComparison(Requirement::Node& node, std::string_view context) {
        // After "exists" the node keeps no value, which evaluate() and describe() read as a
        // presence test.
        if (isWord("exists")) {
            take();
            return true;
        }
        if (!isPunctuation('=')) return fail(peek(), "expected '=' or \"exists\" after " + std::string(context));
        take();
        std::string value;
        if (!parseString(value, "after '='")) return false;
        node.value = std::move(value);
        return true;
    }

    bool parseKey(Requirement::Node& node, std::string_view clause) {
        if (!expectPunctuation('[', "after \"" + std::string(clause) + "\"")) return false;
        if (!parseString(node.key, "as the key")) return false;
        return expectPunctuation(']', "after the key");
    }

    // Clauses are anchor trusted, the platform anchor form, identifier with an optional '=',
    // certificate leaf[subject.CN, OU or O], and entitlement or info with a bracketed key.
    bool parseClause(std::size_t& out) {
        const Token& token = peek();
        if (token.kind != Token::Kind::Word)
            return fail(token, "expected \"anchor\", \"identifier\", \"certificate\", \"entitlement\", \"info\", '!' or '('");
        Requirement::Node node;
        const std::string word = take().text;
        if (word == "anchor") {
            if (isWord("trusted")) {
                take();
                node.kind = Kind::AnchorTrusted;
            } else {
                if (!expectWord("apple", "or \"trusted\" after \"anchor\"") || !expectWord("generic", "after \"anchor apple\""))
                    return false;
                node.kind = Kind::AnchorPlatform;
            }
        } else if (word == "identifier") {
            node.kind = Kind::Identifier;
            if (isPunctuation('=')) take();
            std::string value;
            if (!parseString(value, "after \"identifier\"")) return false;
            node.value = std::move(value);
        } else if (word == "certificate") {
            node.kind = Kind::LeafField;
            if (!expectWord("leaf", "after \"certificate\"") || !expectPunctuation('[', "after \"certificate leaf\""))
                return false;
            const Token& field = peek();
            if (field.kind != Token::Kind::Word ||
                (field.text != "subject.CN" && field.text != "subject.OU" && field.text != "subject.O"))
                return fail(field, "expected subject.CN, subject.OU or subject.O");
            // Drops the 8-character "subject." prefix, so subject.OU is stored as the key OU.
            node.key = take().text.substr(8);
            if (!expectPunctuation(']', "after the certificate field") || !parseComparison(node, "the certificate field"))
                return false;
        } else if (word == "entitlement" || word == "info") {
            node.kind = word == "info" ? Kind::Info : Kind::Entitlement;
            if (!parseKey(node, word) || !parseComparison(node, "the key")) return false;
        } else {
            return fail(token, "expected \"anchor\", \"identifier\", \"certificate\", \"entitlement\", \"info\", '!' or '('");
        }
        out = add(std::move(node));
        return true;
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    Requirement* requirement_ = nullptr;
    std::string failure_;
};

// Nonzero flags and text over kMaximumLength are refused before parsing. The requirement is stored
// only on success, and errors receives the same status with the parser's message.
int Requirement::createWithString(std::string_view text, unsigned flags, std::shared_ptr<const Requirement>* requirement,
                                  Ref<Error>* errors) {
    auto refuse = [&](int status, std::string detail) {
        if (errors) *errors = codeSignatureError(status, detail);
        return status;
    };
    if (flags != 0) return refuse(CodeSignatureInvalidFlags, "requirements take no flags");
    if (text.size() > kMaximumLength) return refuse(CodeSignatureRequirementInvalid, "the requirement text is too long");
    std::shared_ptr<Requirement> compiled(new Requirement());
    RequirementParser parser(text);
    if (!parser.parse(*compiled)) return refuse(CodeSignatureRequirementInvalid, parser.failure());
    if (requirement) *requirement = std::move(compiled);
    return CodeSignatureOK;
}

// A Requirement that never parsed has no nodes and is satisfied by nothing.
bool Requirement::isSatisfiedBy(const RequirementContext& context) const {
    return !nodes_.empty() && evaluate(root_, context);
}

namespace {
// A missing or nil value never matches. With no expected value, presence is enough; otherwise only
// a string value equal to the expected text matches.
bool matches(const Value* found, const std::optional<std::string>& expected) {
    if (!found || found->isNil()) return false;
    if (!expected) return true;
    return found->string() && *found->string() == *expected;
}
}  // namespace

// And stops at the first false operand and Or at the first true one. Identifier nodes always carry
// a value because the parser requires one.
bool Requirement::evaluate(std::size_t index, const RequirementContext& context) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
    case Node::Kind::And:
        for (std::size_t operand : node.operands) {
            if (!evaluate(operand, context)) return false;
        }
        return true;
    case Node::Kind::Or:
        for (std::size_t operand : node.operands) {
            if (evaluate(operand, context)) return true;
        }
        return false;
    case Node::Kind::Not: return !evaluate(node.operands[0], context);
    case Node::Kind::AnchorPlatform: return context.chainEndsAtPlatformAnchor();
    case Node::Kind::AnchorTrusted: return context.chainEndsAtTrustedAnchor();
    case Node::Kind::Identifier: return context.signingIdentifier() == *node.value;
    // Matches when the leaf subject has the entry and, unless the clause was "exists", the entry
    // equals the value.
    case Node::Kind::LeafField: {
        const auto entry = context.leafSubjectEntry(node.key);
        return entry && (!node.value || *entry == *node.value);
    }
    case Node::Kind::Entitlement: return matches(context.entitlements().find(std::string_view(node.key)), node.value);
    case Node::Kind::Info: return matches(context.infoDictionary().find(std::string_view(node.key)), node.value);
    }
    return false;
}

std::string Requirement::description() const { return nodes_.empty() ? std::string() : describe(root_, false); }

// parenthesiseOr is true for operands of an And, so Or[A, B] under And prints as (A or B). An Or
// directly under an Or prints flat, which reparses as one merged list with the same meaning. Not
// wraps And and Or operands, so Not[Or[A, B]] prints as !(A or B).
std::string Requirement::describe(std::size_t index, bool parenthesiseOr) const {
    const Node& node = nodes_[index];
    auto comparison = [&](std::string head) {
        return head + (node.value ? " = " + quoted(*node.value) : std::string(" exists"));
    };
    switch (node.kind) {
    case Node::Kind::And:
    case Node::Kind::Or: {
        const bool isOr = node.kind == Node::Kind::Or;
        std::string text;
        for (std::size_t operand : node.operands) {
            if (!text.empty()) text += isOr ? " or " : " and ";
            text += describe(operand, !isOr);
        }
        return isOr && parenthesiseOr ? "(" + text + ")" : text;
    }
    case Node::Kind::Not: {
        const Node& operand = nodes_[node.operands[0]];
        const bool simple = operand.kind != Node::Kind::And && operand.kind != Node::Kind::Or;
        return simple ? "!" + describe(node.operands[0], false) : "!(" + describe(node.operands[0], false) + ")";
    }
    case Node::Kind::AnchorPlatform: return "anchor apple generic";
    case Node::Kind::AnchorTrusted: return "anchor trusted";
    case Node::Kind::Identifier: return "identifier " + quoted(*node.value);
    case Node::Kind::LeafField: return comparison("certificate leaf[subject." + node.key + "]");
    case Node::Kind::Entitlement: return comparison("entitlement[" + quoted(node.key) + "]");
    case Node::Kind::Info: return comparison("info[" + quoted(node.key) + "]");
    }
    return {};
}

}  // namespace pf
