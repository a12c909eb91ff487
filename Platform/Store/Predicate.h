#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace pf {

// A condition on the attributes of an entity's objects, built from typed pieces:
//
//   Predicate::key("age") >= 18 && (Predicate::key("name") == "Ann" ||
//                                    Predicate::key("city").in({"Oslo", "Bergen"}))
//
// Stores turn it into SQL in which every value is a bound parameter; keys are checked
// against the entity and values against their attribute's type when a fetch runs.
// Comparing with nil: `== nil` matches objects whose attribute is nil, `!= nil` the others;
// ordering comparisons with nil match nothing. `!=` matches nil attributes too.
//
// Thread rule: an immutable value; copies may go to any thread.
class Predicate {
public:
    enum class Kind { True, Comparison, In, And, Or, Not };
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

    // The left-hand side of a comparison: an attribute's name.
    class Key {
    public:
        explicit Key(std::string name) : name_(std::move(name)) {}
        Predicate operator==(Value value) const { return compare(Operator::Equal, std::move(value)); }
        Predicate operator!=(Value value) const { return compare(Operator::NotEqual, std::move(value)); }
        Predicate operator<(Value value) const { return compare(Operator::Less, std::move(value)); }
        Predicate operator<=(Value value) const { return compare(Operator::LessOrEqual, std::move(value)); }
        Predicate operator>(Value value) const { return compare(Operator::Greater, std::move(value)); }
        Predicate operator>=(Value value) const { return compare(Operator::GreaterOrEqual, std::move(value)); }
        // Matches when the attribute equals one of the values (none: matches nothing).
        Predicate in(Array values) const;

    private:
        Predicate compare(Operator op, Value value) const;
        std::string name_;
    };

    // Matches every object.
    Predicate();
    static Key key(std::string name) { return Key(std::move(name)); }

    friend Predicate operator&&(Predicate a, Predicate b) { return combine(Kind::And, std::move(a), std::move(b)); }
    friend Predicate operator||(Predicate a, Predicate b) { return combine(Kind::Or, std::move(a), std::move(b)); }
    friend Predicate operator!(Predicate a);

    Kind kind() const;
    // Comparison and In: the attribute's name.
    const std::string& keyName() const;
    Operator comparisonOperator() const;
    // Comparison: the value; In: an array of the values.
    const Value& value() const;
    // And, Or: both sides; Not: the one operand.
    const std::vector<Predicate>& operands() const;

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static Predicate combine(Kind kind, Predicate a, Predicate b);

    std::shared_ptr<const Node> node_;
};

}  // namespace pf
