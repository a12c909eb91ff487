#pragma once

#include <string_view>

// The management services' names: the key a service class is registered under and the name
// the desktop client's agent listens on (a socket of that name in the socket folder).
inline constexpr std::string_view AFXSystemManagementServiceName = "com.quorix.SystemManagementService";
inline constexpr std::string_view AFXAppsManagementServiceName = "com.quorix.AppsManagementService";
inline constexpr std::string_view AFXUIManagementServiceName = "com.quorix.UIManagementService";
inline constexpr std::string_view AFXRecommendationsServiceName = "com.quorix.RecommendationsService";
inline constexpr std::string_view AFXRemoteConfigurationServiceName = "com.quorix.RemoteConfigurationService";
