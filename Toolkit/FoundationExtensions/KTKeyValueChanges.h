#pragma once

#include <initializer_list>
#include <iterator>
#include <ranges>
#include <string_view>
#include <utility>

#include "Platform/Foundation/Object.h"

// Brackets a change of several properties at once: observers hear "will change" for the
// keys in order and "did change" in reverse order, so the brackets nest properly.
// Thread rule: the thread rule of the object.

template <std::ranges::bidirectional_range Keys>
void willChangeValuesForKeys(pf::Object& object, const Keys& keys) {
    for (const auto& key : keys) object.willChangeValueForKey(key);
}

template <std::ranges::bidirectional_range Keys>
void didChangeValuesForKeys(pf::Object& object, const Keys& keys) {
    for (auto key = std::ranges::rbegin(keys); key != std::ranges::rend(keys); ++key)
        object.didChangeValueForKey(*key);
}

// Calls `change` between the two brackets.
template <std::ranges::bidirectional_range Keys, class Change>
void changeValuesForKeys(pf::Object& object, const Keys& keys, Change&& change) {
    willChangeValuesForKeys(object, keys);
    std::forward<Change>(change)();
    didChangeValuesForKeys(object, keys);
}

inline void willChangeValuesForKeys(pf::Object& object, std::initializer_list<std::string_view> keys) {
    willChangeValuesForKeys<std::initializer_list<std::string_view>>(object, keys);
}

inline void didChangeValuesForKeys(pf::Object& object, std::initializer_list<std::string_view> keys) {
    didChangeValuesForKeys<std::initializer_list<std::string_view>>(object, keys);
}

template <class Change>
void changeValuesForKeys(pf::Object& object, std::initializer_list<std::string_view> keys, Change&& change) {
    changeValuesForKeys<std::initializer_list<std::string_view>>(object, keys, std::forward<Change>(change));
}
