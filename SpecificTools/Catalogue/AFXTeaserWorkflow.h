#pragma once

#include <cstdint>

#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

// The installation of an application in the place of its teaser: the teaser, the
// application's workflow and the progress taken over from it. Two are equal when their
// teasers are.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXTeaserWorkflow : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXTeaserWorkflow)

public:
    // Takes the temporary URL, state and progress of `appWorkflow`.
    static pf::Ref<AFXTeaserWorkflow> makeWithAppInstanceAppWorkflow(pf::Ref<AFXTeaserAppInstance> appInstance,
                                                                     pf::Ref<AFXAppWorkflow> appWorkflow);

    const pf::Ref<AFXTeaserAppInstance>& appInstance() const { return appInstance_; }
    const pf::Ref<AFXAppWorkflow>& appWorkflow() const { return appWorkflow_; }
    std::uint64_t state() const { return state_; }
    const pf::URL& temporaryAppURL() const { return temporaryAppURL_; }
    double fractionCompleted() const { return fractionCompleted_; }

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    AFXTeaserWorkflow() = default;

    pf::Ref<AFXTeaserAppInstance> appInstance_;
    std::uint64_t state_ = 0;
    pf::URL temporaryAppURL_;
    double fractionCompleted_ = 0;
    pf::Ref<AFXAppWorkflow> appWorkflow_;
};
