#!/usr/bin/env bash
# Runs the Morlet transform and the double FFT of bench_dsp and the same work
# through two outside peers on this machine, and prints our time divided by
# theirs (below 1: we are faster).
#
#   Morlet transform  vs  PyWavelets cwt with the same complex Morlet: centre
#                         5.336 rad per scale unit (cmorB-C with C = 5.336 / 2 pi)
#                         and the same Gaussian exp(-t^2 / 2) (B = 2), on the
#                         same signal, sample interval and frequency grid
#                         f_i = (i + 1) 10 kHz, at three sizes: the default
#                         set-up (window 1000, wavelet 200 samples, 100
#                         frequencies), the same on a window of 8192, and the
#                         large window (65536, wavelet 1000, 200 frequencies).
#                         The work differs in one point, printed beside the
#                         figures: ours cuts the wavelet to its 200 (1000)
#                         samples around the centre, as the transform is
#                         defined; PyWavelets samples the wavelet over +-8
#                         scale units, 16 x scale + 1 samples at each
#                         frequency, so it convolves longer wavelets at the
#                         low frequencies (its fft method pays for that in
#                         the FFT length only). PyWavelets runs on one
#                         thread; ours on one worker against it, 8 workers
#                         beside it. Both sides allocate their output inside
#                         the timed call (PyWavelets returns a new array;
#                         bench_dsp hands the transform empty coefficient
#                         matrices, which it sizes, and frees them, every
#                         call; the matrices take over the blocks that the
#                         last call's freed ones left, as in the program).
#                         PyWavelets' methods: conv and fft at the
#                         default set-up, fft at the larger ones (conv takes
#                         minutes there; fft is its faster method), and "cut":
#                         fft with the wavelet cut to our number of samples at
#                         every frequency (bounds +-(M - 1) / (2 scale)), which
#                         takes one call per frequency. The goals hold against
#                         the faster of fft and cut.
#   double FFT        vs  FFTW with FFTW_MEASURE plans, split and interleaved
#                         arrays (the faster counts), in place, fresh input
#                         copied in before every transform and not timed, as
#                         BM_ComplexFFT does.
#
# Every side runs warm: each measures after one untimed call (bench_dsp runs
# every case once before timing it; the peers call once before timing).
# The 1-minute load average is taken with every measurement and printed
# beside each figure (the median over the rounds).
#
# One warm-up round, then ROUNDS rounds (default 5) that alternate the order
# of our run and the peers' runs; every figure is the median over the rounds.
#
# Both peers come from Debian's packages (python3-pywt, python3-numpy,
# libfftw3-dev) and are installed with apt-get when missing.
#
# usage: bench/dsp_peer_compare.sh [build-dir]     (default: build)
#        ROUNDS=7 bench/dsp_peer_compare.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
rounds="${ROUNDS:-5}"
PY=/usr/bin/python3

need=()
for pkg in python3-pywt python3-numpy libfftw3-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if ((${#need[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}"
fi

cmake --build "$build" --target bench_dsp >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- FFTW peer -------------------------------------------------------------
cat >"$work/fftw_peer.c" <<'EOF'
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* Mean time of one in-place forward transform on fresh input, over at
   least 0.2 s: the copy-in is not timed, the transforms are summed, as
   bench_dsp's manual time does. */
static double mean_split(fftw_plan p, double* re, double* im, const double* r0, const double* i0, int n)
{
    long reps = 0;
    double sum = 0;
    const double start = now();
    while (reps < 15 || now() - start < 0.2) {
        memcpy(re, r0, sizeof(double) * n);
        memcpy(im, i0, sizeof(double) * n);
        const double a = now();
        fftw_execute(p);
        sum += now() - a;
        ++reps;
    }
    return sum / reps;
}

static double mean_inter(fftw_plan p, fftw_complex* x, const double* r0, const double* i0, int n)
{
    long reps = 0;
    double sum = 0;
    const double start = now();
    while (reps < 15 || now() - start < 0.2) {
        for (int i = 0; i < n; ++i) {
            x[i][0] = r0[i];
            x[i][1] = i0[i];
        }
        const double a = now();
        fftw_execute(p);
        sum += now() - a;
        ++reps;
    }
    return sum / reps;
}

int main(void)
{
    for (int n = 1024; n <= 65536; n *= 2) {
        double* re = fftw_malloc(sizeof(double) * n);
        double* im = fftw_malloc(sizeof(double) * n);
        double* r0 = malloc(sizeof(double) * n);
        double* i0 = malloc(sizeof(double) * n);
        fftw_complex* x = fftw_malloc(sizeof(fftw_complex) * n);
        fftw_iodim dim = {n, 1, 1};
        /* split arrays, in place; re before im is the forward sign. MEASURE
           overwrites the arrays, so the input is filled afterwards. */
        fftw_plan split = fftw_plan_guru_split_dft(1, &dim, 0, NULL, re, im, re, im, FFTW_MEASURE);
        fftw_plan inter = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_MEASURE);
        for (int i = 0; i < n; ++i) {
            r0[i] = sin(2 * M_PI * 3e5 * i / 1e7);
            i0[i] = cos(0.37 * i);
        }
        const double ts = mean_split(split, re, im, r0, i0, n);
        const double ti = mean_inter(inter, x, r0, i0, n);
        printf("%d %.9g %.9g\n", n, ts, ti);
        fftw_destroy_plan(split);
        fftw_destroy_plan(inter);
        fftw_free(re);
        fftw_free(im);
        fftw_free(x);
        free(r0);
        free(i0);
    }
    return 0;
}
EOF
cc -O2 -o "$work/fftw_peer" "$work/fftw_peer.c" -lfftw3 -lm

# --- PyWavelets peer -------------------------------------------------------
cat >"$work/pywt_peer.py" <<'EOF'
import json, sys, time
import numpy as np
import pywt

dt, step = 1e-7, 10000.0
centre = 5.336 / (2 * np.pi)          # cycles per scale unit
wavelet = f"cmor2.0-{centre!r}"       # exp(-t^2 / 2) exp(i 5.336 t)

def signal(n):
    # the same tone on noise as bench_dsp (noise of another generator)
    rng = np.random.default_rng(1)
    return np.sin(2 * np.pi * 3e5 * np.arange(n) * dt) + 0.1 * rng.standard_normal(n)

def cut_cwt(x, scales, m):
    # the wavelet cut to m samples at every scale, as ours: bounds of
    # +-(m - 1) / (2 scale), one call per scale
    out = np.empty((len(scales), len(x)), dtype=complex)
    for i, s in enumerate(scales):
        w = pywt.ContinuousWavelet(wavelet)
        half = (m - 1) / (2 * s)
        w.lower_bound, w.upper_bound = -half, half
        out[i] = pywt.cwt(x, [s], w, sampling_period=dt, method="fft")[0][0]
    return out

def seconds(n, freqs, method, min_total, m=0):
    x = signal(n)
    f = step * np.arange(1, freqs + 1)
    scales = centre / (f * dt)
    if method == "cut":
        run = lambda: cut_cwt(x, scales, m)
    else:
        run = lambda: pywt.cwt(x, scales, wavelet, sampling_period=dt, method=method)
    run()  # warm, not timed
    # mean time of one call, as bench_dsp reports it
    calls, start = 0, time.perf_counter()
    while calls == 0 or time.perf_counter() - start < min_total:
        run()
        calls += 1
    return (time.perf_counter() - start) / calls

def taps(freqs):
    # the wavelet lengths PyWavelets convolves: +-8 scale units
    f = step * np.arange(1, freqs + 1)
    lengths = (16 * centre / (f * dt) + 1).astype(int)
    return int(lengths.min()), int(lengths.max()), float(lengths.mean())

def load():
    return float(open("/proc/loadavg").read().split()[0])

out = {}
for key, args in (("default_conv", (1000, 100, "conv", 0.3)), ("default_fft", (1000, 100, "fft", 0.3)),
                  ("default_cut", (1000, 100, "cut", 0.3, 200)),
                  ("mid_fft", (8192, 100, "fft", 0.3)), ("mid_cut", (8192, 100, "cut", 0.3, 200)),
                  ("large_fft", (65536, 200, "fft", 0.0)), ("large_cut", (65536, 200, "cut", 0.0, 1000))):
    out[key] = seconds(*args)
    out[key + "_load"] = load()
out["taps100"] = taps(100)
out["taps200"] = taps(200)
print(json.dumps(out))
EOF

ours_filter='BM_Morlet/[012]/[18]/|BM_ComplexFFT'
run_ours() {
    "$build/bench/bench_dsp" --benchmark_filter="$ours_filter" --benchmark_min_time=0.2 \
        --benchmark_format=json --benchmark_out="$1" --benchmark_out_format=json >/dev/null 2>"$work/bench.log"
}
run_peers() {
    "$work/fftw_peer" >"$1.fftw"
    cut -d' ' -f1 /proc/loadavg >"$1.fftw.load"
    "$PY" "$work/pywt_peer.py" >"$1.pywt"
}

for ((r = 0; r <= rounds; ++r)); do
    # round 0 warms up (files, caches, FFTW planning code) and is dropped
    if ((r % 2)); then
        run_peers "$work/round$r"
        run_ours "$work/round$r.ours"
    else
        run_ours "$work/round$r.ours"
        run_peers "$work/round$r"
    fi
    echo "round $r of $rounds done" >&2
done

# --- report -----------------------------------------------------------------
"$PY" - "$work" "$rounds" <<'EOF'
import json, re, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def ours(r):
    out, load = {}, {}
    for b in json.load(open(f"{work}/round{r}.ours"))["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = re.sub(r"/iterations:\d+|/real_time|/manual_time", "", b["name"])
            out[name] = b["real_time"] * unit[b["time_unit"]]
            load[name] = b.get("load", float("nan"))
    return out, load

def fftw(r):
    out = {}
    for line in open(f"{work}/round{r}.fftw"):
        n, split, inter = line.split()
        out[int(n)] = (float(split), float(inter))
    return out

R = range(1, rounds + 1)
OL = [ours(r) for r in R]
O = [o for o, _ in OL]
OLoad = [l for _, l in OL]
F = [fftw(r) for r in R]
FLoad = [float(open(f"{work}/round{r}.fftw.load").read()) for r in R]
W = [json.load(open(f"{work}/round{r}.pywt")) for r in R]
med = statistics.median

print(f"Median of {rounds} alternating rounds after one warm-up; ratio = our time / peer time (below 1: ours faster);")
print("load = the machine's 1-minute load average when the figure was taken (median over the rounds)")
print()
print("Morlet transform, output allocation counted on both sides")
sizes = (("default", "window 1000, 100 frequencies", 0, 200, "taps100",
          (("conv", "default_conv"), ("fft", "default_fft"), ("cut", "default_cut"))),
         ("8192", "window 8192, 100 frequencies", 1, 200, "taps100", (("fft", "mid_fft"), ("cut", "mid_cut"))),
         ("large", "window 65536, 200 frequencies", 2, 1000, "taps200", (("fft", "large_fft"), ("cut", "large_cut"))))
for label, what, idx, m, tk, peers in sizes:
    lo, hi, mean = W[0][tk]
    print(f"  {label} ({what})")
    print(f"    work: ours {m} wavelet samples at every frequency; PyWavelets conv and fft {lo} to {hi}"
          f" (mean {mean:.0f}) in one call; PyWavelets cut: fft with the wavelet cut to {m} samples,"
          f" one call per frequency")
    for name, pk in peers:
        print(f"    PyWavelets {name:4s} (1 thread) {med(w[pk] for w in W) * 1e3:10.2f} ms"
              f"   load {med(w[pk + '_load'] for w in W):5.1f}")
    for p in (1, 8):
        key = f"BM_Morlet/{idx}/{p}"
        t = med(o[key] for o in O)
        ratios = "   ".join(f"/ {name} {med(o[key] / w[pk] for o, w in zip(O, W)):7.3f}" for name, pk in peers)
        print(f"    ours {p} worker(s)            {t * 1e3:10.2f} ms   load {med(l[key] for l in OLoad):5.1f}"
              f"   {ratios}")
print()
print("Double complex FFT, in place, fresh input: our time / FFTW MEASURE (faster of split and interleaved)")
print(f"  load: ours {med(l['BM_ComplexFFT/1024'] for l in OLoad):5.1f}, FFTW {med(FLoad):5.1f}")
for n in sorted(F[0]):
    t = med(o[f"BM_ComplexFFT/{n}"] for o in O)
    split = med(f[n][0] for f in F)
    inter = med(f[n][1] for f in F)
    ratio = med(o[f"BM_ComplexFFT/{n}"] / min(f[n]) for o, f in zip(O, F))
    print(f"  n {n:6d}: ours {t * 1e6:9.2f} us   FFTW split {split * 1e6:9.2f} us"
          f"  interleaved {inter * 1e6:9.2f} us   ratio {ratio:6.2f}")
EOF
