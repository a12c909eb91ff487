#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Foundation/Array.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// The apps the store recommends beside one app: its ID, the recommended app IDs and the
// algorithm that chose them ("default" when a sender leaves it out).
// Thread rule: immutable once made; shared freely between threads.
class AFXRecommendedApp : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXRecommendedApp)

public:
    static pf::Ref<AFXRecommendedApp> make(std::int64_t appID,
                                           const std::vector<std::int64_t>& recommendationsList,
                                           std::string recommendationsAlgorithm);

    std::int64_t appID() const { return appID_; }
    std::vector<std::int64_t> recommendedList() const;
    const std::string& recommendationsAlgorithm() const { return recommendationsAlgorithm_; }

private:
    std::int64_t appID_ = 0;
    pf::Array recommendedList_;
    std::string recommendationsAlgorithm_ = "default";
};
