// The response window as the candidate selection wizard steers it: its file,
// the selection commands and which candidates its grid shows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace km {

class ResponseDocument;

class SearchWizardWindow {
public:
    virtual ~SearchWizardWindow() = default;
    virtual ResponseDocument& document() const = 0;
    virtual void SetSelected(bool selected) = 0;
    virtual void ToggleSelected() = 0;
    virtual void DeselectAll() = 0;
    virtual void SelectionsChanged() = 0;
    virtual void SetCandidateFilter(std::optional<std::vector<std::uint32_t>> records) = 0;
};

} // namespace km
