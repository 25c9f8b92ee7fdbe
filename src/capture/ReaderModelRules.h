// Which reader settings apply to a reader model: the controls of the reader
// settings dialog shown or enabled for each model, and the lock an open
// sheet definition puts on them. The summary before a capture run reads the
// same states, so the two always agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km {

struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool operator==(const ControlState&) const = default;
};

// The reader dialog's controls as it creates them: the heads, tracks and
// clock-track choices hidden, "NCS Standard Configuration" and
// "Automatically Start Scanning" hidden, everything else shown and enabled.
struct ReaderControlStates {
    ControlState model;
    ControlState minDark;
    ControlState minDiff;
    ControlState minAdd;
    ControlState printer;
    ControlState swapOutput;
    ControlState ncsConfig{false, true};
    ControlState autoStart{false, true};
    ControlState heads{false, true};
    ControlState tracks{false, true};
    ControlState clockTrack{false, true};
    // The model forces one read head (the heads choice shows it).
    bool forceOneHead = false;
    bool operator==(const ReaderControlStates&) const = default;
};

// Applies the rules of `model` (a model number of TOMRParams::ModelList()).
// The XR5 and the Axiome leave the thresholds and the NCS box as the
// previous model set them.
void ApplyModelRules(ReaderControlStates& states, std::uint8_t model);

// Not editable or a fixed model: the model and the heads, tracks and clock
// choices are disabled; not editable: the three thresholds as well.
void ApplyEditLock(ReaderControlStates& states, bool editable, bool fixedModel);

// The model number of a reader model name (case-blind); nullopt for a name
// that is not in the list.
std::optional<std::uint8_t> ReaderModelByName(std::string_view name);

// A caption as the operator reads it: every "&" removed.
std::string PlainCaption(std::string_view caption);

} // namespace km
