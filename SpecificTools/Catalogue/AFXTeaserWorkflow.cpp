/*
 * Pairs a teaser instance with the application workflow that replaces it, copying that workflow's
 * temporary URL, state and progress at creation. Nothing here updates those copies afterwards.
 * Equality and hashing look only at the teaser instance.
 */
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"

KT_DEFINE_REFLECTED_CLASS(AFXTeaserWorkflow, AFXBaseMutableModelObject,
                          p.property("appInstance", &AFXTeaserWorkflow::appInstance_);
                          p.property("state", &AFXTeaserWorkflow::state_);
                          p.property("temporaryAppURL", &AFXTeaserWorkflow::temporaryAppURL_);
                          p.property("fractionCompleted", &AFXTeaserWorkflow::fractionCompleted_);
                          p.property("appWorkflow", &AFXTeaserWorkflow::appWorkflow_);)

pf::Ref<AFXTeaserWorkflow> AFXTeaserWorkflow::makeWithAppInstanceAppWorkflow(pf::Ref<AFXTeaserAppInstance> appInstance,
                                                                             pf::Ref<AFXAppWorkflow> appWorkflow) {
    auto workflow = pf::make<AFXTeaserWorkflow>();
    workflow->appInstance_ = std::move(appInstance);
    // With no app workflow, the copied fields keep their defaults: an empty URL, state 0 and
    // progress 0.
    if (appWorkflow) {
        workflow->temporaryAppURL_ = appWorkflow->temporaryAppURL();
        workflow->state_ = static_cast<std::uint64_t>(appWorkflow->state());
        workflow->fractionCompleted_ = appWorkflow->fractionCompleted();
    }
    // Moved last because appWorkflow is still read in the block above.
    workflow->appWorkflow_ = std::move(appWorkflow);
    return workflow;
}

bool AFXTeaserWorkflow::isEqual(const pf::Object& other) const {
    // Requires an exact class match, so an instance of a subclass never compares equal.
    if (!other.isMemberOfClass(objectClass())) return false;
    const auto& instance = static_cast<const AFXTeaserWorkflow&>(other).appInstance_;
    // Equal when both hold the same pointer, including both null, or when both are present and
    // equal by the instance's own isEqual.
    return appInstance_ == instance || (appInstance_ && instance && appInstance_->isEqual(*instance));
}

// A null instance hashes to 0, which matches two null instances comparing equal.
std::size_t AFXTeaserWorkflow::hash() const { return appInstance_ ? appInstance_->hash() : 0; }
