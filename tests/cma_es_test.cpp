// CMA-ES on standard test functions: each must reach its bound within a budget of
// evaluations that a strategy with a broken mean, step-size or covariance update misses.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "design/seeded_random.h"
#include "match/cma_es.h"

namespace {

using Objective = std::function<double(const std::vector<double>&)>;

double sphere(const std::vector<double>& x)
{
    double sum = 0.0;
    for (double v : x) {
        sum += v * v;
    }
    return sum;
}

// Axis i scaled by 1000^(i / (n - 1)): a condition number of a million, which only a
// learned covariance crosses in few evaluations.
double ellipsoid(const std::vector<double>& x)
{
    double sum = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Divides by n - 1, so it needs at least two dimensions. With 8, the weights run from 1 on
        // the first axis to 1e6 on the last.
        sum += std::pow(1e6, static_cast<double>(i) / (n - 1.0)) * x[i] * x[i];
    }
    return sum;
}

// A curved valley with its minimum of 0 where every coordinate is 1. Starting from zeros in five
// dimensions, the value is 4, one for each neighbouring pair.
double rosenbrock(const std::vector<double>& x)
{
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        sum += 100.0 * std::pow(x[i + 1] - x[i] * x[i], 2.0) + std::pow(1.0 - x[i], 2.0);
    }
    return sum;
}

// The evaluations until the best value is below bound, or budget + 1 when it never is.
long long evaluationsToReach(const Objective& f, int dimension, double start, double bound, long long budget,
    std::uint64_t seed)
{
    // The usual CMA-ES population size, 4 + floor(3 ln n): 10 points for dimensions 10 and 8, and
    // 8 points for dimension 5. The step size starts at 0.5.
    dslmatch::CCmaEs strategy(std::vector<double>(static_cast<std::size_t>(dimension), start), 0.5,
        4 + static_cast<int>(3.0 * std::log(dimension)));
    dsltool::CSeededRandom random(seed);
    long long evaluations = 0;
    // Checked between generations, so the count may pass the budget within one; such a result
    // exceeds the budget and fails the caller's check too.
    while (evaluations < budget) {
        const std::vector<std::vector<double>> points = strategy.sample(random);
        std::vector<double> values;
        for (const std::vector<double>& point : points) {
            values.push_back(f(point));
            ++evaluations;
            if (values.back() < bound) {
                return evaluations;
            }
        }
        // Values must stand in the order of their points, as the update pairs them by position.
        strategy.update(points, values);
    }
    return budget + 1;
}

struct Case {
    std::string name;
    Objective f;
    int dimension;
    double start;
    double bound;
    long long budget;
};

TEST(CmaEs, reachesTheBoundOfEachStandardFunctionWithinItsBudget)
{
    const Case cases[] = {
        {"sphere", sphere, 10, 1.0, 1e-10, 2200},
        {"ellipsoid", ellipsoid, 8, 1.0, 1e-8, 5500},
        {"rosenbrock", rosenbrock, 5, 0.0, 1e-8, 3000},
    };
    for (const Case& c : cases) {
        // Three fixed seeds keep one lucky draw from passing, and make a failure repeatable.
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            EXPECT_LE(evaluationsToReach(c.f, c.dimension, c.start, c.bound, c.budget, seed), c.budget)
                << c.name << ", seed " << seed;
        }
    }
}

// The linear slope has no minimum, so the step must grow more than fivefold from 0.1 in 20
// generations. On the sphere the start is already the minimum, and the step must fall below a
// tenth of its first value in 60.
TEST(CmaEs, growsItsStepWhereTheSlopeGoesOnAndShrinksItNearTheMinimum)
{
    auto stepAfter = [](const Objective& f, int generations) {
        dslmatch::CCmaEs strategy(std::vector<double>(4, 0.0), 0.1, 8);
        dsltool::CSeededRandom random(5);
        for (int g = 0; g < generations; ++g) {
            const std::vector<std::vector<double>> points = strategy.sample(random);
            std::vector<double> values;
            for (const std::vector<double>& point : points) {
                values.push_back(f(point));
            }
            strategy.update(points, values);
        }
        return strategy.stepSize();
    };
    EXPECT_GT(stepAfter([](const std::vector<double>& x) { return x[0] + x[1]; }, 20), 0.5);
    EXPECT_LT(stepAfter(sphere, 60), 0.01);
}

TEST(CmaEs, oneSeedDrawsTheSamePoints)
{
    // Being const, the strategy cannot be updated between the draws, so both start from one state.
    // Two generators are needed because drawing advances a generator.
    const dslmatch::CCmaEs strategy(std::vector<double>(3, 0.5), 0.2, 6);
    dsltool::CSeededRandom first(9);
    dsltool::CSeededRandom second(9);
    EXPECT_EQ(strategy.sample(first), strategy.sample(second));
}

} // namespace
