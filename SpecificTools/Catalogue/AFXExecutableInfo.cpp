/*
 * Builds a program description from a path and argument list. The arguments are stored as a
 * reflected array of string values and turned back into owned strings on read.
 */
#include "SpecificTools/Catalogue/AFXExecutableInfo.h"

KT_DEFINE_REFLECTED_CLASS(AFXExecutableInfo, AFXBaseModelObject,
                          p.property("path", &AFXExecutableInfo::path_);
                          p.property("arguments", &AFXExecutableInfo::arguments_, {.elementClasses = {&pf::Class::string}});)

pf::Ref<AFXExecutableInfo> AFXExecutableInfo::makeWithPathArguments(std::string path, const std::vector<std::string>& arguments) {
    auto info = pf::make<AFXExecutableInfo>();
    info->path_ = std::move(path);
    // Keeps argument order; an empty list gives an empty array.
    for (const auto& argument : arguments) info->arguments_.push_back(pf::Value(argument));
    return info;
}

std::vector<std::string> AFXExecutableInfo::arguments() const {
    std::vector<std::string> arguments;
    // Each element's string view is copied into an owned string, so the result does not depend on
    // this object's storage.
    for (const pf::Value& argument : arguments_) arguments.emplace_back(argument.stringView());
    return arguments;
}
