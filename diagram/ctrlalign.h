#pragma once
// The edge of its container a control is aligned to. The container places
// aligned controls; a control reads its alignment where its picture depends
// on it (a legend at a side edge centres its rows vertically).
#include <cstdint>

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
