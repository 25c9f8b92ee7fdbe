// The work of one score calculation done once: per question place its
// paper, positions and, per exam version, the record that marks it with
// that record's scores by response character; per node the places it
// counts, its certainty-marking places, its answer-count positions and its
// score range. Candidates are then scored against it by table look-ups,
// with the same results, to the bit, as the marking core's functions.
#pragma once

#include "model/scores/ExamScoresKernel.h"
#include "model/scoring/CandidateInfo.h"
#include "model/scoring/ResponseScoring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace km {

class ScoringList;
class TExamInfo;
struct TPaperInfo;
struct TSheetDef;

class ExamScorePlan {
public:
    // One version slot per exam version that maps records (2 to 11), and
    // slot 0 for every candidate whose version maps nothing.
    static constexpr int kSlots = 11;

    ExamScorePlan(const ScoringList& list, const TSheetDef& sheet, TExamInfo& root, TPaperInfo& layout,
                  const ScoringSettings& settings);
    ~ExamScorePlan();
    ExamScorePlan(const ExamScorePlan&) = delete;
    ExamScorePlan& operator=(const ExamScorePlan&) = delete;

    struct Node;
    // The node's part of the plan, compiled on first use.
    Node& node(TExamInfo& exam);
    // The same for several nodes at once, side by side.
    void readyNodes(const std::vector<TExamInfo*>& exams);

    // What CandidateScoreRange, RawScore, CertaintyMarkingPercent and
    // CountAnswers give for the candidate on the node.
    ScoreRange range(Node& node, const TCandidateInfo& candidate);
    float raw(Node& node, const TCandidateInfo& candidate, bool& answered);
    float certaintyPercent(Node& node, const TCandidateInfo& candidate, TCertaintyMarkDetail& detail);
    AnswerCounts counts(Node& node, const TCandidateInfo& candidate);

    // What raw, counts and certaintyPercent give for one node, found for
    // all nodes of a subtree in one pass over the candidate's responses.
    // Counts fit 16 bits: a node counts at most 4800 positions. Kept small
    // as the run holds one per node and candidate.
    struct NodeScores {
        float raw = 0;
        std::uint16_t notAnswered = 0;
        std::uint16_t wrong = 0;
        std::uint16_t correct = 0;
        bool answered = false;
    };
    struct NodeCertainty {
        std::int32_t total = 0; // the sum of the marks
        std::uint16_t answered = 0;
        std::uint16_t correct = 0;
        std::uint16_t blank = 0;
        std::uint16_t multiple = 0;
        std::uint16_t correctMostSure = 0;
        std::uint16_t wrongMostSure = 0;
        std::uint16_t correctOther = 0;
        std::uint16_t wrongOther = 0;
        std::uint16_t noCertainty = 0;
        std::array<std::uint16_t, 6> correctByLevel{};
        std::array<std::uint16_t, 6> wrongByLevel{};
    };
    // What certaintyPercent gives, from the counts of the pass.
    float certaintyPercent(const NodeCertainty& counts, TCertaintyMarkDetail& detail) const;
    // The same for `count` nodes side by side, each detail written whole
    // (one without answers has no raw mark) and its percentage kept.
    void certaintyDetails(const NodeCertainty* counts, std::size_t count, TCertaintyMarkDetail* details,
                          float* percents) const;
    // Sets up one pass over `nodes` (at most 64); false when they must be
    // scored one by one. With `certainty` the pass marks certainty as well
    // where it can; certaintyBatched tells whether it does.
    bool prepareBatch(const std::vector<TExamInfo*>& nodes, bool certainty);
    // Whether one pass may score `nodes`: what prepareBatch asks first,
    // cheaply and before any node is made, so that the rows may be read
    // for the pass while it is prepared.
    bool batchFits(const std::vector<TExamInfo*>& nodes) const noexcept;
    // The kernel the pass runs (the fastest this processor has unless
    // set); set before prepareBatch. The look-ups alone give the same
    // results.
    // `everywhere` puts every step whose map has one value per cell on the
    // masks, even where the look-ups would cost less (tests).
    void useKernel(scoreskernel::Kernel kernel, bool everywhere = false) noexcept
    {
        m_kernel = scoreskernel::usableKernel(kernel);
        m_cellsEverywhere = everywhere;
    }
    scoreskernel::Kernel kernel() const noexcept { return m_kernel; }
    // The steps of the built programs that the masks serve.
    std::size_t cellSteps() const noexcept;
    // A digest of every program built for the pass, its steps and the
    // signatures and maps they read: alike however many threads built
    // them (tests).
    std::uint64_t builtStepsDigest() const noexcept;
    bool certaintyBatched() const noexcept { return m_onePassCertainty; }

    // The version slot each paper's questions are marked under, per paper
    // a bit per slot: what a candidate needs, gathered over many.
    using SlotsInUse = std::array<std::uint16_t, kMaxPapers>;
    void addSlotsOf(const TCandidateInfo& candidate, SlotsInUse& inUse) const noexcept;
    // The bit of the slot a paper's questions are marked under for a
    // candidate holding `version` for that paper, as addSlotsOf sets it.
    std::uint16_t slotBitOf(std::int32_t version) const noexcept
    {
        return static_cast<std::uint16_t>(1u << slotOfVersion(version));
    }
    // Builds the steps of the pass for every slot in use, so that
    // scoreBatch, which only reads the plan, may run on several threads.
    void readyBatch(const SlotsInUse& inUse);
    // What readyBatch asks the marking core about the count keys, asked
    // ahead by a thread that would otherwise wait: watchCountsAhead before
    // prepareBatch starts; prepareBatch then finds the keys before it
    // makes the nodes, and askCountsAhead, beside it on another thread,
    // asks them for the slots in use, a part at a time, until `stop` is
    // set, all are asked or `mostParts` parts are (tests); at once when
    // the keys are not found yet. readyBatch asks what is left; the steps
    // are the same either way.
    void watchCountsAhead();
    void askCountsAhead(const SlotsInUse& inUse, const std::atomic<bool>& stop,
                        std::size_t mostParts = SIZE_MAX);

    // The working space of one thread's pass.
    struct BatchWork;
    class BatchSpace {
    public:
        explicit BatchSpace(const ExamScorePlan& plan);
        ~BatchSpace();
        BatchSpace(const BatchSpace&) = delete;
        BatchSpace& operator=(const BatchSpace&) = delete;
        BatchWork& work() noexcept { return *m_work; }

    private:
        std::unique_ptr<BatchWork> m_work;
    };
    // Fills one entry per prepared node, in the order given; `certainty`
    // only when certaintyBatched. The candidate's slots must be ready.
    void scoreBatch(const TCandidateInfo& candidate, NodeScores* scores, NodeCertainty* certainty,
                    BatchSpace& space) const;
    // The same reading `codes`, the bytes the candidate's responses will
    // hold, wherever they lie now.
    void scoreBatch(const TCandidateInfo& candidate, std::string_view codes, NodeScores* scores,
                    NodeCertainty* certainty, BatchSpace& space) const;

    // Finds the node's score range for every candidate given, so that
    // readyRange may then be asked from several threads.
    void readyRanges(Node& node, const std::vector<TCandidateInfo*>& candidates);
    // What range gives, for a candidate readyRanges has seen.
    const ScoreRange& readyRange(const Node& node, const TCandidateInfo& candidate) const;

private:
    struct Place;
    struct PlaceSlot;
    struct CountItem;
    struct CountSlot;
    using Slots = std::array<std::uint8_t, kMaxPapers>;

    Slots slotsOf(const TCandidateInfo& candidate) const noexcept;
    std::uint8_t slotOfVersion(std::int32_t version) const noexcept
    {
        return m_versionsInUse && version >= 2 && version <= kSlots ? static_cast<std::uint8_t>(version - 1) : 0;
    }
    int versionOf(int slot) const noexcept;
    const PlaceSlot& placeSlot(int place, int slot);
    // A slot's record, exclusion and parts, and its score table (scoreTableSize
    // entries into `scores`): they read the plan only, so several threads
    // may ask at once.
    void fillPlaceSlot(int place, int slot, PlaceSlot& ps) const;
    void scoreTable(int place, const PlaceSlot& ps, float* scores) const;
    std::size_t scoreTableSize(int place, const PlaceSlot& ps) const noexcept;
    // Where the slot's score table starts in m_scores, -1 while it has none.
    int& scoreTableOf(int place, const PlaceSlot& ps);
    // Every place's slots, made on all threads and kept as placeSlot keeps
    // them one by one.
    void readyPlaceSlots();
    // A node's places, read from slots made already.
    std::unique_ptr<Node> makeNode(TExamInfo& exam) const;
    // Per place, each record that marks it under some slot, with those
    // slots (slots whose record is left out as a test question in none),
    // so that a node asks about a record once per place, not per slot.
    // Made once every slot is.
    struct SlotRecord {
        int record = 0;
        std::uint16_t slots = 0;
    };
    void groupSlotRecords();
    Node* findNode(const TExamInfo& exam) const noexcept;
    int certaintyTable(Node& node, int place, int slot);
    // The flags certaintyTable keeps for a place, into `flags`; reads the
    // plan only, so several threads may ask at once.
    void certaintyFlags(const Node& node, int place, int slot, int usedParts, std::uint8_t* flags) const;
    // The certainty tables of the places given, each on its node, made on
    // all threads and kept in the order given.
    void readyCertaintyTables(const std::vector<std::pair<int, Node*>>& places, int slot);
    // The same in three steps, so that the flags may be asked on other
    // threads ahead of keeping them: laid out (the flags of place i at
    // [at[i], at[i + 1]), none for a place whose table is made already),
    // asked place by place (several threads at once, each place once), then
    // kept in the order given.
    struct CertaintyAsk {
        std::vector<std::pair<int, Node*>> places;
        int slot = 0;
        std::vector<std::size_t> at;
        std::vector<int> parts;
        std::vector<std::uint8_t> flags;
        std::size_t firstJob = 0; // its places among all asked at once
        std::size_t endJob = 0;
    };
    void layCertaintyTables(CertaintyAsk& ask);
    void askCertaintyTable(CertaintyAsk& ask, std::size_t place) const;
    void keepCertaintyTables(const CertaintyAsk& ask);
    const CountSlot& countSlot(Node& node, std::size_t item, int slot);
    CountSlot buildCountSlot(const CountItem& item, int slot);
    // Single answers' classes by the record that marks them, shared by
    // the threads that ask for them (ExamScoresOnePass.h).
    struct ClassesSeen;
    // The answer class of every character class of a count item under a
    // slot into `classes` (kLetterClasses or kPartClasses of them), and
    // the position it is counted at. Reads the plan only, so several
    // threads may ask at once. `positions`, when given, are the slot's
    // version's, found once for many items; `seen`, when given, holds the
    // classes found already, and takes those found here.
    int classifyCount(const CountItem& item, int slot, std::uint8_t* classes,
                      const VersionedPositions* positions = nullptr, ClassesSeen* seen = nullptr) const;
    float finishCertainty(float total, TCertaintyMarkDetail& detail) const;
    void compileCounts(Node& node);
    void compileCountItems(TExamInfo& exam, std::vector<CountItem>& items) const;
    void compileCertainty(Node& node);

    const ScoringList& m_list;
    const TSheetDef& m_sheet;
    TExamInfo& m_root;
    TPaperInfo& m_layout;
    ScoringSettings m_settings;
    bool m_versionsInUse = false;

    std::array<std::uint8_t, 128> m_letterClass{}; // 0 anything else, 1..26 "A".."Z"
    std::array<std::uint8_t, 128> m_partClass{};   // 0 anything else, 1 true, 2 false
    std::string m_letterSample;                    // a character of each letter class
    std::array<char, 3> m_partSample{};            // a character of each part class
    std::array<bool, 128> m_blank{};               // no response or a missing mark
    std::array<std::int8_t, 128> m_markLevel{};    // certainty level of a mark, -1 none
    std::array<std::array<std::int32_t, 2>, kMaxCertaintyLevels + 1> m_certaintyMark{}; // [level + 1][correct]

    std::vector<Place> m_places;                  // index = record number (0 unused)
    std::vector<PlaceSlot> m_placeSlots;          // place * kSlots + slot
    std::vector<std::uint32_t> m_slotRecordsAt;   // place: its first SlotRecord, places + 1 of them
    std::vector<SlotRecord> m_slotRecords;
    std::vector<float> m_scores;                  // score tables by character class
    std::vector<int> m_scoreTableAt;              // paper * places + record: its score table
    std::unordered_map<std::uint64_t, int> m_scoreTableOf; // the same for keys beyond it
    std::vector<std::uint8_t> m_certaintyFlags;   // per class: bit 0 may take a level, bit 1 correct
    std::vector<std::uint8_t> m_countClasses;     // per class: 0 not answered, 1 wrong, 2 correct
    std::string m_key;                            // the answer key text
    std::vector<std::unique_ptr<Node>> m_nodes;

    // The one pass that scores several nodes (ExamScoresOnePass.h), and
    // the steps it takes per run of places (or paper) and version slot,
    // built on first use.
    struct OnePass;
    std::unique_ptr<OnePass> m_onePass;
    struct CountsAhead;
    std::unique_ptr<CountsAhead> m_countsAhead;
    // Publishes the pass's count keys to askCountsAhead.
    void keysFound(const OnePass& b);
    bool m_onePassCertainty = false;
    scoreskernel::Kernel m_kernel = scoreskernel::bestKernel();
    bool m_cellsEverywhere = false;
    void buildPlaceSteps(int run, int slot);
    void buildCountSteps(int paper, int slot);
    // Building a place, count or packed program in two steps: laid out
    // first, touching nothing the programs share (signatures, maps), so
    // that several programs may be laid out at once; then kept, one after
    // another in the order they would be built one by one, which gives
    // the very steps and maps building them so gives. Laying out place
    // steps reads the places' slots made already (placeSlotsMade) and the
    // units of every score table (unitScoresOfTables); packed steps, the
    // place and count programs kept already.
    struct LaidSteps;
    void layPlaceSteps(int run, int slot, LaidSteps& laid);
    void keepPlaceSteps(int run, int slot, const LaidSteps& laid);
    void layCountSteps(int paper, int slot, LaidSteps& laid);
    void keepCountSteps(int paper, int slot, const LaidSteps& laid);
    void layPackedSteps(int paper, int slot, LaidSteps& laid);
    void keepPackedSteps(int paper, int slot, const LaidSteps& laid);
    void unitScoresOfTables();
    bool placeSlotsMade(int run, int slot) const noexcept;
    // The places of a run whose certainty a node counts under a slot, each
    // with the last such node.
    std::vector<std::pair<int, Node*>> certaintyPlaces(int run, int slot) const;
    // With `asked`, the places' tables were laid out and asked ahead.
    void buildCertaintySteps(int run, int slot, const CertaintyAsk* asked = nullptr);
    void buildPackedSteps(int paper, int slot);
    // The cells of a built program's steps: read only the program and the
    // maps made, so that several may be laid out at once once the steps
    // are built (and the packed maps' shapes found).
    void buildPackedCells(int paper, int slot);
    void buildCertaintyCells(int run, int slot);
    void findPackedShapes();
    // Whether counts by masks may stand for the certainty codes' counts.
    static bool certaintyByCells(OnePass& b, const std::string& cmTags);
    // The room the packed masks take, and the certainty runs that reuse
    // their paper's masks.
    void shareAnswerMasks();
    // The packed steps of a candidate's slots over the responses at
    // `from` (position p at from[p], indices below `readable`), into the
    // space's sums per signature.
    void scorePacked(const Slots& slots, const std::uint8_t* from, std::size_t readable, BatchSpace& space) const;
    // The certainty steps of one run and slot (run * kSlots + slot) that
    // the masks serve, over the answers at `answers` (position p at
    // answers[p], indices below `readable`), into the space's code counts
    // and totals per signature, or with `byNode` into each node's tally;
    // `packedMasks` when the packed steps made their masks for this
    // candidate.
    void certaintyByMasks(std::size_t at, const std::uint8_t* answers, std::size_t readable, bool packedMasks,
                          bool byNode, BatchSpace& space) const;
    // The certainty counts of every node where the masks count all of a
    // candidate's answers: each node's sets summed, then spread once.
    void certaintyByNode(const Slots& slots, std::string_view codes, bool inPlace, bool packedMasks,
                         NodeCertainty* certainty, BatchSpace& space) const;
    // A node's counts as the pass gives them: its marks' sum and its
    // detail's fields.
    static void putCertainty(std::int64_t total, const std::uint16_t* fields, NodeCertainty& out) noexcept;
};

} // namespace km
