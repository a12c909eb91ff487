#include "Toolkit/Helpers/Reflection/KTReflectionRegistry.h"

#include <string>
#include <unordered_map>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Class.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

namespace {

struct Registry {
    pf::DispatchQueueRef queue = KTBuildInternalDispatchQueue("reflections-management");
    // Confined to `queue`. A null entry: the class's makeReflection gave none.
    std::unordered_map<std::string, KTClassReflectionRef> reflectionsByClassName;
};

Registry& registry() {
    // Never destroyed: reflections are asked for from static destructors and other threads
    // until the process ends.
    static Registry* const shared = new Registry();
    return *shared;
}

}  // namespace

KTClassReflectionRef KTReflectionRegistry::reflectionForClass(const pf::Class& cls, Maker makeReflection) {
    Registry& shared = registry();
    KTClassReflectionRef result;
    shared.queue->sync([&] {
        auto found = shared.reflectionsByClassName.find(cls.name());
        if (found == shared.reflectionsByClassName.end()) {
            found = shared.reflectionsByClassName.emplace(cls.name(), makeReflection ? makeReflection() : nullptr).first;
        }
        result = found->second;
    });
    return result;
}
