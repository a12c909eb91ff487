/*
 * Builds search results that pair a catalogue app with its match score. Both fields are reflected
 * properties, and the score defaults to 0 when it is not coded.
 */
#include "AppsManagement/AFXAppSearchResult.h"

KT_DEFINE_REFLECTED_CLASS(AFXAppSearchResult, AFXBaseModelObject,
                          p.property("app", &AFXAppSearchResult::app_);
                          p.property("score", &AFXAppSearchResult::score_, {.defaultValue = 0.0f});)

pf::Ref<AFXAppSearchResult> AFXAppSearchResult::make(pf::Ref<AFXCodedApp> app, float score) {
    auto result = pf::make<AFXAppSearchResult>();
    result->app_ = std::move(app);
    result->score_ = score;
    return result;
}
