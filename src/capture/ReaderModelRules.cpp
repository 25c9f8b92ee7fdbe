// The per-model rules of the reader settings.
#include "capture/ReaderModelRules.h"

#include "capture/OMRParams.h"
#include "platform/CaseBlind.h"

namespace km {

// Turns a model number into the visible and enabled flags of the reader controls, maps model names
// to numbers and cleans captions. Both Apply functions change the caller's states in place, and
// ApplyEditLock only ever switches controls off. It therefore has to run after ApplyModelRules,
// which would otherwise enable heads or tracks again. Lifting the lock needs fresh states, since
// no rule here sets the model choice back to enabled.
void ApplyModelRules(ReaderControlStates& s, std::uint8_t model)
{
    // Set before the switch so that leaving the XR5 clears it on every path.
    s.forceOneHead = model == kModelXr5;
    switch (model) {
    case kModelXr5:
        s.heads.enabled = false;
        s.tracks.enabled = true;
        s.clockTrack.enabled = false;
        s.printer.visible = false;
        s.swapOutput.visible = false;
        s.autoStart.visible = false;
        return;
    case kModelAxiome:
        s.heads.enabled = false;
        s.tracks.enabled = false;
        s.clockTrack.enabled = false;
        s.printer.visible = false;
        s.autoStart.visible = false;
        s.swapOutput.visible = true;
        return;
    // Also takes numbers outside the list, which get the settings common to the models without a
    // case.
    default:
        s.heads.enabled = true;
        s.tracks.enabled = true;
        s.clockTrack.enabled = model == kModelDrs;
        s.minAdd.enabled = model == kModelDrs;
        s.minDark.enabled = true;
        s.minDiff.enabled = model != kModelScantron;
        s.printer.visible = model == kModelNcs || model == kModelScanmark;
        s.swapOutput.visible = model != kModelScantron;
        s.ncsConfig.visible = model == kModelNcs;
        s.autoStart.visible = model == kModelNcs;
        return;
    }
}

void ApplyEditLock(ReaderControlStates& s, bool editable, bool fixedModel)
{
    // A fixed model in an editable sheet still leaves the three thresholds adjustable.
    if (!editable || fixedModel) {
        s.model.enabled = false;
        s.heads.enabled = false;
        s.tracks.enabled = false;
        s.clockTrack.enabled = false;
    }
    if (!editable) {
        s.minDark.enabled = false;
        s.minDiff.enabled = false;
        s.minAdd.enabled = false;
    }
}

std::optional<std::uint8_t> ReaderModelByName(std::string_view name)
{
    const auto& models = TOMRParams::ModelList();
    for (std::size_t i = 0; i < models.size(); ++i)
        if (sameNameCaseBlind(models[i], name))
            return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

std::string PlainCaption(std::string_view caption)
{
    std::string plain;
    for (const char c : caption)
        if (c != '&')
            plain += c;
    return plain;
}

} // namespace km
