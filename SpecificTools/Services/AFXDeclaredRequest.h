#pragma once

#include "SpecificTools/Services/AFXRequestDeclaration.h"

// The base of a request class that declares itself (Self::Declaration, an
// AFXRequestDeclaration): its response and report classes and its performOnService follow
// from the declaration. `Tier` is the request base of the service (it names the service ID's
// kind); the class still declares and defines its reflected class as usual.
// Thread rule: owned by one queue at a time; not synchronised.
template <class Self, class Tier>
class AFXDeclaredRequest : public Tier {
public:
    using TierRequest = Tier;

    static const pf::Class& responseClass() { return Self::Declaration::Response::staticClass(); }
    static const pf::Class* reportClass() { return Self::Declaration::reportClass(); }

    void performOnService(AFXBaseService& service,
                          AFXInterprocessRequest::ReportHandler reportHandler,
                          AFXInterprocessRequest::ResponseHandler responseHandler) override {
        Self::Declaration::perform(static_cast<const Self&>(*this), service,
                                   std::move(reportHandler), std::move(responseHandler));
    }
};
