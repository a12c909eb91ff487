#pragma once

#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// One app found by a catalogue search, with how well it matches.
// Thread rule: immutable once made; shared freely between threads.
class AFXAppSearchResult : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXAppSearchResult)

public:
    static pf::Ref<AFXAppSearchResult> make(pf::Ref<AFXCodedApp> app, float score);

    const pf::Ref<AFXCodedApp>& app() const { return app_; }
    float score() const { return score_; }

private:
    pf::Ref<AFXCodedApp> app_;
    float score_ = 0;
};
