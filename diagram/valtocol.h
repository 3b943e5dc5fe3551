#pragma once
// Value-to-colour levels: up to six value levels, each with a colour for a
// black and one for a white background. A 2-D diagram paints the value
// ranges of the used levels as coloured bands; the mapping also finds the
// colour of a value, spreads the levels that are not fixed evenly between
// the fixed ones, stores itself as the 256-byte block "ValueToColor", and
// collects the colours of all mappings of the same owner class as custom
// colours of a colour dialog.
//
// Every mapping that registered itself is kept in one process-wide registry
// (keyed by its owner's class) until it is destroyed. Mappings belong to
// the GUI thread.
//
// Block "ValueToColor" (little-endian, 256 bytes):
//   0   identifier, 16 bytes zero-padded      16 version 257
//   18  header size 256                        20 total size 256
//   24  number of levels (6)                   28..63 zero
//   64 + 32 (i - 1), level i: 0 Value (float), 8 Fixed, 9 Used (bytes),
//       12 colour on black, 16 colour on white (32 bit), the rest zero
// A version below 257 has no colours: its levels get their default colours.
#include <QStringList>
#include <array>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "base/colortype.h"
#include "base/grstyles.h"
#include "base/vxmlwrap.h"

class TFile;

class TValueToColor : public IXMLPersistNotify {
public:
    struct TColorRecord {
        float Value = 0;
        bool Fixed = false;
        bool Used = false;
        TColor ColOnBlack = 0;
        TColor ColOnWhite = 0;
    };
    using TColorArray = std::array<TColorRecord, 6>;

    static constexpr int32_t LevelCount = 6;
    static constexpr int32_t BlockSize = 256;
    static constexpr uint16_t BlockVersion = 257;

    // Level i: value 20 i, neither fixed nor used, its default colour on
    // both backgrounds.
    TValueToColor();
    ~TValueToColor() override;
    TValueToColor(const TValueToColor&) = delete;
    TValueToColor& operator=(const TValueToColor&) = delete;

    // Copies the levels, Rounded and the owner class (the copy is not
    // registered).
    void Assign(const TValueToColor& Source);
    // Enters the mapping into the registry under its owner's class.
    void RegisterInstance(const std::type_info& OwnerClass);
    const std::type_info* OwnerClass() const { return FOwnerClass; }

    // Every level below the highest fixed one is used; level 1, when used,
    // is fixed; the used levels that are not fixed get values in equal steps
    // between the fixed ones around them; MinValue is the smallest value of
    // the used levels 1..5.
    void UpdateValues();
    // The colour of the highest used level at or below the value (walking up
    // from level 1); false below the first level or when it is unused.
    bool FindColor(float Value, TColorInfo& Color) const;
    bool FindColorIndex(float AValue, TColorInfo& AColor, int32_t& ColorIdx) const;
    // "ColorA=RRGGBB"-style entries (the TColor value as six upper-case hex
    // digits) of the used colours of this and every registered mapping of
    // the same owner class, each colour once, at most 16.
    void GetCustomColors(QStringList& CustomColors) const;

    bool Load(TFile& AFile);
    bool Save(TFile& AFile) const;
    // The block's bytes (what Save writes).
    std::array<uint8_t, BlockSize> ToBlock() const;
    // False (and nothing changed) for a foreign, newer or malformed block.
    bool FromBlock(const uint8_t* Block);

    // Before it is written as XML, the mapping asks to be written only when
    // a level is fixed.
    void XMLPersistNotify(TXMLSerializer* Serializer, const std::function<QDomElement()>& GetNode, bool& Continue,
                          TXMLNotifyKind Kind) override;

    int32_t Count() const { return LevelCount; }
    float MinValue() const { return FMinValue; }
    bool Rounded() const { return FRounded; }
    void SetRounded(bool v) { FRounded = v; }

    // Levels 1..6; an index outside raises EListError.
    TColorInfo Color(int32_t Index) const;
    TColor ColOnBlack(int32_t Index) const { return Level(Index).ColOnBlack; }
    TColor ColOnWhite(int32_t Index) const { return Level(Index).ColOnWhite; }
    void SetColOnBlack(int32_t Index, TColor c) { Level(Index).ColOnBlack = c; }
    void SetColOnWhite(int32_t Index, TColor c) { Level(Index).ColOnWhite = c; }
    // Rounded: to the nearest integer (halves to even) when stored and read.
    float Value(int32_t Index) const;
    void SetValue(int32_t Index, float v);
    bool Fixed(int32_t Index) const { return Level(Index).Fixed; }
    void SetFixed(int32_t Index, bool v) { Level(Index).Fixed = v; }
    bool Used(int32_t Index) const { return Level(Index).Used; }
    void SetUsed(int32_t Index, bool v) { Level(Index).Used = v; }

    static TColor DefaultColor(int32_t Index);
    // The registered mappings in registration order.
    static const std::vector<TValueToColor*>& Registry();

private:
    TColorRecord& Level(int32_t Index);
    const TColorRecord& Level(int32_t Index) const;

    TColorArray FColors;
    bool FRounded = false;
    float FMinValue;
    const std::type_info* FOwnerClass = nullptr;
};
