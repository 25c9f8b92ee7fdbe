// Candidate-number check digits, the customer rule and field validation.
#include "model/sheet/CandidateNumberCheck.h"
#include "model/sheet/SheetDef.h"
#include "support/ScriptedMessages.h"

#include <gtest/gtest.h>

using namespace km;

namespace {

// Feeds candidate numbers and field values to three checks and compares the yes-or-no answers.
// weightedRule gives the weighted-digit test a modulus 11 rule whose weights and length it varies,
// while the customer test fills a TChecksum by hand and passes the exam and file name along. The
// two-digit check is also called directly, with the same exam 12 and number 0003509 that the
// customer rule accepts. Field validation needs a scripted message sink, because a mask leads to a
// notice and not to a refusal.
TChecksum weightedRule(std::array<std::int16_t, 12> weights, std::int16_t length = 6)
{
    TChecksum rule;
    rule.Modulus = 11;
    rule.Length = length;
    rule.Mults = weights;
    rule.Level = 1;
    return rule;
}

} // namespace

TEST(CheckCandidateNumber, WeightedDigitRule)
{
    const auto rule = weightedRule({6, 5, 4, 3, 2, 1});
    struct Case {
        const char* number;
        bool valid;
    };
    // 100006 weighs 6 + 6 = 12, which leaves 1 on division by 11. A number shorter than the rule
    // is weighed as far as it goes, so the empty one sums to 0 and passes.
    for (const auto& c : {Case{"100005", true},    // 6 + 5 = 11
                          Case{"100006", false},   // one digit changed
                          Case{"1000050", false},  // longer than the rule
                          Case{"1A0005", true},    // a letter adds nothing
                          Case{"", true},
                          Case{"0", true}}) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(CheckCandidateNumber(c.number, rule), c.valid);
    }
    // The third digit is 0, so the sum is still 11: the refusal comes from the zero weight on a
    // position the number uses.
    EXPECT_FALSE(CheckCandidateNumber("100005", weightedRule({6, 5, 0, 3, 2, 1})));
    // Only 12 weights exist: a thirteenth position has none and fails.
    EXPECT_FALSE(CheckCandidateNumber("0000000000000", weightedRule({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 20)));
    // A zero modulus must end in a refusal, since a remainder by 0 is undefined.
    auto noModulus = rule;
    noModulus.Modulus = 0;
    EXPECT_FALSE(CheckCandidateNumber("100005", noModulus));
}

TEST(CheckCandidateNumber, CustomRuleGoesToTheCustomer)
{
    TChecksum rule;
    rule.Custom = true;
    rule.Name = "BRAVEL";
    rule.Length = 7;
    const CandidateNumberContext file{"ANY.DEC", 12};
    EXPECT_TRUE(CheckCandidateNumber("0003509", rule, file));
    EXPECT_FALSE(CheckCandidateNumber("0003508", rule, file));
    EXPECT_FALSE(CheckCandidateNumber("00035090", rule, file)); // longer than the rule

    // Either the rule's name or the file's name selects the customer check, and the file name has
    // to match in upper case.
    rule.Name = "OTHER";
    EXPECT_FALSE(CheckCandidateNumber("0003509", rule, file));
    EXPECT_TRUE(CheckCandidateNumber("0003509", rule, {"BRAVEL.DEC", 12}));
    EXPECT_FALSE(CheckCandidateNumber("0003509", rule, {"bravel.dec", 12}));
}

TEST(CheckCandidateNoMod11, ChecksTwoDigitsOverExamAndCandidateNumber)
{
    struct Case {
        std::int32_t exam;
        const char* number;
        bool valid;
    };
    // Exam 12 fills four places as 0012, followed by the candidate digits 00035: 1*2 + 2*7 + 3*3 +
    // 5*2 = 35, 35 mod 11 = 2, and 11 - 2 gives the check value 09. A negative exam, a letter
    // among the weighed digits or fewer than seven characters is refused.
    for (const auto& c : {Case{12, "0003509", true},
                          Case{12, "0003510", false},
                          Case{0, "0000011", true},   // sum 0 gives "11"
                          Case{12345, "0003X", false},
                          Case{-12, "0003509", false},
                          Case{12, "0A03509", false},
                          Case{12, "00035", false},
                          Case{12, "000350", false}}) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(CheckCandidateNoMod11(c.number, c.exam), c.valid);
    }
    // s mod 11 = 10 gives the check value "01": exam 0 and candidate digits
    // 00005 weigh 5 * 2 = 10.
    EXPECT_TRUE(CheckCandidateNoMod11("0000501", 0));
    // Exam 12345 fills five of the nine digits: only characters 1 to 4 of the
    // candidate number count. 1*4+2*3+3*2+4*7+5*6 = 74, +0 = 74 -> 11 - 8 = 03.
    EXPECT_TRUE(CheckCandidateNoMod11("0000903", 12345));
    EXPECT_TRUE(CheckCandidateNoMod11("0000X03", 12345));
}

TEST(ValidateFieldValue, ComparesStretchesRangesAndNoticesMasks)
{
    km::test::ScriptedMessages messages;
    TFieldValidation byName;
    byName.BasedOnFileName = true;
    byName.FieldLength = 6;
    byName.IgnoreAtStartIfAnswers = 1;
    byName.IgnoreAtEndIfAnswers = 2;
    EXPECT_TRUE(ValidateFieldValue("AB1234", byName, "AB1234.RES", false, messages));
    EXPECT_FALSE(ValidateFieldValue("XB1234", byName, "AB1234.RES", false, messages));
    // With answers present, one character at the start and two at the end are left out, so only
    // B12 is compared. Without them all six count.
    EXPECT_TRUE(ValidateFieldValue("XB12ZZ", byName, "AB1234.RES", true, messages));
    EXPECT_FALSE(ValidateFieldValue("XC12ZZ", byName, "AB1234.RES", true, messages));

    TFieldValidation range;
    range.MinValue = 10;
    range.MaxValue = 20;
    EXPECT_TRUE(ValidateFieldValue("15", range, "", false, messages));
    // The upper limit belongs to the range and a leading blank is tolerated, but a fraction or an
    // empty value fails.
    EXPECT_TRUE(ValidateFieldValue(" 20", range, "", false, messages));
    EXPECT_FALSE(ValidateFieldValue("21", range, "", false, messages));
    EXPECT_FALSE(ValidateFieldValue("15.5", range, "", false, messages));
    EXPECT_FALSE(ValidateFieldValue("", range, "", false, messages));

    TFieldValidation masked;
    masked.FieldMask = "999";
    messages.expect(MessageType::Information, "Validation masks have not been implemented");
    EXPECT_TRUE(ValidateFieldValue("abc", masked, "", false, messages));
    // The first call shows the notice and sets the flag; the second finds it set and stays silent.
    // Hence one notice is scripted for two calls.
    bool shown = false;
    messages.expect(MessageType::Information, "Validation masks have not been implemented");
    EXPECT_TRUE(ValidateFieldValue("abc", masked, "", false, messages, &shown));
    EXPECT_TRUE(ValidateFieldValue("abc", masked, "", false, messages, &shown));
    EXPECT_TRUE(messages.allShown());
}
