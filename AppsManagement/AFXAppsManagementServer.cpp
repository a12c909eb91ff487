/*
 * Registers the server base class, with AFXRegularManagementServer as its base, as abstract.
 */
#include "AppsManagement/AFXAppsManagementServer.h"

PF_DEFINE_CLASS(AFXAppsManagementServer, AFXRegularManagementServer, c.abstract();)
