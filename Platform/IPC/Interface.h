#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/ClassSet.h"

namespace pf {

// What one side of a connection exports or expects of the other: methods named by
// selector-like strings ("performInterprocessRequest:responseHandler:"), each with its
// arguments, whether it answers, and its reply arguments. Every argument and reply argument
// has the set of classes it may decode as; the receiving side refuses anything else, and
// the message is not delivered. A newly declared argument allows the property-list classes
// (string, number, data, date, array, dictionary); setClasses narrows or widens it. Any
// position may also arrive as nil unless setRequired marks it: a nil there is refused like a
// value of a class that is not allowed.
// Thread rule: a value type; build it on one thread, then hand copies to connections.
class Interface {
public:
    struct Method {
        std::string name;
        std::vector<ClassSet> arguments;
        bool hasReply = false;
        std::vector<ClassSet> replyArguments;
        std::vector<bool> requiredArguments;       // per argument: nil is refused
        std::vector<bool> requiredReplyArguments;  // per reply argument: nil is refused

        bool isRequired(std::size_t index, bool ofReply) const {
            const auto& required = ofReply ? requiredReplyArguments : requiredArguments;
            return index < required.size() && required[index];
        }
    };

    explicit Interface(std::string name = {});

    const std::string& name() const { return name_; }
    // A method without a reply. Declaring a name twice is a programming error.
    Interface& addMethod(std::string name, std::size_t argumentCount);
    // A method that answers with `replyArgumentCount` values.
    Interface& addMethod(std::string name, std::size_t argumentCount, std::size_t replyArgumentCount);
    // The classes argument `index` of `method` (or of its reply) may decode as. Naming a
    // method or position that was not declared is a programming error.
    Interface& setClasses(std::string_view method, std::size_t index, bool ofReply, ClassSet classes);
    const ClassSet& classes(std::string_view method, std::size_t index, bool ofReply) const;
    // Whether argument `index` of `method` (or of its reply) must hold a value, not nil.
    Interface& setRequired(std::string_view method, std::size_t index, bool ofReply, bool required = true);

    const Method* method(std::string_view name) const;
    const std::vector<Method>& methods() const { return methods_; }

    // string, number, data, date, array and dictionary.
    static const ClassSet& propertyListClasses();

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    Method& declared(std::string_view method);

    std::string name_;
    std::vector<Method> methods_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace pf
