/*
 * The client and the service both build the two remote interfaces from one service's request class
 * info. The service interface admits exactly the request classes as the argument of perform. Its
 * reply admits their response classes plus the KTValueOrErrorObject envelope. The report-stream
 * interface admits only the report classes that requests declare.
 */
#include "SpecificTools/Interprocess/AFXInterprocessModel.h"

#include <string>

#include "Platform/IPC/Endpoint.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrErrorObject.h"

namespace {

// Owned std::string copies of the method names. They are built once and reused by every call to
// both builders.
const std::string kEstablish(AFXInterprocessMethod::kEstablishReportingStream);
const std::string kPerform(AFXInterprocessMethod::kPerformRequest);
const std::string kDeliver(AFXInterprocessMethod::kDeliverReport);
const std::string kPrepare(AFXInterprocessMethod::kPrepareForTermination);

}  // namespace

pf::Interface AFXInterprocessInterfaceWithRequestClasses(const AFXRequestClasses& requestClasses) {
    pf::ClassSet requests;
    // The set starts with the envelope class, because each reply wraps a response or an error in
    // it. Response classes shared by several requests are added again, but the set keeps them
    // once.
    pf::ClassSet answers(KTValueOrErrorObject::staticClass());
    for (const AFXRequestClassInfo& info : requestClasses) {
        requests.add(*info.requestClass);
        answers.add(*info.responseClass);
    }
    pf::Interface interface("AFXRegularServiceInterface");
    // Two arguments and one reply value. The arguments are the tier name string and the client's
    // report listener endpoint. The reply admits the envelope and the UUID it holds.
    interface.addMethod(kEstablish, 2, 1)
        .setClasses(kEstablish, 0, false, pf::Class::string())
        .setRequired(kEstablish, 0, false)
        .setClasses(kEstablish, 1, false, pf::Endpoint::staticClass())
        .setRequired(kEstablish, 1, false)
        .setClasses(kEstablish, 0, true, pf::ClassSet{&KTValueOrErrorObject::staticClass(), &pf::Class::uuid()})
        .setRequired(kEstablish, 0, true);
    // One argument and three reply values. Only the first reply value, the answer, is required.
    // The number and the UUID may be absent when no report was sent.
    interface.addMethod(kPerform, 1, 3)
        .setClasses(kPerform, 0, false, requests)
        .setRequired(kPerform, 0, false)
        .setClasses(kPerform, 0, true, answers)
        .setRequired(kPerform, 0, true)
        .setClasses(kPerform, 1, true, pf::Class::number())
        .setClasses(kPerform, 2, true, pf::Class::uuid());
    return interface;
}

pf::Interface AFXReportsStreamInterfaceWithRequestClasses(const AFXRequestClasses& requestClasses) {
    pf::ClassSet reports;
    for (const AFXRequestClassInfo& info : requestClasses)
        if (info.reportClass) reports.add(*info.reportClass);
    pf::Interface interface("AFXReportsStreamInterface");
    interface.addMethod(kDeliver, 2)
        .setClasses(kDeliver, 0, false, reports)
        .setRequired(kDeliver, 0, false)
        .setClasses(kDeliver, 1, false, pf::ClassSet{&pf::Class::array(), &pf::Class::uuid()})
        .setRequired(kDeliver, 1, false);
    // No arguments, and one required number reply.
    interface.addMethod(kPrepare, 0, 1).setClasses(kPrepare, 0, true, pf::Class::number()).setRequired(kPrepare, 0, true);
    return interface;
}
