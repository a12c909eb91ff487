#pragma once

#include <string>
#include <vector>

#include "Platform/Foundation/Array.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// A program to start: its path and its arguments.
//
// Thread rule: immutable; shared freely between threads.
class AFXExecutableInfo : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXExecutableInfo)

public:
    static pf::Ref<AFXExecutableInfo> makeWithPathArguments(std::string path, const std::vector<std::string>& arguments);

    const std::string& path() const { return path_; }
    std::vector<std::string> arguments() const;

private:
    AFXExecutableInfo() = default;
    std::string path_;
    pf::Array arguments_;
};
