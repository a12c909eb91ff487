/*
 * Builds and queries an Interface. addMethod checks a declaration, appends it to methods_ and
 * records its position in index_ under its name; each argument position starts with the
 * property-list classes and not required. setClasses and setRequired find a declared method
 * through declared() and change one position. classes() and method() look methods up without
 * changing them. Bad declarations and bad lookups stop the program through PF_FATAL, except
 * method(), which returns null.
 */
#include "Platform/IPC/Interface.h"

#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Class.h"
#include "Platform/IPC/Frame.h"

namespace pf {

Interface::Interface(std::string name) : name_(std::move(name)) {}

const ClassSet& Interface::propertyListClasses() {
    // Built once on first use and shared by every method's positions.
    static const ClassSet classes{&Class::string(), &Class::number(), &Class::data(),
                                  &Class::date(),   &Class::array(),  &Class::dictionary()};
    return classes;
}

Interface& Interface::addMethod(std::string name, std::size_t argumentCount) {
    // Declares the method with no reply arguments, then clears hasReply on it. back() is that
    // method because the other overload appends last.
    addMethod(std::move(name), argumentCount, 0);
    methods_.back().hasReply = false;
    return *this;
}

Interface& Interface::addMethod(std::string name, std::size_t argumentCount, std::size_t replyArgumentCount) {
    // Uses the same limits on name length and argument counts as Frame.
    if (name.empty() || name.size() > Frame::kMaxMethodLength || argumentCount > Frame::kMaxArguments ||
        replyArgumentCount > Frame::kMaxArguments) {
        PF_FATAL("Invalid method declaration \"" + name + "\"");
    }
    for (char c : name) {
        // 0x20 is the space, so spaces and control characters are refused. A byte of 0x80 or above
        // is refused whether char is signed (negative, so <= 0x20) or unsigned (>= 0x7f).
        if (c <= 0x20 || c >= 0x7f) PF_FATAL("Method names are printable ASCII: \"" + name + "\"");
    }
    if (index_.contains(name)) PF_FATAL("Method \"" + name + "\" declared twice in interface \"" + name_ + "\"");
    Method method;
    method.name = name;
    method.arguments.assign(argumentCount, propertyListClasses());
    method.hasReply = true;
    method.replyArguments.assign(replyArgumentCount, propertyListClasses());
    method.requiredArguments.assign(argumentCount, false);
    method.requiredReplyArguments.assign(replyArgumentCount, false);
    // Emplaced before push_back, so size() is the index the method is about to take; `name` was
    // already copied into method.name before this move.
    index_.emplace(std::move(name), methods_.size());
    methods_.push_back(std::move(method));
    return *this;
}

// The transparent Hash with std::equal_to<> lets a string_view find a std::string key without
// building a string.
Interface::Method& Interface::declared(std::string_view name) {
    const auto found = index_.find(name);
    if (found == index_.end()) PF_FATAL("Interface \"" + name_ + "\" has no method \"" + std::string(name) + "\"");
    return methods_[found->second];
}

Interface& Interface::setClasses(std::string_view method, std::size_t index, bool ofReply, ClassSet classes) {
    Method& declaredMethod = declared(method);
    auto& positions = ofReply ? declaredMethod.replyArguments : declaredMethod.arguments;
    // Positions run from 0 to the count given to addMethod; the reply's count is separate.
    if (index >= positions.size()) {
        PF_FATAL("Method \"" + declaredMethod.name + "\" has no " + (ofReply ? "reply " : "") + "argument " +
                 std::to_string(index));
    }
    positions[index] = std::move(classes);
    return *this;
}

Interface& Interface::setRequired(std::string_view method, std::size_t index, bool ofReply, bool required) {
    Method& declaredMethod = declared(method);
    auto& positions = ofReply ? declaredMethod.requiredReplyArguments : declaredMethod.requiredArguments;
    if (index >= positions.size()) {
        PF_FATAL("Method \"" + declaredMethod.name + "\" has no " + (ofReply ? "reply " : "") + "argument " +
                 std::to_string(index));
    }
    positions[index] = required;
    return *this;
}

// Unlike method(), an unknown name here is fatal.
const ClassSet& Interface::classes(std::string_view method, std::size_t index, bool ofReply) const {
    const Method* found = this->method(method);
    if (found == nullptr) PF_FATAL("Interface \"" + name_ + "\" has no method \"" + std::string(method) + "\"");
    const auto& positions = ofReply ? found->replyArguments : found->arguments;
    if (index >= positions.size()) PF_FATAL("Method \"" + found->name + "\" has no argument " + std::to_string(index));
    return positions[index];
}

const Interface::Method* Interface::method(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &methods_[found->second];
}

}  // namespace pf
