// Saved window placements and their settings-file sections.
#include "foundation/controls/FormSettings.h"

#include <algorithm>

namespace km {

namespace {

// Keeps window placements in a map by name and moves them between windows and the settings file.
// Storing copies a window's bounds and state into an entry; restoring finds the entry, insists on
// a size and passes the rectangle through keepOnScreen before the window gets it. Entries hold
// right and bottom edges, so width and height are worked out again on the way back. Names compare
// through this fold, which changes only A to Z and so does not depend on the locale.
char fold(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool overlaps(const WindowBounds& a, const WindowBounds& b) noexcept
{
    // The sums are made in 64 bits because left + width can exceed the 32-bit range for extreme
    // stored values.
    const auto aRight = static_cast<std::int64_t>(a.left) + a.width;
    const auto aBottom = static_cast<std::int64_t>(a.top) + a.height;
    const auto bRight = static_cast<std::int64_t>(b.left) + b.width;
    const auto bBottom = static_cast<std::int64_t>(b.top) + b.height;
    // Strict comparisons mean that touching edges do not overlap: a window at left 1920 is off a
    // screen that covers 0 to 1920. A rectangle sharing a single pixel does overlap.
    return a.left < bRight && b.left < aRight && a.top < bBottom && b.top < aBottom;
}

} // namespace

WindowBounds keepOnScreen(const WindowBounds& bounds, const std::vector<WindowBounds>& screens)
{
    if (screens.empty())
        return bounds;
    for (const auto& screen : screens)
        if (overlaps(bounds, screen))
            return bounds;
    const auto& primary = screens.front();
    WindowBounds moved = bounds;
    // The size is cut to the primary screen first, so the differences below cannot go negative. An
    // 800 x 600 window on a 1920 x 1080 screen at 0, 0 lands at left 560, top 240.
    moved.width = std::min(bounds.width, primary.width);
    moved.height = std::min(bounds.height, primary.height);
    moved.left = primary.left + (primary.width - moved.width) / 2;
    moved.top = primary.top + (primary.height - moved.height) / 2;
    return moved;
}

void TFormSettings::Assign(const PlacedWindow& window)
{
    const auto b = window.bounds();
    Left = b.left;
    Top = b.top;
    Right = b.left + b.width;
    Bottom = b.top + b.height;
    WindowState = window.windowState();
}

void TFormSettings::AssignTo(PlacedWindow& window) const
{
    window.setWindowState(WindowState);
    // Undoes the sums made in Assign: Left 100 and Right 900 give a width of 800.
    const WindowBounds stored{Left, Top, Right - Left, Bottom - Top};
    window.setBounds(keepOnScreen(stored, window.screens()));
}

void TFormSettings::LoadFromIni(const ini::CustomIniFile& ini, std::string_view section)
{
    // Each field's present value serves as its default, so a missing key leaves the field as it
    // was. The list loads into a fresh object, where that means 0.
    Left = ini.readInteger(section, "Left", Left);
    Top = ini.readInteger(section, "Top", Top);
    Right = ini.readInteger(section, "Right", Right);
    Bottom = ini.readInteger(section, "Bottom", Bottom);
    WindowState = ini.readInteger(section, "WindowState", WindowState);
}

void TFormSettings::SaveToIni(ini::CustomIniFile& ini, std::string_view section) const
{
    ini.writeInteger(section, "Left", Left);
    ini.writeInteger(section, "Top", Top);
    ini.writeInteger(section, "Right", Right);
    ini.writeInteger(section, "Bottom", Bottom);
    ini.writeInteger(section, "WindowState", WindowState);
}

// Names that differ only in case are one key to the map. Writing to an existing entry replaces its
// settings but keeps the spelling under which it was first added.
bool TFormSettingsList::CaseBlindLess::operator()(const std::string& a, const std::string& b) const noexcept
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

std::vector<std::string> TFormSettingsList::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, settings] : m_entries)
        names.push_back(name);
    return names;
}

// The index is the entry's place in sorted order, counted by walking the map. It shifts when a
// name that sorts earlier is added or removed, so it should not be kept across changes.
int TFormSettingsList::IndexOf(std::string_view name) const
{
    const auto it = m_entries.find(std::string(name));
    return it == m_entries.end() ? -1 : static_cast<int>(std::distance(m_entries.begin(), it));
}

// The pointer leads into the map: it stays valid while other entries come and go, but not after
// its own entry is deleted or the list is cleared or reloaded.
const TFormSettings* TFormSettingsList::Find(std::string_view name) const
{
    const auto it = m_entries.find(std::string(name));
    return it == m_entries.end() ? nullptr : &it->second;
}

void TFormSettingsList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_entries.erase(std::next(m_entries.begin(), index));
}

bool TFormSettingsList::RestoreForm(PlacedWindow& window) const
{
    return RestoreFormByName(window.placementName(), window);
}

bool TFormSettingsList::RestoreFormByName(std::string_view name, PlacedWindow& window) const
{
    const auto* settings = Find(name);
    if (!settings || !settings->HasSize())
        return false;
    settings->AssignTo(window);
    return true;
}

void TFormSettingsList::StoreForm(const PlacedWindow& window)
{
    StoreFormByName(window.placementName(), window);
}

void TFormSettingsList::StoreFormByName(std::string_view name, const PlacedWindow& window)
{
    m_entries[std::string(name)].Assign(window);
}

void TFormSettingsList::Set(std::string_view name, const TFormSettings& settings)
{
    m_entries[std::string(name)] = settings;
}

void TFormSettingsList::LoadFromIni(const ini::CustomIniFile& ini)
{
    // Section must be set before this call, since it names both the list and the placement
    // sections: "Form" with "TfrmMain" reads from "Form_TfrmMain".
    Clear();
    for (const auto& name : ini.readSection(Section)) {
        TFormSettings settings;
        settings.LoadFromIni(ini, Section + "_" + name);
        // emplace does not overwrite, so of two names differing only in case the first one read
        // wins.
        m_entries.emplace(name, settings);
    }
}

void TFormSettingsList::SaveToIni(ini::CustomIniFile& ini) const
{
    for (const auto& [name, settings] : m_entries) {
        // The name is kept as the key, which is what LoadFromIni reads back, so the value carries
        // nothing.
        ini.writeString(Section, name, "");
        settings.SaveToIni(ini, Section + "_" + name);
    }
}

} // namespace km
