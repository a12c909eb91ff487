/*
 * Registers the abstract recommendations server base class with the class system.
 */
#include "Recommendations/AFXRecommendationsServer.h"

PF_DEFINE_CLASS(AFXRecommendationsServer, AFXRegularManagementServer, c.abstract();)
