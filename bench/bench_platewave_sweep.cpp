// A sweep of the plate-wave solver over every plate the dispersion program
// accepts, each checked against the independent root finder of the tests
// (tests/dispersion/plate_reference.h). Not a benchmark and not a test: a
// tool to run by hand after a change of the solver.
//
// The solver works on velocities normalised to cL 6500 m/s where cL is
// lower, and the thickness only scales the frequencies, so a plate up to
// cL 6500 m/s is one ratio cT/cL. A faster cL is solved as it stands, which
// narrows the window of the band relative to the modes. The grid runs over
// the accepted ratios (100/20000 up to sqrt(3)/2, Poisson's ratio just
// below 0.5 down to just above -1) in steps of --step, with a finer grid
// near both ends; each ratio as the plate of cL 6500 m/s, or where that
// would take a cT below the slowest accepted, of the slowest cL that admits
// it (the most modes of that ratio), or of cL --cl. Per plate and family it
// checks
//   - the number of curves against the modes counted in the drawn window;
//   - every point a root of the relation (1e-7 of its frequency);
//   - every point on its own mode: the mode index (the roots below it along
//     the frequency at its wavenumber) at both ends of every curve, at its
//     lowest point and at every tenth point, and no jump between
//     neighbouring points that is not a run-off toward a cut-off;
//   - every turn of the frequency along a curve (zero group velocity) at the
//     extremum of its branch within 1e-4.
//
//   bench_platewave_sweep [--threads N] [--step S] [--fine S] [--from R] [--to R]
//                         [--only R,R,...] [--cl V] [--samples N] [--quiet]
// prints one line per plate found wrong and a summary; exit code 1 when any.
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispersion/core/dispdata.h"
#include "dispersion/plate_reference.h"
#include "dispersion/solver_fixture.h"

using namespace platecheck;

namespace {

constexpr double kThickness = 0.001;
const double kRatioMax = std::sqrt(3.0) / 2;
// The smallest ratio the program accepts: the slowest shear velocity under
// the fastest longitudinal one.
constexpr double kRatioMin = MinPlateVelocity / MaxPlateVelocity;

// Samples of the mode index along the frequency (at least; more where the
// cut-offs crowd).
int gSamples = 6000;

struct TFinding {
    double ratio;
    std::string what;
};

double Wavenumber(const TPointXY& pt) { return 2 * Pi * pt.X / pt.Y; }

// The longitudinal velocity of the plate of each ratio: 0 for the default.
double gCL = 0;

double PlateCL(double ratio)
{
    return gCL > 0 ? gCL : std::max(PlateWaveReferenceVelocity, MinPlateVelocity / ratio);
}

// The faults of one family of the plate with cT = ratio x cL, as text.
std::vector<std::string> CheckFamily(double ratio, int mode)
{
    std::vector<std::string> out;
    const TPlate p{"", PlateCL(ratio), ratio * PlateCL(ratio), kThickness};
    const auto r = SolveFamily(p.cl, p.ct, p.d, mode);
    const char* fam = mode == 1 ? "S" : "A";
    auto say = [&](const std::string& s) {
        if (out.size() < 12)
            out.push_back(s);
    };
    char buf[320];
    const double step = 1e4 * 0.001 / p.d;
    const double fTop = step * std::ceil(1e7 * 0.001 / p.d / step - 1), cap = 10 * p.cl;
    const int count = ModeCount(p, mode, fTop, cap);
    if (r->Phase.Count() != count) {
        std::snprintf(buf, sizeof buf, "%s: %d curves, %d modes in the window", fam, r->Phase.Count(), count);
        say(buf);
    }
    for (int m = 0; m < r->Phase.Count(); ++m) {
        const auto& pts = r->Phase.GetList(m)->Points();
        if (pts.size() < 2) {
            std::snprintf(buf, sizeof buf, "%s%d: %zu points", fam, m, pts.size());
            say(buf);
            continue;
        }
        size_t lowest = 0;
        for (size_t i = 0; i < pts.size(); ++i)
            if (pts[i].X < pts[lowest].X)
                lowest = i;
        for (size_t i = 0; i < pts.size(); ++i) {
            const TPointXY& pt = pts[i];
            const double k = Wavenumber(pt);
            const double root = RootInFrequency(p, mode, k, pt.X, 1e-6 * pt.X);
            // the sweep refines the phase velocity to 1e-5 m/s
            if (!(std::fabs(root - pt.X) <= std::max(1e-7, 2e-5 / pt.Y) * pt.X)) {
                std::snprintf(buf, sizeof buf, "%s%d: (%.6f MHz, %.1f m/s) is no root", fam, m, pt.X / 1e6, pt.Y);
                say(buf);
                continue;
            }
            bool jump = false;
            if (i > 0) {
                // MHz mm and km/s; MHz mm and s/km (a run-off toward a cut-off);
                // the velocities of the plate normalised to cL 6500 m/s
                const TPointXY a = pts[i - 1];
                const double df = (pt.X - a.X) / 1e6, v = PlateWaveReferenceVelocity / p.cl;
                jump = !(std::hypot(df, v * (pt.Y - a.Y) / 1000) < 0.5 ||
                         std::hypot(df, (1e3 / pt.Y - 1e3 / a.Y) / v) < 0.004);
                if (jump) {
                    std::snprintf(buf, sizeof buf, "%s%d: a jump from (%.6f MHz, %.1f m/s) to (%.6f MHz, %.1f m/s)", fam,
                                  m, a.X / 1e6, a.Y, pt.X / 1e6, pt.Y);
                    say(buf);
                }
            }
            if (i < 2 || i + 2 >= pts.size() || i == lowest || i % 10 == 0 || jump) {
                int index = ModeIndexAt(p, mode, k, pt.X, gSamples);
                // where two modes pass each other within a few hertz (soft
                // plates) the samples can miss both: counted again finely
                if (index != m)
                    index = ModeIndexAt(p, mode, k, pt.X, std::max(gSamples, 1000000));
                if (index != m) {
                    std::snprintf(buf, sizeof buf, "%s%d: (%.6f MHz, %.1f m/s) lies on mode %d", fam, m, pt.X / 1e6,
                                  pt.Y, index);
                    say(buf);
                }
            }
        }
        // turns of the frequency along the curve: at the extremum of the branch
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            if (!((pts[i].X - pts[i - 1].X) * (pts[i + 1].X - pts[i].X) < 0))
                continue;
            bool minimum = false;
            const double turn = BranchTurnAt(p, mode, pts, i, minimum);
            if (!(std::fabs(pts[i].X - turn) <= 1e-4 * turn)) {
                std::snprintf(buf, sizeof buf, "%s%d: turns at %.6f MHz, its branch at %.6f MHz", fam, m,
                              pts[i].X / 1e6, turn / 1e6);
                say(buf);
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = 3;
    double stepSize = 0.0005, fine = 0.00005, from = kRatioMin, to = kRatioMax;
    std::vector<double> only;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (a == "--threads")
            threads = std::max(1, int(next()));
        else if (a == "--step")
            stepSize = next();
        else if (a == "--fine")
            fine = next();
        else if (a == "--from")
            from = next();
        else if (a == "--to")
            to = next();
        else if (a == "--cl")
            gCL = next();
        else if (a == "--samples")
            gSamples = std::max(100, int(next()));
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--only" && i + 1 < argc) {
            for (const QString& s : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(',')))
                only.push_back(s.toDouble());
        } else {
            std::fprintf(stderr,
                         "usage: %s [--threads N] [--step S] [--fine S] [--from R] [--to R] [--only R,...] [--cl V]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<double> ratios = only;
    if (only.empty() && stepSize > 0 && fine > 0) {
        const double lo = kRatioMin;
        for (double r = lo; r < kRatioMax; r += stepSize)
            ratios.push_back(r);
        // near Poisson's ratio 0.5 and near the limit sqrt(3)/2
        for (double r = lo + fine; r < lo + 0.001; r += fine)
            ratios.push_back(r);
        for (double r = kRatioMax - 0.002; r < kRatioMax; r += fine / 5)
            ratios.push_back(r);
        ratios.push_back(std::nextafter(kRatioMax, 0.0));
        std::sort(ratios.begin(), ratios.end());
        ratios.erase(std::unique(ratios.begin(), ratios.end()), ratios.end());
        std::erase_if(ratios, [&](double r) { return r < from || r > to || !(r < kRatioMax); });
    }
    // only plates the program accepts
    std::erase_if(ratios, [](double r) {
        return !(r * PlateCL(r) >= MinPlateVelocity * (1 - 1e-12) && PlateCL(r) <= MaxPlateVelocity * (1 + 1e-12));
    });
    // the heaviest plates (the most modes, the smallest ratios) first, so
    // that the threads end together
    std::sort(ratios.begin(), ratios.end());
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::mutex lock;
    std::vector<TFinding> findings;
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (size_t i; (i = next++) < ratios.size();) {
            std::vector<std::string> faults;
            const auto begun = std::chrono::steady_clock::now();
            for (int mode : {-1, 1})
                for (std::string& s : CheckFamily(ratios[i], mode))
                    faults.push_back(std::move(s));
            std::lock_guard<std::mutex> g(lock);
            ++done;
            for (const std::string& s : faults) {
                findings.push_back({ratios[i], s});
                std::printf("cT/cL %.6f (cL %.0f m/s, nu %.6f): %s\n", ratios[i], PlateCL(ratios[i]),
                            PoissonRatio(1, ratios[i]), s.c_str());
            }
            if (!quiet) {
                const auto now = std::chrono::steady_clock::now();
                std::printf("... cT/cL %.6f (cL %.0f m/s): %.0f s; %d of %zu plates, %.0f s\n", ratios[i], PlateCL(ratios[i]),
                            std::chrono::duration<double>(now - begun).count(), done.load(), ratios.size(),
                            std::chrono::duration<double>(now - start).count());
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> wrong;
    for (const TFinding& f : findings)
        wrong.push_back(f.ratio);
    std::sort(wrong.begin(), wrong.end());
    wrong.erase(std::unique(wrong.begin(), wrong.end()), wrong.end());
    std::printf("%zu plates (cT/cL %.6f to %.6f), %d threads, %.0f s: %zu wrong, %zu findings\n", ratios.size(),
                ratios.empty() ? 0.0 : ratios.front(), ratios.empty() ? 0.0 : ratios.back(), threads, seconds,
                wrong.size(), findings.size());
    return wrong.empty() ? 0 : 1;
}
