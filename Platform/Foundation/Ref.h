#pragma once

#include <memory>
#include <utility>

namespace pf {

// Strong and weak references to reference-typed objects. Every pf::Object lives in a
// shared_ptr so that weak references (callbacks holding their owner weakly, key-value
// observation of a possibly-gone object) are always available.
template <class T>
using Ref = std::shared_ptr<T>;

template <class T>
using WeakRef = std::weak_ptr<T>;

// Creates an object owned by a Ref. Classes whose default constructor is private make
// pf::ObjectAccess a friend (the class-declaration macro does this).
struct ObjectAccess {
    // Whether T can be made with its default initialiser (private ones included).
    template <class T>
    static constexpr bool canMake = requires { new T(); };

    template <class T, class... Args>
    static Ref<T> make(Args&&... args) {
        return Ref<T>(new T(std::forward<Args>(args)...));
    }
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return ObjectAccess::make<T>(std::forward<Args>(args)...);
}

}  // namespace pf
