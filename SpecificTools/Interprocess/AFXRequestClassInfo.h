#pragma once

#include <vector>

#include "Platform/Foundation/Class.h"

// What a request class says about its answers: its response class and its report class
// (none for requests that send no reports). A service's request classes are a list of these;
// both sides build their interfaces from the same list.
// Thread rule: a value; the classes it names live for the whole process.
struct AFXRequestClassInfo {
    const pf::Class* requestClass;
    const pf::Class* responseClass;
    const pf::Class* reportClass;

    template <class Request>
    static AFXRequestClassInfo of() {
        return {&Request::staticClass(), &Request::responseClass(), Request::reportClass()};
    }
    bool operator==(const AFXRequestClassInfo&) const = default;
};

using AFXRequestClasses = std::vector<AFXRequestClassInfo>;
