// Building the one pass's certainty steps: for each run of places and
// version slot, the places some node counts for certainty marks, the
// signature of the nodes counting each, and the answer maps that tell the
// kernel which marks may give a level and which answers are right.
#include "model/scores/ExamScoresOnePass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

namespace km {

using namespace plantables;

// A flag table's key holds every class's flags, two bits each.
static_assert((kMayTakeLevel | kCorrect) == 3 && 2 * kLetterClasses < 63);

std::vector<std::pair<int, ExamScorePlan::Node*>> ExamScorePlan::certaintyPlaces(int run, int slot) const
{
    const auto& b = *m_onePass;
    const auto& r = b.runs[static_cast<std::size_t>(run)];
    std::vector<std::pair<int, Node*>> counted;
    for (int j = r.first; j < r.end; ++j) {
        Node* any = nullptr;
        for (auto* nd : b.nodes)
            if (nd->certaintyCounted[static_cast<std::size_t>(j)] & (1u << slot))
                any = nd;
        if (any)
            counted.emplace_back(j, any);
    }
    return counted;
}

void ExamScorePlan::buildCertaintySteps(int run, int slot, const CertaintyAsk* asked)
{
    auto& b = *m_onePass;
    auto& program = b.certainty[static_cast<std::size_t>(run) * kSlots + static_cast<std::size_t>(slot)];
    program.built = true;
    const auto& r = b.runs[static_cast<std::size_t>(run)];
    // The tables of the places counted, made first on all threads, or
    // asked already.
    if (asked)
        keepCertaintyTables(*asked);
    else
        readyCertaintyTables(certaintyPlaces(run, slot), slot);
    // Places one after another mostly count in the same nodes, and share
    // a few flag tables.
    std::uint64_t lastMask = 0;
    std::uint16_t lastSignature = 0;
    struct SeenFlags {
        std::uint64_t key = OnePass::kNoFlagsKey;
        std::uint32_t map = 0;
    };
    std::array<SeenFlags, 64> seenFlags{};
    std::vector<const std::uint16_t*> countedBy(b.nodes.size());
    for (std::size_t n = 0; n < b.nodes.size(); ++n)
        countedBy[n] = b.nodes[n]->certaintyCounted.data();
    program.ops.reserve(static_cast<std::size_t>(r.end - r.first));
    for (int j = r.first; j < r.end; ++j) {
        std::uint64_t mask = 0;
        for (std::size_t n = 0; n < countedBy.size(); ++n)
            if (countedBy[n][j] & (1u << slot))
                mask |= std::uint64_t{1} << n;
        if (mask == 0)
            continue;
        // The last node that counts the place.
        Node* any = b.nodes[static_cast<std::size_t>(63 - std::countl_zero(mask))];
        const auto& place = m_places[static_cast<std::size_t>(j)];
        const auto& ps = placeSlot(j, slot);
        OnePass::CertaintyOp op;
        op.position = place.position;
        op.single = place.single ? 1 : 0;
        op.parts = static_cast<std::uint8_t>(place.single ? 1 : ps.usedParts);
        if (mask != lastMask) {
            lastMask = mask;
            lastSignature = b.signature(mask);
            if (b.countsCertainty.size() <= lastSignature)
                b.countsCertainty.resize(lastSignature + 1u, false);
            if (!b.countsCertainty[lastSignature]) {
                b.countsCertainty[lastSignature] = true;
                b.certaintySignatures.push_back(lastSignature);
            }
        }
        op.signature = lastSignature;
        b.certaintyLastRead = std::max(b.certaintyLastRead, op.position + op.parts - 1 + b.cmOffset);
        // Every node reads its marks at the same offset, so any node's
        // table is the table of all.
        const int table = certaintyTable(*any, j, slot);
        op.maps = static_cast<std::uint32_t>(b.certaintyOpMaps.size());
        const int classes = place.single ? kLetterClasses : kPartClasses;
        for (int part = 0; part < op.parts; ++part) {
            const auto* flags = m_certaintyFlags.data() + table + part * classes;
            // A map depends on its flags and kind alone: most places share
            // a few, found by their key without making the map again.
            const auto key = OnePass::flagsKey(place.single, flags, classes);
            auto& seen = seenFlags[(key * 0x9E3779B97F4A7C15ULL) >> 58];
            if (seen.key == key) {
                b.certaintyOpMaps.push_back(seen.map);
                continue;
            }
            auto known = b.answerMapOfFlags.find(key);
            if (known == b.answerMapOfFlags.end()) {
                std::string map(256, '\0');
                for (std::size_t byte = 0; byte < 256; ++byte)
                    map[byte] =
                        static_cast<char>(flags[place.single ? b.letter[byte] : b.part[byte]] | (b.kind[byte] << 2));
                auto found = b.answerMapOf.find(map);
                if (found == b.answerMapOf.end()) {
                    found = b.answerMapOf.emplace(map, static_cast<std::uint32_t>(b.answerMaps.size())).first;
                    b.answerMaps.insert(b.answerMaps.end(), map.begin(), map.end());
                }
                known = b.answerMapOfFlags.emplace(key, found->second).first;
            }
            seen = {key, known->second};
            b.certaintyOpMaps.push_back(known->second);
        }
        program.ops.push_back(op);
    }
    program.group();
}

} // namespace km
