/*
 * Keeps six value levels with two colours each and looks up the colour for a value. Callers mark
 * levels as fixed, then UpdateValues derives which levels are used and fills in the values between
 * the fixed ones; FindColorIndex and GetCustomColors go by those Used flags. The levels travel to
 * and from files as one block through ToBlock and FromBlock. Registered mappings share a
 * process-wide list of plain pointers, through which a mapping gathers the colours of others with
 * the same owner class.
 */
#include "diagram/valtocol.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/fileclas.h"
#include "base/genutils.h"
#include "base/lebytes.h"
#include "base/mathutil.h"
#include "base/unicodes.h"

using namespace le;

namespace {

constexpr char BlockIdent[] = "ValueToColor";
constexpr int LevelsOffset = 64;
constexpr int LevelSize = 32;

// Never destroyed, so mappings that outlive static destruction still find it.
std::vector<TValueToColor*>& RegistryList()
{
    static auto* list = new std::vector<TValueToColor*>();
    return *list;
}

}  // namespace

TColor TValueToColor::DefaultColor(int32_t Index)
{
    // lime, green, aqua, teal, fuchsia, red (0x00BBGGRR)
    static constexpr TColor colors[LevelCount] = {0x0000FF00, 0x00008000, 0x00FFFF00,
                                                  0x00808000, 0x00FF00FF, 0x000000FF};
    if (Index < 1 || Index > LevelCount)
        RaiseListIndexError();
    return colors[Index - 1];
}

const std::vector<TValueToColor*>& TValueToColor::Registry()
{
    return RegistryList();
}

TValueToColor::TValueToColor() : FMinValue(std::numeric_limits<float>::max())
{
    for (int32_t i = 1; i <= LevelCount; ++i) {
        TColorRecord& r = Level(i);
        r.Value = float(20 * i);
        r.ColOnBlack = r.ColOnWhite = DefaultColor(i);
    }
}

TValueToColor::~TValueToColor()
{
    auto& list = RegistryList();
    // The list holds plain pointers, so the mapping must leave it before its memory goes; for one
    // that never registered nothing is erased.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TValueToColor::TColorRecord& TValueToColor::Level(int32_t Index)
{
    if (Index < 1 || Index > LevelCount)
        RaiseListIndexError();
    return FColors[size_t(Index - 1)];
}

const TValueToColor::TColorRecord& TValueToColor::Level(int32_t Index) const
{
    if (Index < 1 || Index > LevelCount)
        RaiseListIndexError();
    return FColors[size_t(Index - 1)];
}

void TValueToColor::Assign(const TValueToColor& Source)
{
    FColors = Source.FColors;
    FRounded = Source.FRounded;
    // With the owner class, even an unregistered copy collects the colours of that class in
    // GetCustomColors.
    FOwnerClass = Source.FOwnerClass;
}

void TValueToColor::RegisterInstance(const std::type_info& OwnerClass)
{
    FOwnerClass = &OwnerClass;
    auto& list = RegistryList();
    // A second registration only changes the class; the entry keeps its place and is not doubled.
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

float TValueToColor::Value(int32_t Index) const
{
    const float v = Level(Index).Value;
    // Rounded here too, since SetRounded does not touch stored values: 2.5 stored before it was
    // set reads as 2.
    return FRounded ? float(RoundEvenF(v)) : v;
}

void TValueToColor::SetValue(int32_t Index, float v)
{
    Level(Index).Value = FRounded ? float(RoundEvenF(v)) : v;
}

TColorInfo TValueToColor::Color(int32_t Index) const
{
    TColorInfo info{};
    MakeColorInfo(Level(Index).ColOnBlack, Level(Index).ColOnWhite, info);
    return info;
}

void TValueToColor::UpdateValues()
{
    // Level 6 has no level above it, so only Fixed can make it used. Going down, Used spreads to
    // every level below, which makes the used levels an unbroken run from level 1 whose top level
    // is fixed.
    Level(6).Used = Level(6).Fixed;
    for (int32_t i = 5; i >= 1; --i)
        Level(i).Used = Level(i + 1).Used || Level(i).Fixed;
    // Level 1 has no lower neighbour to interpolate from, so it must be an anchor itself; this
    // also ensures that Level(i - 1) exists wherever a run of unfixed levels starts.
    if (Level(1).Used)
        Level(1).Fixed = true;

    FMinValue = std::numeric_limits<float>::max();
    int32_t i = 1;
    while (i < LevelCount) {
        if (!Level(i).Used) {
            ++i;
            continue;
        }
        int32_t n = 0;
        while (i + n <= LevelCount && Level(i + n).Used && !Level(i + n).Fixed)
            ++n;
        if (n > 0 && i + n <= LevelCount) {
            // equal steps between the fixed levels i - 1 and i + n
            const float lo = Level(i - 1).Value, hi = Level(i + n).Value;
            // With fixed values 10 and 40 and n = 2, the levels between get 10 + 30 * 1 / 3 = 20
            // and 10 + 30 * 2 / 3 = 30.
            for (int32_t k = 0; k < n; ++k)
                Level(i + k).Value = lo + (hi - lo) * float(k + 1) / float(n + 1);
        }
        if (FRounded)
            Level(i).Value = float(RoundEvenF(Level(i).Value));
        FMinValue = std::min(FMinValue, Level(i).Value);
        // Skips the run and the fixed level that ends it, which becomes level i - 1 and so the
        // lower anchor of the next run.
        i += n + 1;
    }
}

bool TValueToColor::FindColorIndex(float AValue, TColorInfo& AColor, int32_t& ColorIdx) const
{
    int32_t found = 0;
    // Stops at the first level that is unused or above the value: with 20, 40 and 60 in use, 45
    // finds level 2 and 40 does too.
    for (int32_t i = 1; i <= LevelCount && Level(i).Used && Value(i) <= AValue; ++i)
        found = i;
    if (found == 0)
        return false;
    AColor = Color(found);
    ColorIdx = found;
    return true;
}

bool TValueToColor::FindColor(float Value, TColorInfo& Color) const
{
    int32_t idx = 0;
    return FindColorIndex(Value, Color, idx);
}

void TValueToColor::GetCustomColors(QStringList& CustomColors) const
{
    CustomColors.clear();
    constexpr int MaxEntries = 16;
    auto add = [&CustomColors](TColor c) {
        // The top byte is dropped and the digits run blue, green, red, so red (0x000000FF) becomes
        // 0000FF.
        const QString hex = QStringLiteral("%1").arg(c & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
        if (CustomColors.size() < MaxEntries && !CustomColors.contains(hex))
            CustomColors << hex;
    };
    auto addMapping = [&add](const TValueToColor& m) {
        for (const TColorRecord& r : m.FColors)
            if (r.Used) {
                add(r.ColOnBlack);
                add(r.ColOnWhite);
            }
    };
    // The mapping's own colours go first, so that the limit of 16 cuts off those of the others.
    addMapping(*this);
    if (FOwnerClass)
        for (const TValueToColor* m : RegistryList())
            if (m != this && m->FOwnerClass && *m->FOwnerClass == *FOwnerClass)
                addMapping(*m);
    // The names ColorA to ColorP are put in front only now, because add finds duplicates by
    // comparing the bare hex digits.
    for (qsizetype i = 0; i < CustomColors.size(); ++i)
        CustomColors[i] = QStringLiteral("Color") + QChar(char16_t(u'A' + i)) + QLatin1Char('=') + CustomColors[i];
}

std::array<uint8_t, TValueToColor::BlockSize> TValueToColor::ToBlock() const
{
    std::array<uint8_t, BlockSize> b{};
    StrCopyAnsi(b.data(), BlockIdentSize, BlockIdent);
    PutU16(b.data(), BlockVersionOffset, BlockVersion);
    PutU16(b.data(), BlockHeaderSizeOffset, uint16_t(BlockSize));
    PutI32(b.data(), BlockTotalSizeOffset, BlockSize);
    PutI32(b.data(), 24, LevelCount);
    for (int i = 0; i < LevelCount; ++i) {
        const TColorRecord& r = FColors[size_t(i)];
        // Level records follow each other without gaps: the third (i = 2) starts at 64 + 32 * 2 =
        // 128.
        uint8_t* p = b.data() + LevelsOffset + LevelSize * i;
        PutF32(p, 0, r.Value);
        p[8] = r.Fixed ? 1 : 0;
        p[9] = r.Used ? 1 : 0;
        PutU32(p, 12, r.ColOnBlack);
        PutU32(p, 16, r.ColOnWhite);
    }
    return b;
}

bool TValueToColor::FromBlock(const uint8_t* Block)
{
    if (CompareIdentField(Block, BlockIdentSize, BlockIdent) != 0)
        return false;
    const uint16_t version = GetU16(Block, BlockVersionOffset);
    // These checks must stay ahead of the loop, which overwrites the levels in place and could not
    // take them back. Block has to hold BlockSize bytes; Rounded is not part of it and keeps its
    // setting.
    if (version > BlockVersion || GetU16(Block, BlockHeaderSizeOffset) != BlockSize)
        return false;
    for (int i = 0; i < LevelCount; ++i) {
        const uint8_t* p = Block + LevelsOffset + LevelSize * i;
        TColorRecord& r = FColors[size_t(i)];
        r.Value = GetF32(p, 0);
        r.Fixed = p[8] != 0;
        r.Used = p[9] != 0;
        if (version == BlockVersion) {
            r.ColOnBlack = GetU32(p, 12);
            r.ColOnWhite = GetU32(p, 16);
        } else
            r.ColOnBlack = r.ColOnWhite = DefaultColor(i + 1);
    }
    return true;
}

bool TValueToColor::Save(TFile& AFile) const
{
    const auto b = ToBlock();
    return AFile.Write(b.data(), BlockSize);
}

bool TValueToColor::Load(TFile& AFile)
{
    // Reading into a local buffer keeps the levels intact when the file cannot deliver a whole
    // block.
    std::array<uint8_t, BlockSize> b{};
    if (!AFile.Read(b.data(), BlockSize))
        return false;
    return FromBlock(b.data());
}

void TValueToColor::XMLPersistNotify(TXMLSerializer* /*Serializer*/, const std::function<QDomElement()>& /*GetNode*/,
                                     bool& Continue, TXMLNotifyKind Kind)
{
    // For the other kinds Continue stays as the caller set it.
    if (Kind != xnBeforeWrite)
        return;
    Continue = std::any_of(FColors.begin(), FColors.end(), [](const TColorRecord& r) { return r.Fixed; });
}
