// The navigation rules of the lists: Up, Down, Page Up, Page Down, Home and
// End on a cursor, for long and short lists, and the cursor invariants.
#include <gtest/gtest.h>

#include <vector>

#include "editor/navigation.h"

namespace qvn {
namespace {

struct Step {
    NavigationRule rule;
    const char* name;
    ListCursor expected;
};

void run_steps(int32_t count, ListCursor start, const std::vector<Step>& steps) {
    int32_t rows = visible_rows_for(count);
    ListCursor c = start;
    int i = 0;
    for (const Step& step : steps) {
        step.rule(c, count, rows);
        EXPECT_EQ(c.top, step.expected.top) << "step " << i << " (" << step.name << ") of a list of " << count;
        EXPECT_EQ(c.row, step.expected.row) << "step " << i << " (" << step.name << ") of a list of " << count;
        ++i;
    }
}

#define STEP(rule, top, row)                 \
    Step {                                   \
        rule, #rule, ListCursor { top, row } \
    }

TEST(NavigationTest, VisibleRowsAreAtMostTwentyThree) {
    EXPECT_EQ(visible_rows_for(0), 0);
    EXPECT_EQ(visible_rows_for(5), 5);
    EXPECT_EQ(visible_rows_for(23), 23);
    EXPECT_EQ(visible_rows_for(24), 23);
    EXPECT_EQ(visible_rows_for(101), 23);
}

// The perks: 101 entries in 23 rows.
TEST(NavigationTest, PageDownThenPageUpThroughTheLongestList) {
    run_steps(101, {0, 1},
              {
                  STEP(page_down, 23, 1),
                  STEP(page_down, 46, 1),
                  STEP(page_down, 69, 1),
                  STEP(page_down, 78, 1),
                  STEP(page_down, 78, 23),  // entry 100, the last
                  STEP(page_down, 78, 23),
                  STEP(page_up, 55, 23),
                  STEP(page_up, 32, 23),
                  STEP(page_up, 9, 23),
                  STEP(page_up, 0, 23),
                  STEP(page_up, 0, 1),
                  STEP(page_up, 0, 1),
              });
}

TEST(NavigationTest, PagesKeepTheHighlightRowWhileTheWindowMoves) {
    run_steps(101, {0, 7},
              {
                  STEP(page_down, 23, 7),
                  STEP(page_up, 0, 7),
                  STEP(page_up, 0, 1),
              });
    // A window that is less than a page from either end goes to that end.
    run_steps(50, {20, 4},
              {
                  STEP(page_down, 27, 4),  // 20 + 23 is not below 50 - 23
                  STEP(page_down, 27, 23),
                  STEP(page_up, 4, 23),
                  STEP(page_up, 0, 23),
              });
}

TEST(NavigationTest, UpAndDownScrollOnlyAtTheWindowEdge) {
    run_steps(30, {0, 1},
              {
                  STEP(move_up, 0, 1),  // the first entry: nothing changes
                  STEP(move_down, 0, 2),
                  STEP(move_up, 0, 1),
              });
    run_steps(30, {0, 22},
              {
                  STEP(move_down, 0, 23),
                  STEP(move_down, 1, 23),
                  STEP(move_down, 2, 23),
              });
    run_steps(30, {7, 23},
              {
                  STEP(move_down, 7, 23),  // the last entry: nothing changes
                  STEP(move_up, 7, 22),
              });
    run_steps(30, {5, 1},
              {
                  STEP(move_up, 4, 1),
                  STEP(move_up, 3, 1),
              });
}

TEST(NavigationTest, HomeAndEnd) {
    run_steps(101, {40, 9},
              {
                  STEP(last_entry, 78, 23),
                  STEP(first_entry, 0, 1),
              });
}

// A list no longer than the list area shows every entry: the pages and
// the ends only move the highlight.
TEST(NavigationTest, ShortListsMoveOnlyTheHighlight) {
    for (int32_t count : {1, 5, 18, 23}) {
        run_steps(count, {0, 1},
                  {
                      Step{page_down, "page_down", {0, count}},
                      Step{page_up, "page_up", {0, 1}},
                      Step{last_entry, "last_entry", {0, count}},
                      Step{move_down, "move_down", {0, count}},
                      Step{first_entry, "first_entry", {0, 1}},
                      Step{move_up, "move_up", {0, 1}},
                  });
    }
}

// An empty list has no entry: nothing moves the cursor off top 0, row 1.
TEST(NavigationTest, AnEmptyListKeepsItsCursor) {
    for (NavigationRule rule : {move_up, move_down, page_up, page_down, first_entry, last_entry}) {
        ListCursor c{0, 1};
        rule(c, 0, 0);
        EXPECT_EQ(c.top, 0);
        EXPECT_EQ(c.row, 1);
    }
}

// From every valid cursor of every list length, every rule keeps
// 0 <= top <= n - v and 1 <= row <= v, and Up undoes Down where Down moved.
TEST(NavigationTest, EveryRuleKeepsTheCursorInvariants) {
    const NavigationRule rules[] = {move_up, move_down, page_up, page_down, first_entry, last_entry};
    for (int32_t n = 1; n <= 60; ++n) {
        int32_t v = visible_rows_for(n);
        for (int32_t top = 0; top <= n - v; ++top) {
            for (int32_t row = 1; row <= v; ++row) {
                for (NavigationRule rule : rules) {
                    ListCursor c{top, row};
                    rule(c, n, v);
                    ASSERT_GE(c.top, 0) << n << " " << top << " " << row;
                    ASSERT_LE(c.top, n - v) << n << " " << top << " " << row;
                    ASSERT_GE(c.row, 1) << n << " " << top << " " << row;
                    ASSERT_LE(c.row, v) << n << " " << top << " " << row;
                }
                ListCursor down{top, row};
                move_down(down, n, v);
                int32_t before = top + row - 1;
                int32_t after = selected_entry(down);
                EXPECT_EQ(after, before == n - 1 ? before : before + 1);
                if (after != before) {
                    move_up(down, n, v);
                    EXPECT_EQ(selected_entry(down), before);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qvn
