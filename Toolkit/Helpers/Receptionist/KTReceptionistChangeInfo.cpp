/*
 * Builds the record of one change for one subscription. It copies the subscription's fields
 * through the base-copying constructor and adds the changed object (held weakly), the platform
 * record and the initial flag.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistChangeInfo.h"

PF_DEFINE_CLASS(KTReceptionistChangeInfo, KTReceptionistSubscriptionInfo)

pf::Ref<KTReceptionistChangeInfo> KTReceptionistChangeInfo::make(const KTReceptionistSubscriptionInfo& subscription,
                                                                 const pf::Ref<pf::Object>& changedObject,
                                                                 pf::KeyValueChange changeDictionary, bool initial) {
    auto info = pf::make<KTReceptionistChangeInfo>(subscription);
    info->changedObject_ = changedObject;
    info->changeDictionary_ = std::move(changeDictionary);
    info->initial_ = initial;
    return info;
}
