#pragma once
// A process-wide function that a unit calls at a point of its work when one
// is set (tests follow an operation's stages with it). TTag keeps hooks of
// the same signature apart; Set returns the function it replaces.
#include <utility>

template <typename TTag, typename TFn>
class TProcessHook {
public:
    static TFn& Get()
    {
        static TFn fn;
        return fn;
    }
    static TFn Set(TFn AFn) { return std::exchange(Get(), std::move(AFn)); }
};
