#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"

namespace store {

// Failures of the development store server.
inline constexpr std::string_view kStoreErrorDomain = "store.StoreServer";
enum class StoreErrorCode : std::int64_t {
    InvalidFault = 1,       // a fault description that cannot be used
    CertificateFailed = 2,  // the local certificate authority could not be made or read
    ListenFailed = 3,       // the server could not bind or start
    InvalidOptions = 4,     // missing or unusable folders
};

pf::Ref<pf::Error> storeError(StoreErrorCode code, std::string description, pf::Ref<pf::Error> underlying = nullptr);

}  // namespace store
