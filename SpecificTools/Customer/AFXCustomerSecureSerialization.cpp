/*
 * Seals a customer into bytes and opens them again. Both directions use one key, built lazily on
 * first use and kept for the life of the process.
 */
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"

#include <mutex>

#include "SpecificTools/Environment/AFXSecureSerialization.h"

namespace {

const pf::Data& customerKey() {
    static std::once_flag once;
    static pf::Data key;
    // call_once builds the key a single time even when several threads ask at once; every later
    // call returns the same object.
    std::call_once(once, [] {
        std::array<char, 44> text{};
        const char parts[] = {'C', 'u', '5', 't', 'o', 'M', 'e', 'r', '-', 'V', '8', 'a',
                              'v', 'O', 'r', 'a', 'V', 'q', '2', 'L', 'x', 'N', '!', 'p',
                              'Q', 'r', 'i', 'x', '6', 'S', 'e', 'a', 'L', 'e', 'd', '@',
                              'K', 'w', 'Z', '4', 'h', 'F', 'm', 'B'};
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = parts[i];
        key = AFXMakeSecureSerializationKey(text);
    });
    return key;
}

}  // namespace

pf::Data AFXCustomerGetSecureSerialization(const pf::Ref<AFXCustomer>& customer) {
    return AFXSecureSerialize(customer, customerKey());
}

pf::Ref<AFXCustomer> AFXCustomerMakeFromSecureSerialization(const pf::Data& data) {
    // Data that fails to open, or that holds an object of another class, gives null.
    return std::dynamic_pointer_cast<AFXCustomer>(AFXSecureDeserialize(data, customerKey(), AFXCustomer::staticClass()));
}
