#!/usr/bin/env bash
# Runs the transform and FFT benchmarks of bench_dsp and the same jobs
# through two outside peers on this machine, in the same run, and prints our
# time divided by theirs (below 1: we are faster).
#
#   Morlet transform  vs  PyWavelets cwt, complex Morlet, methods conv and fft
#                         (same signal length, same number of frequencies)
#   double FFT        vs  FFTW, FFTW_ESTIMATE plans, split and interleaved
#                         arrays (the faster counts)
#
# Both peers come from Debian's packages (python3-pywt, libfftw3-dev) and
# are installed with apt-get when missing.
#
# usage: bench/dsp_peer_compare.sh [build-dir]     (default: build)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build}"
PY=/usr/bin/python3

need=()
dpkg -s python3-pywt >/dev/null 2>&1 || need+=(python3-pywt)
dpkg -s python3-numpy >/dev/null 2>&1 || need+=(python3-numpy)
dpkg -s libfftw3-dev >/dev/null 2>&1 || need+=(libfftw3-dev)
if ((${#need[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}"
fi

if [[ ! -x "$build/bench/bench_dsp" ]]; then
    cmake --build "$build" --target bench_dsp
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- our side -----------------------------------------------------------
"$build/bench/bench_dsp" \
    --benchmark_filter='BM_MorletDefault|BM_MorletLarge|BM_ChoiWilliamsDefault|BM_ComplexFFT' \
    --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

# --- FFTW ---------------------------------------------------------------
cat >"$work/fftw_peer.c" <<'EOF'
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* Mean time of one in-place forward transform, over at least 0.3 s. */
static double timeit(fftw_plan p)
{
    long reps = 0;
    double t0 = now(), t;
    do {
        fftw_execute(p);
        ++reps;
        t = now();
    } while (t - t0 < 0.3);
    return (t - t0) / reps;
}

int main(void)
{
    for (int n = 1024; n <= 65536; n *= 2) {
        double* re = fftw_malloc(sizeof(double) * n);
        double* im = fftw_malloc(sizeof(double) * n);
        fftw_complex* x = fftw_malloc(sizeof(fftw_complex) * n);
        fftw_iodim dim = {n, 1, 1};
        /* split arrays, in place; re before im is the forward sign */
        fftw_plan split = fftw_plan_guru_split_dft(1, &dim, 0, NULL, re, im, re, im, FFTW_ESTIMATE);
        fftw_plan inter = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
        for (int i = 0; i < n; ++i) {
            re[i] = sin(0.1 * i);
            im[i] = 0;
            x[i][0] = re[i];
            x[i][1] = 0;
        }
        printf("%d %.9g %.9g\n", n, timeit(split), timeit(inter));
        fftw_destroy_plan(split);
        fftw_destroy_plan(inter);
        fftw_free(re);
        fftw_free(im);
        fftw_free(x);
    }
    return 0;
}
EOF
cc -O2 -o "$work/fftw_peer" "$work/fftw_peer.c" -lfftw3 -lm
"$work/fftw_peer" >"$work/fftw.txt"

# --- PyWavelets and the report --------------------------------------------
"$PY" - "$work" <<'EOF'
import json, re, sys, time
import numpy as np
import pywt

work = sys.argv[1]
fs, dt, step = 10e6, 1e-7, 10000.0

def best_of(fn, min_total=0.5, max_reps=20):
    best, total, reps = float("inf"), 0.0, 0
    while reps < max_reps and (total < min_total or reps < 3):
        t0 = time.perf_counter(); fn(); t = time.perf_counter() - t0
        best, total, reps = min(best, t), total + t, reps + 1
    return best

def cwt_time(n, freqs, method, subset=None):
    rng = np.random.default_rng(1)
    x = np.sin(2 * np.pi * 3e5 * np.arange(n) * dt) + 0.1 * rng.standard_normal(n)
    f = step * np.arange(1, freqs + 1)
    if subset:  # evenly spread share of the scales, scaled up afterwards
        f = f[:: freqs // subset]
    scales = 1.0 / (f * dt)  # cmor1.5-1.0: centre frequency 1.0
    t = best_of(lambda: pywt.cwt(x, scales, "cmor1.5-1.0", sampling_period=dt, method=method),
                min_total=0.5 if n < 10000 else 0.0, max_reps=20 if n < 10000 else 1)
    return t * (freqs / len(f))

ours = {re.sub(r"/iterations:\d+", "", b["name"]): b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        for b in json.load(open(f"{work}/ours.json"))["benchmarks"] if b.get("run_type") == "iteration"}

print("Morlet transform: our time / PyWavelets time (below 1: ours faster)")
for label, n, freqs, subset in (("default (N 1000, M 200, 100 freqs)", 1000, 100, None),
                                ("large (N 65536, M 1000, 200 freqs)", 65536, 200, 10)):
    key = "BM_MorletDefault" if n == 1000 else "BM_MorletLarge"
    conv = cwt_time(n, freqs, "conv", subset)
    fft = cwt_time(n, freqs, "fft")
    note = " (conv estimated from 1/20 of the scales)" if subset else ""
    print(f"  {label}{note}")
    print(f"    PyWavelets conv {conv*1e3:10.2f} ms   fft {fft*1e3:10.2f} ms")
    for p in (1, 8):
        t = ours.get(f"{key}/{p}/real_time")
        if t:
            print(f"    ours {p} worker(s) {t*1e3:10.2f} ms   / conv {t/conv:7.3f}   / fft {t/fft:7.3f}"
                  f"   / faster {t/min(conv, fft):7.3f}")

print("Double complex FFT: our time / FFTW ESTIMATE time (faster of split and interleaved)")
for line in open(f"{work}/fftw.txt"):
    n, split, inter = line.split()
    n, peer = int(n), min(float(split), float(inter))
    t = ours.get(f"BM_ComplexFFT/{n}")
    if t:
        print(f"  n {n:6d}: ours {t*1e6:9.2f} us  FFTW split {float(split)*1e6:9.2f} us"
              f"  interleaved {float(inter)*1e6:9.2f} us   ratio {t/peer:6.2f}")

for p in (1, 8):
    t = ours.get(f"BM_ChoiWilliamsDefault/{p}/real_time")
    if t:
        print(f"Choi-Williams default, {p} worker(s): {t*1e3:.2f} ms (no peer)")
EOF
