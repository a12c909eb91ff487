#include "Recommendations/AFXRecommendedApp.h"

// Reflection defaults match the header: appID 0 and algorithm "default". List elements must be
// numbers.
KT_DEFINE_REFLECTED_CLASS(AFXRecommendedApp, AFXBaseModelObject,
                          p.property("appID", &AFXRecommendedApp::appID_,
                                     {.defaultValue = std::int64_t{0}});
                          p.property("recommendedList", &AFXRecommendedApp::recommendedList_,
                                     {.elementClasses = {&pf::Class::number}});
                          p.property("recommendationsAlgorithm",
                                     &AFXRecommendedApp::recommendationsAlgorithm_,
                                     {.defaultValue = pf::Value("default")});)

pf::Ref<AFXRecommendedApp> AFXRecommendedApp::make(
    std::int64_t appID, const std::vector<std::int64_t>& recommendationsList,
    std::string recommendationsAlgorithm) {
    // Fills a fresh object field by field, then returns it.
    auto recommended = pf::make<AFXRecommendedApp>();
    recommended->appID_ = appID;
    // Each ID is wrapped as a pf::Value so the stored array holds numbers, as the reflection
    // requires. Order is kept, and an empty vector gives an empty list.
    for (const std::int64_t id : recommendationsList)
        recommended->recommendedList_.push_back(pf::Value(id));
    recommended->recommendationsAlgorithm_ = std::move(recommendationsAlgorithm);
    return recommended;
}

// Builds a new vector on every call, in stored order; for example, stored [7, 42] gives {7, 42}.
std::vector<std::int64_t> AFXRecommendedApp::recommendedList() const {
    std::vector<std::int64_t> ids;
    for (const pf::Value& id : recommendedList_)
        ids.push_back(id.int64Value());
    return ids;
}
