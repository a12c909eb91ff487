#pragma once

// What a router may consult before routing; routers only keep a reference to it.
class KTBaseRouterValidator {
public:
    virtual ~KTBaseRouterValidator() = default;
};
