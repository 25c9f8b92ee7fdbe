// The editing rules of a layout bar dialog: the field list, the columns on
// the bar, the sort choices they allow and the named layouts in the settings
// file. The candidate listing's "Report Options" and the custom export's
// "Export Options" share them; each kind keeps its layouts in its own
// sections and in its own form.
#pragma once

#include "model/reporting/ReportOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

namespace ini {
class CustomIniFile;
}

// The layout bar's client width in pixels. The dialog's bar has exactly this
// width, so a column's pixel width over it is its share of the printed page
// whether the layout went through the bar or not.
inline constexpr int kLayoutBarWidth = 600;

// The sort choices of the dialog, as UpdateControls leaves them.
struct LayoutSortChoices {
    bool number = false;
    bool name = false;
    bool nameVisible = true;
    bool raw = false;
    bool weighted = false;
    bool ok = false;
    std::string numberCaption;
    std::string nameCaption;
    std::string weightedCaption = "Weighted Score";
    std::uint8_t checked = 0;
};

class LayoutBarEditor {
public:
    LayoutBarEditor(ini::CustomIniFile& settings, std::vector<TFieldPlacement> fields, std::string candNoLabel,
        std::string candNameLabel, bool percentageExam);
    virtual ~LayoutBarEditor() = default;
    LayoutBarEditor(const LayoutBarEditor&) = delete;
    LayoutBarEditor& operator=(const LayoutBarEditor&) = delete;

    const std::vector<TFieldPlacement>& fields() const noexcept { return m_fields; }
    const std::vector<TFieldPlacement>& bar() const noexcept { return m_bar; }
    const std::vector<std::string>& names() const noexcept { return m_names; }
    int currentLayout() const noexcept { return m_current; }
    const LayoutSortChoices& choices() const noexcept { return m_choices; }

    // Activation (also an unshown load): the names, layout 0 onto the bar,
    // the sort choice of its order.
    void InitDialog();

    // Adds field `position` (0-based in the field list) as the last column;
    // false when nothing was added.
    bool AddField(int position);
    void DeleteColumn(int column);
    void SetColumnWidth(int column, int pixels);
    void MoveColumn(int from, int to);
    // The bar column showing field `position`, or -1.
    int ColumnOfField(int position) const;

    // The operator checks a sort choice.
    void CheckSortOrder(std::uint8_t order);

    // The named layouts.
    void ChangeLayout(int index);
    void Save();
    void SaveAs(const std::string& name);
    void Rename(const std::string& name);
    void Delete();
    // Delete, Save and the menu's Rename: only for a layout past the first.
    bool LayoutButtonsEnabled() const noexcept { return m_current > 0; }

    // OK: the sort order and the bar into the layout, then the names, the
    // current layout and, when it is not the first, layout 0 as well.
    void Confirm();

    // The layout's column list from the bar, left to right.
    void LayoutFromGrid();

protected:
    // The storage of one kind of layout, and the layout being edited.
    virtual std::vector<std::string> LoadNames() = 0;
    virtual void SaveNames(const std::vector<std::string>& names) = 0;
    virtual void LoadStoredLayout(int n) = 0;
    virtual void SaveStoredLayout(int n) = 0;
    // Stored layout `from` rewritten as layout `to`, and a section erased.
    virtual void MoveStoredLayout(int from, int to) = 0;
    virtual void EraseStoredLayout(int n) = 0;
    virtual std::uint8_t LayoutSortOrder() const = 0;
    virtual void SetLayoutSortOrder(std::uint8_t order) = 0;
    virtual const std::vector<TFieldPlacement>& LayoutColumns() const = 0;
    virtual void SetLayoutColumns(std::vector<TFieldPlacement> columns) = 0;
    // A column placed on the bar: added by the operator or from the layout.
    virtual void ColumnAdded(TFieldPlacement& column) const = 0;
    virtual void ColumnResized(TFieldPlacement&) const {}
    // After a delete: whether the columns shown become layout 0 (else
    // layout 0 is reloaded as stored).
    virtual bool KeepBarOnDelete() const = 0;

    ini::CustomIniFile& m_settings;

private:
    void LoadLayout(int n);
    void GridFromLayout();
    void UpdateControls();
    void CheckStoredOrder(std::uint8_t order);

    std::vector<TFieldPlacement> m_fields;
    std::vector<TFieldPlacement> m_bar;
    std::vector<std::string> m_names;
    int m_current = -1;
    bool m_loading = false;
    LayoutSortChoices m_choices;
};

} // namespace km
