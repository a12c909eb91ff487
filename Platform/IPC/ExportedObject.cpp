/*
 * Maps method names to handlers. Registering a name again replaces its handler, and lookup takes a
 * string_view without building a string.
 */
#include "Platform/IPC/ExportedObject.h"

namespace pf {

ExportedObject& ExportedObject::on(std::string method, Handler handler) {
    handlers_[std::move(method)] = std::move(handler);
    return *this;
}

const ExportedObject::Handler* ExportedObject::handler(std::string_view method) const {
    const auto found = handlers_.find(method);
    return found == handlers_.end() ? nullptr : &found->second;
}

}  // namespace pf
