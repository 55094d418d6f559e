// The list-text parser that info, render and validate share.
#include <gtest/gtest.h>

#include "engine/describe/list_text.h"

namespace {

struct ListCase {
    const char* text;
    std::size_t choices;  // parsed before any fault
    bool wellFormed;
};

TEST(ListText, ParsesLabelNumberItemsAndNamesFaults) {
    const ListCase cases[] = {
        {"Off=0,On=1", 2, true},
        {"1 note=0,1/2 note=1,1/4 note=2", 3, true},
        {"Sine f2=18", 1, true},
        {"Neg=-3,Big=32767", 2, true},
        {"", 0, false},
        {"Off=0,", 1, false},       // empty last item
        {"Off=0,On", 1, false},     // no '='
        {"=1", 0, false},           // no label
        {"Off=x", 0, false},        // no number
        {"Off=1.5", 0, false},      // not an integer
        {"Off=40000", 0, false},    // beyond 16 bits
        {"Off=0,Off=1", 1, false},  // label twice
        {"Off=0,On=0", 1, false},   // number twice
        {" Off=0", 0, false},       // blank before a label
        {"Off =0", 0, false},       // blank after a label
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedList parsed = parseListText(c.text);
        EXPECT_EQ(parsed.problem.empty(), c.wellFormed) << parsed.problem;
        EXPECT_EQ(parsed.choices.size(), c.choices);
    }
    const ParsedList notes = parseListText("1 note=0,1/2 note=1");
    EXPECT_EQ(notes.choices[1].label, "1/2 note");
    EXPECT_EQ(notes.choices[1].value, 1);
}

TEST(ListText, FindsChoicesByLabelThenIgnoringCase) {
    const auto choices = parseListText("Saw=2,saw=3,Sine=1").choices;
    EXPECT_EQ(findChoice(choices, "saw")->value, 3);   // exact match first
    EXPECT_EQ(findChoice(choices, "SINE")->value, 1);  // then ignoring case
    EXPECT_FALSE(findChoice(choices, "Square").has_value());
    EXPECT_EQ(choiceWithValue(choices, 1)->label, "Sine");
    EXPECT_FALSE(choiceWithValue(choices, 9).has_value());
}

}  // namespace
