/*
 * Registers the holder's two reflected properties and builds holders with both set.
 */
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"

// The priority property's default of 0 matches the member's initial value.
KT_DEFINE_REFLECTED_CLASS(AFXResourceDownloadPriorityHolder, AFXBaseMutableModelObject,
                          p.property("resourceID", &AFXResourceDownloadPriorityHolder::resourceID_);
                          p.property("priority", &AFXResourceDownloadPriorityHolder::priority_,
                                     {.defaultValue = std::uint64_t{0}});)

pf::Ref<AFXResourceDownloadPriorityHolder> AFXResourceDownloadPriorityHolder::make(
    std::string resourceID, std::uint64_t priority) {
    auto holder = pf::make<AFXResourceDownloadPriorityHolder>();
    // Assigned directly rather than through setPriority, so changeValueForKey is not called while
    // building.
    holder->resourceID_ = std::move(resourceID);
    holder->priority_ = priority;
    return holder;
}
