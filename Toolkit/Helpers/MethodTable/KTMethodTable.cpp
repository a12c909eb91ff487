/*
 * Holds KTMethodTable's out-of-line members. add stores under the name and replaces any earlier
 * method of that name, find uses the transparent hash so a string_view needs no std::string copy,
 * and lookup asks the receiver for its class's table.
 */
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"

#include <algorithm>

#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"

KTMethodTable& KTMethodTable::add(std::string name, Method method) {
    KT_PARAMETER_ASSERT(!name.empty());
    KT_PARAMETER_ASSERT(method);
    methods_.insert_or_assign(std::move(name), std::move(method));
    return *this;
}

const KTMethodTable::Method* KTMethodTable::find(std::string_view name) const {
    auto found = methods_.find(name);
    return found == methods_.end() ? nullptr : &found->second;
}

const KTMethodTable::Method* KTMethodTable::lookup(const KTMethodTarget* receiver, std::string_view name) {
    return receiver ? receiver->methodTable().find(name) : nullptr;
}

std::size_t KTMethodTable::argumentCount(std::string_view name) {
    // "didChangeNameOfObject:newValue:" has two colons, so it takes two arguments.
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), ':'));
}
