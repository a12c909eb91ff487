/*
 * Builds the default session configuration, adding $QUORIX_CA_FILE as an extra trusted authority
 * file when that variable is set and non-empty.
 */
#include "Platform/Net/URLSessionConfiguration.h"

#include <cstdlib>

namespace pf {

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration configuration;
    const char* caFile = std::getenv("QUORIX_CA_FILE");
    if (caFile && *caFile) configuration.additionalCertificateAuthorityFiles.emplace_back(caFile);
    return configuration;
}

}  // namespace pf
