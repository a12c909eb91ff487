#pragma once

#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"

// The request classes of one management service, as types: its catalogue. Both sides build
// their interfaces from classes(); tests walk the types (forEach) to reach each request's
// declaration.
// Thread rule: a type; classes() is made once, thread-safely, and never changes.
template <class... Request>
struct AFXRequestList {
    static const AFXRequestClasses& classes() {
        static const AFXRequestClasses list{AFXRequestClassInfo::of<Request>()...};
        return list;
    }

    // Calls visit.template operator()<Request>() for each request class, in order.
    template <class Visit>
    static void forEach(Visit&& visit) {
        (visit.template operator()<Request>(), ...);
    }
};
