#pragma once

// Covariance matrix adaptation evolution strategy (Hansen's CMA-ES with weighted
// recombination, cumulative step-size adaptation and rank-one plus rank-mu updates of
// the covariance) minimising over coordinates of any scale; the linear algebra is
// Eigen's. The caller draws a generation with sample(), measures every point and hands
// the values back to update() in the order they were drawn. Its random numbers come
// from the caller's seeded generator, so one seed gives the same points every run.

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace dsltool {
class CSeededRandom;
}

namespace dslmatch {

class CCmaEs {
public:
    // Starts at mean with step size sigma in every coordinate; populationSize points a
    // generation (at least 4).
    CCmaEs(const std::vector<double>& mean, double sigma, int populationSize);

    int populationSize() const { return lambda; }
    double stepSize() const { return sigma; }
    // populationSize() points around the mean.
    std::vector<std::vector<double>> sample(dsltool::CSeededRandom& random) const;
    // Moves the distribution towards the best of the points sample() drew.
    void update(const std::vector<std::vector<double>>& points, const std::vector<double>& values);

private:
    int dimension;
    int lambda;
    int mu;
    Eigen::VectorXd weights;
    double muEffective;
    double cc, cs, c1, cmu, damping, expectedNorm;
    int generation = 0;
    double sigma;
    Eigen::VectorXd mean;
    Eigen::VectorXd evolutionPath;
    Eigen::VectorXd stepPath;
    Eigen::MatrixXd covariance;
    Eigen::MatrixXd basis;     // eigenvectors of the covariance
    Eigen::VectorXd axisScale; // square roots of its eigenvalues
};

// A standard normal deviate from the generator (Box-Muller on two 53-bit uniforms).
double normalDeviate(dsltool::CSeededRandom& random);
// Uniform in [0, 1).
double uniformDeviate(dsltool::CSeededRandom& random);

} // namespace dslmatch
