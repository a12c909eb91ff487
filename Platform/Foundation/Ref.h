#pragma once

#include <memory>
#include <new>
#include <utility>

namespace pf {

// Strong and weak references to reference-typed objects. Every pf::Object lives in a
// shared_ptr so that weak references (callbacks holding their owner weakly, key-value
// observation of a possibly-gone object) are always available.
template <class T>
using Ref = std::shared_ptr<T>;

template <class T>
using WeakRef = std::weak_ptr<T>;

// Creates objects owned by a Ref, in one allocation with the reference count. Classes
// whose constructors are private make pf::ObjectAccess a friend (PF_DECLARE_CLASS does).
struct ObjectAccess {
    // Whether T can be made with its default initialiser (private ones included).
    template <class T>
    static constexpr bool canMake = requires { new T(); };

    // Allocator that constructs through ObjectAccess, so allocate_shared can reach
    // private constructors.
    template <class T>
    struct Allocator {
        using value_type = T;
        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>&) {}
        T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
        void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
        template <class U>
        void destroy(U* p) {
            p->~U();
        }
        template <class U>
        bool operator==(const Allocator<U>&) const {
            return true;
        }
    };

    template <class T, class... Args>
    static Ref<T> make(Args&&... args) {
        return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
    }
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
    return ObjectAccess::make<T>(std::forward<Args>(args)...);
}

}  // namespace pf
