#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/Array.h"
#include "Platform/IPC/Reply.h"

namespace pf {

// The object a connection exports: one handler per method of its exported interface. A
// handler receives the decoded arguments and a Reply; methods without a reply get a Reply
// that does nothing. Handlers run on the connection's queue. A call of a method that has no
// handler is answered with an UnknownMethod error. Typed wrappers build one of these.
// Thread rule: build it on one thread before exporting it; immutable afterwards, so the
// connection may call it from its queue while others hold it.
class ExportedObject {
public:
    using Handler = std::function<void(const Array& arguments, Reply reply)>;

    ExportedObject& on(std::string method, Handler handler);
    const Handler* handler(std::string_view method) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Handler, Hash, std::equal_to<>> handlers_;
};

}  // namespace pf
