/*
 * Registers each public field of the sign-in snapshot as a reflected property, named without its
 * trailing underscore, so reflection can read and write the fields by key. The class has no logic
 * of its own; its owner sets the fields directly.
 */
#include "SpecificTools/Catalogue/AFXSignInWorkflow.h"

KT_DEFINE_REFLECTED_CLASS(AFXSignInWorkflow, AFXBaseMutableModelObject,
                          p.property("customerID", &AFXSignInWorkflow::customerID_);
                          p.property("state", &AFXSignInWorkflow::state_);
                          p.property("environment", &AFXSignInWorkflow::environment_);
                          p.property("customer", &AFXSignInWorkflow::customer_);
                          p.property("environmentPreparationFractionCompleted",
                                     &AFXSignInWorkflow::environmentPreparationFractionCompleted_);
                          p.property("runningApplication", &AFXSignInWorkflow::runningApplication_);
                          p.property("presentationStyle", &AFXSignInWorkflow::presentationStyle_);
                          p.property("lastError", &AFXSignInWorkflow::lastError_);)
