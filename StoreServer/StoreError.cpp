/*
 * Builds a store-domain error: the enum becomes the integer code, the description the localized
 * description, and an underlying error is attached only when given.
 */
#include "StoreServer/StoreError.h"

namespace store {

pf::Ref<pf::Error> storeError(StoreErrorCode code, std::string description, pf::Ref<pf::Error> underlying) {
    pf::Dictionary userInfo{{pf::Value(pf::ErrorKey::LocalizedDescription), pf::Value(std::move(description))}};
    if (underlying) userInfo.set(pf::Value(pf::ErrorKey::UnderlyingError), pf::Value(std::move(underlying)));
    return pf::Error::make(std::string(kStoreErrorDomain), static_cast<std::int64_t>(code), std::move(userInfo));
}

}  // namespace store
