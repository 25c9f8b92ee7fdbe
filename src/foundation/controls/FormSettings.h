// Saved window placements: position, size and state of windows by name, kept
// in the settings file.
#pragma once

#include "platform/ini/IniFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// Outer bounds of a window or a screen's available area.
struct WindowBounds {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowBounds&) const = default;
};

// A window whose placement can be read and set; the Qt adapter implements it
// for real windows, tests with a plain object.
class PlacedWindow {
public:
    virtual ~PlacedWindow() = default;
    // The window's name in the list: its classic class name ("TfrmMain").
    virtual std::string placementName() const = 0;
    virtual WindowBounds bounds() const = 0;
    // 0 normal, 1 minimised, 2 maximised.
    virtual std::int32_t windowState() const = 0;
    virtual void setWindowState(std::int32_t state) = 0;
    // The bounds the window has in the normal state.
    virtual void setBounds(const WindowBounds& bounds) = 0;
    // The available areas of the screens, the primary one first; empty when unknown.
    virtual std::vector<WindowBounds> screens() const = 0;
};

// Bounds moved onto the first screen when they lie wholly off every screen;
// otherwise (and with no screens known) unchanged.
WindowBounds keepOnScreen(const WindowBounds& bounds, const std::vector<WindowBounds>& screens);

class TFormSettings {
public:
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;  // Left + Width
    std::int32_t Bottom = 0; // Top + Height
    std::int32_t WindowState = 0;

    // Takes the placement of a window.
    void Assign(const PlacedWindow& window);
    // Onto a window: the state first, then the bounds, moved onto a screen
    // when they lie wholly off every screen.
    void AssignTo(PlacedWindow& window) const;
    // A placement with no width or height was never stored in full (a section
    // missing or cut short in the file).
    bool HasSize() const noexcept { return Right > Left && Bottom > Top; }

    void LoadFromIni(const ini::CustomIniFile& ini, std::string_view section);
    void SaveToIni(ini::CustomIniFile& ini, std::string_view section) const;

    bool operator==(const TFormSettings&) const = default;
};

// Placements by window name, sorted and compared without regard to case.
class TFormSettingsList {
public:
    std::string Section; // the INI section of the list, "Form" for the settings record

    int Count() const noexcept { return static_cast<int>(m_entries.size()); }
    // Names in list order (sorted case-blind).
    std::vector<std::string> Names() const;
    int IndexOf(std::string_view name) const;
    const TFormSettings* Find(std::string_view name) const;

    void Clear() { m_entries.clear(); }
    // Removes that one entry; an index out of range changes nothing.
    void Delete(int index);

    // False, and the window untouched, for a name never stored or stored
    // without a size.
    bool RestoreForm(PlacedWindow& window) const;
    bool RestoreFormByName(std::string_view name, PlacedWindow& window) const;
    void StoreForm(const PlacedWindow& window);
    void StoreFormByName(std::string_view name, const PlacedWindow& window);
    // Sets an entry directly (adding it when missing).
    void Set(std::string_view name, const TFormSettings& settings);

    // Replaces the list with the windows named in section `Section`, each read
    // from `Section` + "_" + name (missing values 0).
    void LoadFromIni(const ini::CustomIniFile& ini);
    // Writes each name into `Section` with an empty value and its placement
    // into `Section` + "_" + name. Sections of windows no longer listed stay.
    void SaveToIni(ini::CustomIniFile& ini) const;

private:
    struct CaseBlindLess {
        bool operator()(const std::string& a, const std::string& b) const noexcept;
    };
    std::map<std::string, TFormSettings, CaseBlindLess> m_entries;
};

} // namespace km
