#pragma once

#include "Toolkit/Helpers/Reflection/KTClassReflection.h"

namespace pf {
class Class;
}  // namespace pf

// The process-wide cache of class reflections, by class name. A class's reflection is
// made by its makeReflection the first time it is asked for and kept for the life of the
// process; a class whose makeReflection gives nullptr is remembered as having none.
//
// Thread rule: thread-safe. Lookups and insertions run synchronously on one serial
// internal queue ("reflections-management"), so each makeReflection runs at most once per
// process. A makeReflection runs on that queue and must not ask the registry for another
// reflection (it calls its superclass's makeReflection directly).
class KTReflectionRegistry {
public:
    using Maker = KTClassReflectionRef (*)();

    static KTClassReflectionRef reflectionForClass(const pf::Class& cls, Maker makeReflection);
};
