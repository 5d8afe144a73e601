#include "match/cma_es.h"

#include "design/seeded_random.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dslmatch {

namespace {

constexpr double PI = 3.14159265358979323846;
// The covariance's axes never shrink below this share of the step size, so a search
// that has converged in one coordinate still moves by a step of the field's resolution.
constexpr double SMALLEST_AXIS = 1e-10;

} // namespace

double uniformDeviate(dsltool::CSeededRandom& random)
{
    return static_cast<double>(random.next() >> 11) * (1.0 / 9007199254740992.0);
}

double normalDeviate(dsltool::CSeededRandom& random)
{
    const double u = 1.0 - uniformDeviate(random); // (0, 1]: its log is finite
    const double v = uniformDeviate(random);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * PI * v);
}

CCmaEs::CCmaEs(const std::vector<double>& start, double initialSigma, int populationSize)
    : dimension(static_cast<int>(start.size())), lambda(std::max(4, populationSize)), mu(lambda / 2), sigma(initialSigma)
{
    const double n = dimension;
    weights.resize(mu);
    for (int i = 0; i < mu; ++i) {
        weights[i] = std::log(mu + 0.5) - std::log(i + 1.0);
    }
    weights /= weights.sum();
    muEffective = 1.0 / weights.squaredNorm();
    cc = (4.0 + muEffective / n) / (n + 4.0 + 2.0 * muEffective / n);
    cs = (muEffective + 2.0) / (n + muEffective + 5.0);
    c1 = 2.0 / ((n + 1.3) * (n + 1.3) + muEffective);
    cmu = std::min(1.0 - c1, 2.0 * (muEffective - 2.0 + 1.0 / muEffective) / ((n + 2.0) * (n + 2.0) + muEffective));
    damping = 1.0 + 2.0 * std::max(0.0, std::sqrt((muEffective - 1.0) / (n + 1.0)) - 1.0) + cs;
    expectedNorm = std::sqrt(n) * (1.0 - 1.0 / (4.0 * n) + 1.0 / (21.0 * n * n));
    mean = Eigen::Map<const Eigen::VectorXd>(start.data(), dimension);
    evolutionPath = Eigen::VectorXd::Zero(dimension);
    stepPath = Eigen::VectorXd::Zero(dimension);
    covariance = Eigen::MatrixXd::Identity(dimension, dimension);
    basis = Eigen::MatrixXd::Identity(dimension, dimension);
    axisScale = Eigen::VectorXd::Ones(dimension);
}

std::vector<std::vector<double>> CCmaEs::sample(dsltool::CSeededRandom& random) const
{
    std::vector<std::vector<double>> points(static_cast<std::size_t>(lambda));
    Eigen::VectorXd z(dimension);
    for (std::vector<double>& point : points) {
        for (int i = 0; i < dimension; ++i) {
            z[i] = normalDeviate(random);
        }
        // Through the covariance's symmetric square root B D B^T rather than B D: the
        // two draw the same distribution, but where eigenvalues repeat (the first updates
        // leave most of them equal) B is any basis of their space, and the last bits of
        // the maths library's log and cos can turn it anywhere; B D B^T is unique, so the
        // points then differ by rounding only and a search gives the same descriptions
        // natively and in WebAssembly.
        const Eigen::VectorXd x = mean + sigma * (basis * axisScale.cwiseProduct(basis.transpose() * z));
        point.assign(x.data(), x.data() + dimension);
    }
    return points;
}

void CCmaEs::update(const std::vector<std::vector<double>>& points, const std::vector<double>& values)
{
    if (dimension == 0 || static_cast<int>(points.size()) != lambda || values.size() != points.size()) {
        return;
    }
    std::vector<int> order(static_cast<std::size_t>(lambda));
    std::iota(order.begin(), order.end(), 0);
    // Ties keep the order of drawing, so the update does not depend on the sort's kind.
    std::stable_sort(order.begin(), order.end(),
        [&values](int a, int b) { return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)]; });

    Eigen::MatrixXd steps(dimension, mu);
    for (int i = 0; i < mu; ++i) {
        const std::vector<double>& point = points[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        steps.col(i) = (Eigen::Map<const Eigen::VectorXd>(point.data(), dimension) - mean) / sigma;
    }
    const Eigen::VectorXd meanStep = steps * weights;
    mean += sigma * meanStep;
    ++generation;

    // The inverse square root of the covariance, from its eigen decomposition.
    const Eigen::VectorXd whitened = basis * (basis.transpose() * meanStep).cwiseQuotient(axisScale);
    stepPath = (1.0 - cs) * stepPath + std::sqrt(cs * (2.0 - cs) * muEffective) * whitened;
    const double pathNorm = stepPath.norm() / std::sqrt(1.0 - std::pow(1.0 - cs, 2.0 * generation));
    const bool steady = pathNorm / expectedNorm < 1.4 + 2.0 / (dimension + 1.0);
    evolutionPath = (1.0 - cc) * evolutionPath + (steady ? std::sqrt(cc * (2.0 - cc) * muEffective) : 0.0) * meanStep;

    const double lostShare = steady ? 0.0 : c1 * cc * (2.0 - cc);
    covariance = (1.0 - c1 - cmu + lostShare) * covariance + c1 * evolutionPath * evolutionPath.transpose()
        + cmu * steps * weights.asDiagonal() * steps.transpose();
    sigma *= std::exp((cs / damping) * (stepPath.norm() / expectedNorm - 1.0));

    const Eigen::MatrixXd symmetric = 0.5 * (covariance + covariance.transpose());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric);
    basis = solver.eigenvectors();
    axisScale = solver.eigenvalues().cwiseMax(SMALLEST_AXIS).cwiseSqrt();
    covariance = symmetric;
}

} // namespace dslmatch
