// Sparse moves: which coordinates a move touches, how the steps learn, and a (1+1) search
// of sparse moves on a separable function, which only learned steps bring near its minimum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "design/seeded_random.h"
#include "match/sparse_steps.h"

namespace {

TEST(SparseSteps, movesOneToFourCoordinatesWithinTheCubeAndLeavesTheRest)
{
    const std::vector<double> from = {0.0, 1.0, 0.5, 0.25, 0.75, 0.5, 0.5, 0.5};
    dslmatch::CSparseSteps steps(from.size());
    dsltool::CSeededRandom random(11);
    int single = 0;
    constexpr int MOVES = 400;
    for (int k = 0; k < MOVES; ++k) {
        const dslmatch::SparseMove move = steps.propose(from, random);
        ASSERT_GE(move.coordinates.size(), 1u);
        ASSERT_LE(move.coordinates.size(), 4u);
        single += move.coordinates.size() == 1 ? 1 : 0;
        for (std::size_t c = 0; c < from.size(); ++c) {
            const bool moved = std::find(move.coordinates.begin(), move.coordinates.end(), c) != move.coordinates.end();
            ASSERT_GE(move.point[c], 0.0);
            ASSERT_LE(move.point[c], 1.0);
            if (!moved) {
                ASSERT_EQ(move.point[c], from[c]);
            }
        }
    }
    EXPECT_NEAR(single, MOVES / 2, MOVES / 10); // one coordinate in half the moves
    EXPECT_TRUE(steps.propose({}, random).coordinates.empty());
}

TEST(SparseSteps, growsOnSuccessShrinksOnFailureAndOneInFiveKeepsAStep)
{
    dslmatch::CSparseSteps steps(2);
    const double first = steps.step(0);
    const dslmatch::SparseMove zero{{0.5, 0.5}, {0}};
    steps.learn(zero, true);
    EXPECT_GT(steps.step(0), first);
    EXPECT_EQ(steps.step(1), first);
    for (int k = 0; k < 4; ++k) {
        steps.learn(zero, false);
    }
    EXPECT_NEAR(steps.step(0), first, 1e-12);
    for (int k = 0; k < 200; ++k) {
        steps.learn(zero, false);
    }
    EXPECT_NEAR(steps.step(0), 0.002, 1e-12);
    for (int k = 0; k < 200; ++k) {
        steps.learn(zero, true);
    }
    EXPECT_NEAR(steps.step(0), 0.5, 1e-12);
}

// sum |x_i - t_i| over 24 coordinates from 0.5, 4000 moves: with the steps learned it
// ends at 0.0013, with every step kept at its first 0.05 at 0.018.
TEST(SparseSteps, aSearchOfSparseMovesReachesTheMinimumOfASeparableFunction)
{
    constexpr std::size_t N = 24;
    std::vector<double> target(N);
    for (std::size_t i = 0; i < N; ++i) {
        target[i] = 0.1 + 0.8 * static_cast<double>((i * 7) % N) / static_cast<double>(N);
    }
    const auto distance = [&target](const std::vector<double>& x) {
        double sum = 0.0;
        for (std::size_t i = 0; i < N; ++i) {
            sum += std::fabs(x[i] - target[i]);
        }
        return sum;
    };
    dslmatch::CSparseSteps steps(N);
    dsltool::CSeededRandom random(3);
    std::vector<double> best(N, 0.5);
    double bestDistance = distance(best);
    for (int k = 0; k < 4000; ++k) {
        const dslmatch::SparseMove move = steps.propose(best, random);
        const double d = distance(move.point);
        steps.learn(move, d < bestDistance);
        if (d < bestDistance) {
            best = move.point;
            bestDistance = d;
        }
    }
    EXPECT_LT(bestDistance, 0.005);
}

} // namespace
