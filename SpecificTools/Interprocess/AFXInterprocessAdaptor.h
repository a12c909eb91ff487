#pragma once

#include <string>

// What client and server adaptors have in common for their owner: the service they talk for.
// Thread rule: serviceName() is immutable and safe from any thread.
class AFXInterprocessAdaptor {
public:
    virtual ~AFXInterprocessAdaptor() = default;
    virtual const std::string& serviceName() const = 0;
};
