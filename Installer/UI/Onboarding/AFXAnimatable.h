#pragma once

#include <functional>

// Something that can be shown and hidden, with or without animation. Each operation calls
// its completion exactly once, on the main thread, when the change is complete (at once
// when not animated). Starting an operation while another one runs brings the running one
// to its end first, so its completion is never lost.
//
// Thread rule: main thread only.
class AFXAnimatable {
public:
    virtual ~AFXAnimatable() = default;
    virtual void showAnimated(bool animated, std::function<void()> completion) = 0;
    virtual void hideAnimated(bool animated, std::function<void()> completion) = 0;
};
