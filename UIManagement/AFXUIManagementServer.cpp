/*
 * Registers AFXUIManagementServer as an abstract class based on AFXRegularManagementServer.
 */
#include "UIManagement/AFXUIManagementServer.h"

PF_DEFINE_CLASS(AFXUIManagementServer, AFXRegularManagementServer, c.abstract();)
