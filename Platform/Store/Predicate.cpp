/*
 * Builds predicates as trees of shared, immutable nodes. Each Predicate holds one shared_ptr to a
 * const Node, and each key comparison, in, &&, || and ! allocates a new node whose operands are
 * copies of existing Predicates, so subtrees are shared and never changed. The accessors only read
 * fields back; fields a kind does not use keep their defaults.
 */
#include "Platform/Store/Predicate.h"

namespace pf {

struct Predicate::Node {
    Kind kind = Kind::True;
    std::string key;
    Operator op = Operator::Equal;
    Value value;
    // Two entries for And and Or, one for Not, empty for True, Comparison and In.
    std::vector<Predicate> operands;
};

Predicate::Predicate() {
    // One node shared by every default-constructed Predicate; a function-local static is
    // initialized once, even when first calls race.
    static const auto truePredicate = std::make_shared<const Node>();
    node_ = truePredicate;
}

Predicate Predicate::Key::compare(Operator op, Value value) const {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->key = name_;
    node->op = op;
    node->value = std::move(value);
    return Predicate(std::move(node));
}

Predicate Predicate::Key::in(Array values) const {
    auto node = std::make_shared<Node>();
    node->kind = Kind::In;
    node->key = name_;
    // The list becomes one array Value, which value() hands back for In.
    node->value = Value(std::move(values));
    return Predicate(std::move(node));
}

Predicate Predicate::combine(Kind kind, Predicate a, Predicate b) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    // Always exactly two operands, so a && b && c nests as ((a && b) && c).
    node->operands = {std::move(a), std::move(b)};
    return Predicate(std::move(node));
}

Predicate operator!(Predicate a) {
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Kind::Not;
    node->operands = {std::move(a)};
    return Predicate(std::move(node));
}

Predicate::Kind Predicate::kind() const { return node_->kind; }
const std::string& Predicate::keyName() const { return node_->key; }
Predicate::Operator Predicate::comparisonOperator() const { return node_->op; }
const Value& Predicate::value() const { return node_->value; }
const std::vector<Predicate>& Predicate::operands() const { return node_->operands; }

}  // namespace pf
