// A fingerprint of the steps and maps a plan built, so that builds made on
// different numbers of workers can be held to the same result.
#include "model/scores/ExamScoresOnePass.h"

#include <cstdint>
#include <vector>

namespace km {

namespace {

// FNV-1a over whole numbers, each as 64 bits.
class Digest {
public:
    // Takes the value's lowest byte first by shifting, so the result doesn't depend on how the
    // machine orders bytes in memory. All eight rounds run even for small values: 1 goes in as the
    // byte 1 and then seven zero bytes.
    void add(std::uint64_t value) noexcept
    {
        for (int k = 0; k < 8; ++k, value >>= 8) {
            m_hash ^= value & 0xFF;
            m_hash *= 0x100000001B3ULL;
        }
    }
    template <typename T>
    void addAll(const std::vector<T>& values) noexcept
    {
        // The length goes in ahead of the values to keep neighbouring vectors apart: {1}, {2, 3}
        // adds 1, 1, 2, 2, 3, while {1, 2}, {3} adds 2, 1, 2, 1, 3.
        add(values.size());
        for (const auto& v : values)
            add(static_cast<std::uint64_t>(v));
    }
    std::uint64_t value() const noexcept { return m_hash; }

private:
    std::uint64_t m_hash = 0xCBF29CE484222325ULL;
};

} // namespace

std::uint64_t ExamScorePlan::builtStepsDigest() const noexcept
{
    Digest d;
    // With no one pass there is nothing to add, and the digest is the bare starting value.
    if (!m_onePass)
        return d.value();
    const auto& b = *m_onePass;
    // addOp writes to the digest it captured, not to `to`, so callers must pass that same digest
    // for the fields to land in order.
    const auto addSteps = [](Digest& to, const auto& program, const auto& addOp) {
        to.add(program.built);
        to.add(program.whole);
        to.add(static_cast<std::uint64_t>(program.reach));
        for (const auto* ops : {&program.ops, &program.grouped}) {
            to.add(ops->size());
            for (const auto& op : *ops)
                addOp(op);
        }
        to.add(program.groups.size());
        for (const auto& g : program.groups) {
            to.add(g.signature);
            to.add(g.end);
        }
    };
    // Steps name a signature by its index here, so the same node sets numbered in another order
    // give another digest.
    for (const auto& members : b.signatureNodes)
        d.addAll(members);
    for (const auto& program : b.places)
        addSteps(d, program, [&d](const OnePass::PlaceOp& op) {
            // Fields go in one by one rather than as raw bytes, since padding may differ between
            // equal steps.
            for (const std::uint64_t v : {std::uint64_t{op.at}, std::uint64_t{op.single}, std::uint64_t{op.parts},
                                          std::uint64_t{op.signature}, static_cast<std::uint64_t>(op.scores),
                                          std::uint64_t{op.maps}})
                d.add(v);
        });
    for (const auto& program : b.counts)
        addSteps(d, program, [&d](const OnePass::CountOp& op) {
            for (const std::uint64_t v : {std::uint64_t{op.at}, std::uint64_t{op.signature}, std::uint64_t{op.classes}})
                d.add(v);
        });
    for (const auto& program : b.certainty)
        addSteps(d, program, [&d](const OnePass::CertaintyOp& op) {
            // `maps` is only an index: a step with maps 6 and parts 3 uses entries 6 to 8 of
            // certaintyOpMaps, whose contents are added further down.
            for (const std::uint64_t v : {static_cast<std::uint64_t>(op.position), std::uint64_t{op.single},
                                          std::uint64_t{op.parts}, std::uint64_t{op.signature}, std::uint64_t{op.maps}})
                d.add(v);
        });
    for (const auto& program : b.packed) {
        for (const std::uint64_t v : {std::uint64_t{program.built}, std::uint64_t{program.usable},
                                      std::uint64_t{program.single}, std::uint64_t{program.lastAt},
                                      std::uint64_t{program.readsOutside}})
            d.add(v);
        d.addAll(program.ops);
        for (const auto& g : program.groups) {
            d.add(g.signature);
            d.add(g.end);
        }
        for (const auto& c : program.compound)
            for (const std::uint64_t v : {std::uint64_t{c.at}, std::uint64_t{c.parts}, std::uint64_t{c.signature},
                                          std::uint64_t{c.maps}})
                d.add(v);
        // Pairs go in as the container yields them, so their order counts too.
        for (const auto& [signature, count] : program.countsOf) {
            d.add(signature);
            d.add(count);
        }
    }
    // The pools the steps index into. Their order matters as well: a map appended earlier or later
    // shifts the offsets kept for it.
    d.addAll(b.unitMaps);
    d.addAll(b.placeOpMaps);
    d.addAll(b.countMaps);
    d.addAll(b.packedMaps);
    d.addAll(b.compoundMaps);
    d.addAll(b.answerMaps);
    d.addAll(b.certaintyOpMaps);
    d.addAll(b.certaintySignatures);
    d.addAll(m_certaintyFlags);
    return d.value();
}

} // namespace km
