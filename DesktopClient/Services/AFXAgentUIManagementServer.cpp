/*
 * Registers the UI management server class, which adds no operations.
 */
#include "DesktopClient/Services/AFXAgentUIManagementServer.h"

PF_DEFINE_CLASS(AFXAgentUIManagementServer, AFXUIManagementServer)
